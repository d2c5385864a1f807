"""A tiny scripted UCI engine: the scripts beside it change one behaviour each.

It knows nothing about chess: it answers `go` with the move its script names.
"""

import sys

OPTIONS = [
    "option name Hash type spin default 16 min 1 max 33554432",
    "option name Style type combo default Normal var Solid var Normal var Risky",
    "option name Clear Hash type button",
    "option name Ponder type check default false",
    "option name UCI_Chess960 type check default false",
    "option name BookFile type string default <empty>",
]


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Engine:
    name = "Scripted"
    best = "e2e4"

    def on_uci(self):
        say(f"id name {self.name}")
        say("id author varo tests")
        for option in OPTIONS:
            say(option)
        say("uciok")

    def on_isready(self):
        say("readyok")

    def on_go(self, words):
        say("info depth 1 score cp 12 pv " + self.best)
        say("bestmove " + self.best)

    def on_line(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "uci":
            self.on_uci()
        elif words[0] == "isready":
            self.on_isready()
        elif words[0] == "go":
            self.on_go(words)
        elif words[0] == "quit":
            self.on_quit()

    def on_quit(self):
        sys.exit(0)

    def run(self):
        while True:
            line = sys.stdin.readline()
            if not line:
                return
            self.on_line(line.rstrip("\n"))


if __name__ == "__main__":
    Engine().run()
