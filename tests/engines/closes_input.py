"""Closes its input after the handshake but keeps running, so writes to it fail."""
import os
import time

from script import Engine


class Deaf(Engine):
    def on_uci(self):
        super().on_uci()
        os.close(0)
        while True:
            time.sleep(1)


Deaf().run()
