"""varo.pgn: reading, editing and writing PGN game scores."""

__all__: list[str] = []
