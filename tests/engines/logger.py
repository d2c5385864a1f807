"""A sound engine that logs every line it reads to the file named by its argument."""
import sys

from script import Engine

log = open(sys.argv[1], "a", buffering=1)


class Logger(Engine):
    def on_line(self, line):
        log.write(line + "\n")
        super().on_line(line)


Logger().run()
