"""Answers every search with a move that is not legal at the start."""
from script import Engine


class Illegal(Engine):
    best = "e2e5"


Illegal().run()
