"""varo.uci: driving UCI chess engines as child processes."""

from varo._varo import (
    Answer,
    Engine,
    EngineDied,
    EngineTimeout,
    Info,
    Limits,
    Option,
    ProtocolError,
    Search,
    UciError,
)

__all__ = [
    "Answer",
    "Engine",
    "EngineDied",
    "EngineTimeout",
    "Info",
    "Limits",
    "Option",
    "ProtocolError",
    "Search",
    "UciError",
]
