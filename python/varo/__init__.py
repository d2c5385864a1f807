"""varo: a chess library with a C++ core.

Positions and games under classic and Chess960 rules, FEN, UCI and SAN, the draw
rules, rule explanations in plain English (`varo.explain`), and PGN reading and
writing (`varo.pgn`). The modules for Polyglot books, opening names, UCI engines and
endgame classification (`varo.polyglot`, `varo.openings`, `varo.uci`,
`varo.endings`) are still empty.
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
]
