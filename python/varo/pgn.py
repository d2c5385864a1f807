"""varo.pgn: reading, editing and writing PGN game scores."""

from varo._varo import PgnError, PgnGame, PgnNode, PgnReader, pgn_count, pgn_headers, pgn_ranges, pgn_read, pgn_read_string

__all__ = ["PgnError", "PgnGame", "PgnNode", "PgnReader", "pgn_count", "pgn_headers", "pgn_ranges", "pgn_read", "pgn_read_string"]


def _game_from_text(text: str) -> PgnGame:
    """The game a pickled PgnGame holds: the one game of its export-format text."""
    return next(pgn_read_string(text))
