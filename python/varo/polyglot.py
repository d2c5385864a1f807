"""varo.polyglot: Polyglot opening books: reading, choosing moves and building. Nothing here yet."""

__all__: list[str] = []
