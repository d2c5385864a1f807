"""PGN files as Dask bags, for collections larger than one machine reads in good time.

Each file is cut into byte ranges at sure game starts (`varo.pgn.pgn_ranges`), and each
range is one partition, read on its own by whichever worker gets it. The games of all
partitions, in order, are the games of the files, and errors name the lines of their whole
file. Dask is an optional extra: `pip install varo[dask]`.

    from dask.distributed import Client
    import varo.dask

    client = Client()                       # or Client("tcp://scheduler:8786")
    paths = ["2024-01.pgn", "2024-02.pgn"]
    total = varo.dask.counts(paths).sum().compute()
    records = varo.dask.summaries(paths)
    white_wins = records.filter(lambda r: r["result"] == "1-0").count().compute()

A compressed file (.gz, .bz2, .xz, .zst) cannot be cut without decompressing it: it is one
partition, read whole by one worker, so a list of compressed dumps spreads over the workers
file by file.

Everything a bag holds pickles: games (`PgnGame` pickles as its PGN text), summary records
(plain dicts) and counts. Paths must name the same files on every worker: a shared disk, or
the same copy on each machine.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, Iterator

from varo._streams import SUFFIXES as COMPRESSED_SUFFIXES
from varo.pgn import PgnError, PgnGame, pgn_count, pgn_ranges, pgn_read

DASK_MISSING = "varo.dask needs Dask: pip install varo[dask]"

# About how many bytes of PGN each partition holds.
PART_BYTES = 64 << 20

# One partition: the file's path, then its range (begin, end, first line); a compressed
# file's one partition ends at WHOLE_FILE.
Piece = tuple[str, int, int, int]
WHOLE_FILE = -1


def _bag() -> Any:
    try:
        import dask.bag
    except ImportError as e:
        raise ImportError(DASK_MISSING, name="dask") from e
    return dask.bag


def pieces(paths: Iterable[Any], part_bytes: int = PART_BYTES) -> list[Piece]:
    """The partitions of `paths` (or of one path): each file cut into ranges of about
    `part_bytes` bytes at sure game starts, as `(path, begin, end, first_line)`. Reads each
    file once, for its cuts and line numbers. A compressed file is one partition,
    `(path, 0, WHOLE_FILE, 1)`."""
    if not isinstance(part_bytes, int):
        raise TypeError(f"part_bytes must be an int, not {type(part_bytes).__name__}")
    if part_bytes < 1:
        raise ValueError("part_bytes must be at least 1")
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    out: list[Piece] = []
    for path in paths:
        name = os.fsdecode(path)
        size = os.path.getsize(name)  # a missing file fails here, before any work is handed out
        if name.lower().endswith(COMPRESSED_SUFFIXES):
            out.append((name, 0, WHOLE_FILE, 1))
            continue
        out += [(name, *r) for r in pgn_ranges(name, max(1, size // part_bytes), lines=True)]
    return out


def _from_pieces(paths: Iterable[Any], part_bytes: int, read: Any) -> Any:
    bag = _bag()
    parts = pieces(paths, part_bytes)
    if not parts:
        return bag.from_sequence([], npartitions=1)
    return bag.from_sequence(parts, partition_size=1).map(read).flatten()


def _read(piece: Piece, skip_errors: bool) -> Any:
    path, begin, end, line = piece
    if end == WHOLE_FILE:
        return pgn_read(path, skip_errors=skip_errors)
    return pgn_read(path, byte_range=(begin, end, line), skip_errors=skip_errors)


# The readers of a piece yield rather than return lists: within one task (as Dask fuses
# `map`, `filter`, `count` and the like) the games of a piece, a whole compressed file
# among them, then go by one at a time.
def _games_of(piece: Piece) -> Iterator[PgnGame]:
    yield from _read(piece, skip_errors=True)


def _error_record(path: str, e: PgnError) -> dict[str, Any]:
    return {"path": path, "tags": None, "plies": None, "result": None,
            "error": {"message": str(e), "line": getattr(e, "line", None), "column": getattr(e, "column", None)}}


def summary(game: PgnGame, path: str = "") -> dict[str, Any]:
    """The record of one game: `path`, `tags` (a dict), `plies` (moves of the main line),
    `result` and `error` (None)."""
    return {"path": path, "tags": game.headers, "plies": len(game.mainline()), "result": game.result, "error": None}


def _summaries_of(piece: Piece) -> Iterator[dict[str, Any]]:
    path = piece[0]
    reader = _read(piece, skip_errors=False)
    while True:
        try:
            game = next(reader)
        except StopIteration:
            return
        except PgnError as e:
            yield _error_record(path, e)
        else:
            yield summary(game, path)


def _count_of(piece: Piece) -> list[int]:
    path, begin, end, _ = piece
    return [pgn_count(path) if end == WHOLE_FILE else pgn_count(path, byte_range=(begin, end))]


def games(paths: Iterable[Any], part_bytes: int = PART_BYTES) -> Any:
    """A `dask.bag` of the games of the PGN files at `paths`, in order; malformed games are
    left out (`summaries` lists them)."""
    return _from_pieces(paths, part_bytes, _games_of)


def summaries(paths: Iterable[Any], part_bytes: int = PART_BYTES) -> Any:
    """A `dask.bag` of one record per game of the PGN files at `paths`, in order: plain
    dicts (see `summary`); a malformed game gives a record whose `error` holds its
    `message`, `line` and `column` (lines of its whole file), the other fields None."""
    return _from_pieces(paths, part_bytes, _summaries_of)


def counts(paths: Iterable[Any], part_bytes: int = PART_BYTES) -> Any:
    """A `dask.bag` of the number of games read without error in each partition; `.sum()`
    is the count of all the files."""
    return _from_pieces(paths, part_bytes, _count_of)


__all__ = ["DASK_MISSING", "PART_BYTES", "counts", "games", "pieces", "summaries", "summary"]
