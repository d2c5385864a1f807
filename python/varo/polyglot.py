"""varo.polyglot: Polyglot opening books: reading, choosing moves and building."""

__all__: list[str] = []
