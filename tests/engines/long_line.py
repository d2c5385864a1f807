"""Writes a line of several megabytes before `uciok`."""
import sys

from script import Engine


class Long(Engine):
    def on_uci(self):
        sys.stdout.write("info string " + "x" * (5 << 20) + "\n")
        super().on_uci()


Long().run()
