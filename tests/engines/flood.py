"""Writes 100,000 reports before each `bestmove`, then touches the file named by its argument."""
import pathlib
import sys

from script import Engine


class Flood(Engine):
    def on_go(self, words):
        out = sys.stdout
        for i in range(100000):
            out.write(f"info depth {i % 50 + 1} nodes {i} pv e2e4\n")
        out.write("bestmove e2e4\n")
        out.flush()
        pathlib.Path(sys.argv[1]).touch()


Flood().run()
