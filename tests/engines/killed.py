"""Reports once on `go`, then is killed by a signal."""
import os
import signal

from script import Engine, say


class Killed(Engine):
    def on_go(self, words):
        say("info depth 1 pv e2e4")
        os.kill(os.getpid(), signal.SIGKILL)


Killed().run()
