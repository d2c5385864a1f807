"""Writes megabytes to its error output, invalid UTF-8 among them, before `uciok`."""
import sys

from script import Engine


class Noisy(Engine):
    def on_uci(self):
        chunk = b"\xff\xfe not text \xc3\x28 " * 4096 + b"\n"
        for _ in range(80):
            sys.stderr.buffer.write(chunk)
        sys.stderr.buffer.write(b"no line end \xff" * 100000)
        sys.stderr.flush()
        super().on_uci()


Noisy().run()
