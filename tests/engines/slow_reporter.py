"""Reports every 0.1 s and never answers unless stopped."""
import select
import sys
import time

from script import Engine, say


class Slow(Engine):
    def on_go(self, words):
        depth = 0
        while True:
            ready, _, _ = select.select([sys.stdin], [], [], 0.1)
            if ready:
                line = sys.stdin.readline()
                if line.strip() == "stop":
                    say("bestmove e2e4")
                    return
                if line.strip() == "quit":
                    sys.exit(0)
            depth += 1
            say(f"info depth {depth} pv e2e4")


Slow().run()
