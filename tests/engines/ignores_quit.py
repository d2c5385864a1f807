"""Ignores `quit` and the end of its input: it must be killed."""
import time

from script import Engine


class Stubborn(Engine):
    def on_quit(self):
        pass


Stubborn().run()
while True:
    time.sleep(1)
