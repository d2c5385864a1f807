"""varo.explain: rules situations explained in plain English.

`Position.castling`, `Position.en_passant_status`, `Position.pins` and
`Position.skewers`, and `Game.repetition_status`, `Game.fifty_move_status`,
`Game.draw_status` and `Game.claims_after` return these read-only records; each
has its fields as properties and `describe()`, one English sentence.
"""

from varo._varo import (
    AutomaticDraw,
    Castling,
    ClaimableDraw,
    DrawStatus,
    EnPassant,
    EpCapture,
    EpObstacle,
    FiftyMove,
    NearMiss,
    Pin,
    Repetition,
    Reset,
    Skewer,
    StalemateDetail,
    Stuck,
)

__all__ = [
    "AutomaticDraw",
    "Castling",
    "ClaimableDraw",
    "DrawStatus",
    "EnPassant",
    "EpCapture",
    "EpObstacle",
    "FiftyMove",
    "NearMiss",
    "Pin",
    "Repetition",
    "Reset",
    "Skewer",
    "StalemateDetail",
    "Stuck",
]
