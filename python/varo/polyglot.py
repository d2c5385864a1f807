"""varo.polyglot: Polyglot opening books: reading, choosing moves and building."""

from varo._varo import (
    POLYGLOT_ENTRY_SIZE,
    PolyglotBook,
    PolyglotBookIter,
    PolyglotBuilder,
    PolyglotEntry,
    PolyglotRaw,
)

__all__ = [
    "POLYGLOT_ENTRY_SIZE",
    "PolyglotBook",
    "PolyglotBookIter",
    "PolyglotBuilder",
    "PolyglotEntry",
    "PolyglotRaw",
]
