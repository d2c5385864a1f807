"""Names, in its `id` lines, the descriptors it inherited and its blocked signals."""
import os

from script import Engine, say


class Inherited(Engine):
    def on_uci(self):
        fds = sorted(int(fd) for fd in os.listdir("/proc/self/fd"))
        say("id fds " + " ".join(map(str, fds)))
        blocked = next(line.split()[1] for line in open("/proc/self/status") if line.startswith("SigBlk:"))
        say("id sigblk " + blocked)
        super().on_uci()


Inherited().run()
