"""Reports every 0.1 s and never answers unless stopped.

With arguments `REPORTS THEN` it makes only that many reports, then answers (`answers`)
or falls silent until stopped (`falls_silent`).
"""
import select
import sys

from script import Engine, say


class Slow(Engine):
    def __init__(self, reports=None, then="falls_silent"):
        self.reports = reports
        self.then = then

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
            if self.reports is not None and depth == self.reports:
                if self.then == "answers":
                    say("bestmove e2e4")
                    return
                continue
            depth += 1
            say(f"info depth {depth} score cp 10 pv e2e4")


Slow(*([int(sys.argv[1]), sys.argv[2]] if len(sys.argv) > 2 else [])).run()
