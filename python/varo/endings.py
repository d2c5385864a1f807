"""varo.endings: endgame classification by material, with the technique and theory's verdict."""

from varo._varo import (
    Bishops,
    Ending,
    EndingClass,
    EndingEvidence,
    EndingTechnique,
    EndingVerdict,
    MaterialSignature,
    PawnRace,
    endings_classify,
)

__all__ = [
    "Bishops",
    "Ending",
    "EndingClass",
    "EndingEvidence",
    "EndingTechnique",
    "EndingVerdict",
    "MaterialSignature",
    "PawnRace",
    "endings_classify",
]
