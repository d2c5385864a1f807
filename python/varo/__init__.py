"""varo: a chess library with a C++ core.

Positions and games under classic and Chess960 rules, FEN, UCI and SAN, draw rules,
PGN, Polyglot books, opening names, UCI engines, rule explanations, endgame
classification and positional facts.
"""

from varo._varo import (
    KING_TO_ROOK,
    KING_TWO_SQUARES,
    ByColour,
    Error,
    FenError,
    FileSet,
    IllegalMove,
    MoveParseError,
    ParseError,
    PositionError,
    SquareSet,
    __version__,
)

__all__ = [
    "ByColour",
    "Error",
    "FenError",
    "FileSet",
    "IllegalMove",
    "KING_TO_ROOK",
    "KING_TWO_SQUARES",
    "MoveParseError",
    "ParseError",
    "PositionError",
    "SquareSet",
    "__version__",
]
