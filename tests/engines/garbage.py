"""Mixes garbage and out-of-turn lines into an otherwise sound conversation."""
from script import Engine, say


class Garbage(Engine):
    def on_uci(self):
        say("bestmove e2e4")
        say("readyok")
        say("\x00\x01 nonsense \u00e9")
        say("id name Garbage")
        say("option name Hash type spin default 16 min 1 max 64")
        say("uciok")
        say("bestmove a2a3")
        say("uciok")

    def on_isready(self):
        say("bestmove h2h4")
        say("readyok")

    def on_go(self, words):
        say("garbage before the report")
        say("id name Late")
        say("info depth 1 pv d2d4")
        say("bestmove d2d4 ponder d7d5")


Garbage().run()
