"""Reports twice on `go`, then exits with code 1."""
import sys

from script import Engine, say


class Dying(Engine):
    def on_go(self, words):
        say("info depth 1 pv e2e4")
        say("info depth 2 pv d2d4")
        sys.exit(1)


Dying().run()
