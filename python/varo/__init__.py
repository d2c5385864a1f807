"""varo: a chess library with a C++ core.

Positions and games under classic and Chess960 rules, FEN, UCI and SAN, the draw
rules, rule explanations in plain English (`varo.explain`), PGN reading and writing
(`varo.pgn`), Polyglot opening books (`varo.polyglot`), opening names
(`varo.openings`), UCI engines (`varo.uci`, `varo.uci.protocol`) and endgame
classification (`varo.endings`). Positional facts are not there yet.
"""

from varo._varo import (
    CHESS960,
    CLASSIC,
    KING_TO_ROOK,
    KING_TWO_SQUARES,
    ByColour,
    Error,
    FenError,
    FileSet,
    Game,
    IllegalMove,
    Move,
    MoveParseError,
    ParseError,
    Position,
    PositionError,
    SquareSet,
    Variant,
    __version__,
    facts_layout,
)

__all__ = [
    "CHESS960",
    "CLASSIC",
    "ByColour",
    "Error",
    "FenError",
    "FileSet",
    "Game",
    "IllegalMove",
    "KING_TO_ROOK",
    "KING_TWO_SQUARES",
    "Move",
    "MoveParseError",
    "ParseError",
    "Position",
    "PositionError",
    "SquareSet",
    "Variant",
    "__version__",
    "facts_layout",
]
