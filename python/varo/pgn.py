"""varo.pgn: reading, editing and writing PGN game scores."""

from varo._varo import PgnError, PgnGame, PgnNode, PgnReader, pgn_count, pgn_headers, pgn_ranges, pgn_read, pgn_read_string

__all__ = ["PgnError", "PgnGame", "PgnNode", "PgnReader", "pgn_count", "pgn_headers", "pgn_ranges", "pgn_read", "pgn_read_string"]
