"""One PGN file counted by several threads over byte ranges: the count is the sequential
reader's, wherever the cuts fall, including after games whose recovery skips a tag line."""

import os
import signal
import sys
import threading
import tempfile

import pytest
from hypothesis import given, settings, strategies as st

from varo import _varo
from varo.pgn import pgn_count

from conftest import DATA
from test_pgn_streams import BAD_GAMES, COMPRESSORS, ReadOnly

COLLECTIONS = sorted((DATA / "pgn").glob("*.pgn"))

# Pieces of PGN whose ends a fresh reader at a cut may not agree with: the reader from the
# start of the file skips the tag line after an unterminated variation or a tags-only game
# with a bad FEN, reads a comment left open into the next game, and passes over
# comment-only "games".
SNIPPETS = [
    '[Event "good"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n',
    '[Event "tags only"]\n\n',
    '[Event "bad fen"]\n[FEN "8/8/8 w - - 0 1"]\n\n',
    '[Event "open variation"]\n\n1. e4 (1. d4 d5\n\n',
    '[Event "open comment"]\n\n1. e4 {never closed\n\n',
    '[Event "illegal"]\n\n1. e4 e5 2. Ke3 *\n\n',
    '[Event "bad tag]\n\n1. e4 *\n\n',
    "{a comment and nothing else}\n\n",
    "1. d4 d5 1-0\n\n",
    '[Event "no blank"]\n1. c4 *\n',
    '[Event "crlf"]\r\n\r\n1. e4 c5 0-1\r\n\r\n',
    "% an escaped line\n\n",
    "   \n\t\n",
    '[Event "result on its own line"]\n\n1. e4\n*\n\n',
    '[Event "variation across lines"]\n\n1. e4 (1. d4\n\n[Event "inside"]\n\n) 1... e5 *\n\n',
]


def every_cut(path) -> int:
    """A piece count that puts a mark at every byte, so every game start is a cut."""
    return max(2, os.path.getsize(path))


def counts_over_ranges(path, pieces_list, threads=(1, 2, 4)) -> set:
    return {_varo._pgn_count_ranges(path, t, p) for t in threads for p in pieces_list}


@pytest.mark.parametrize("path", COLLECTIONS, ids=lambda p: p.name)
def test_collections_count_the_same_over_any_ranges_and_threads(path):
    expected = pgn_count(path)
    assert counts_over_ranges(path, [1, 2, 3, 7, 64, 1000]) == {expected}
    assert {pgn_count(path, threads=t) for t in (1, 2, 4, None)} == {expected}


def test_bad_games_count_the_same_with_a_cut_before_every_game(tmp_path):
    path = tmp_path / "bad.pgn"
    path.write_bytes(BAD_GAMES * 5)
    expected = pgn_count(path)
    assert counts_over_ranges(path, [2, 5, every_cut(path)]) == {expected}


@pytest.mark.parametrize("snippet", SNIPPETS)
def test_each_awkward_game_counts_the_same_with_every_cut(snippet, tmp_path):
    path = tmp_path / "x.pgn"
    path.write_text(SNIPPETS[0] + snippet + SNIPPETS[0] + snippet + snippet + SNIPPETS[0])
    expected = pgn_count(path)
    assert counts_over_ranges(path, [every_cut(path)]) == {expected}


@settings(max_examples=150, deadline=None)
@given(st.lists(st.sampled_from(SNIPPETS), min_size=1, max_size=25), st.integers(2, 40))
def test_random_files_count_the_same_over_ranges(parts, pieces):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.pgn")
        with open(path, "w") as f:
            f.write("".join(parts))
        expected = pgn_count(path)
        assert counts_over_ranges(path, [pieces, every_cut(path)], threads=(1, 3)) == {expected}


def test_an_empty_file_and_one_without_cuts_count_like_one_thread(tmp_path):
    empty = tmp_path / "empty.pgn"
    empty.write_bytes(b"")
    assert pgn_count(empty, threads=4) == 0
    one = tmp_path / "one.pgn"
    one.write_text('[Event "x"]\n\n' + "Nf3 Nf6 Ng1 Ng8 " * 2000 + "*\n")
    assert _varo._pgn_count_ranges(one, 2, 50) == pgn_count(one) == 1


def test_threads_over_streams_and_compressed_paths_read_them_in_order(tmp_path):
    data = BAD_GAMES * 3
    plain = tmp_path / "bad.pgn"
    plain.write_bytes(data)
    expected = pgn_count(plain)
    packed = tmp_path / "bad.pgn.gz"
    packed.write_bytes(COMPRESSORS[".gz"](data))
    assert pgn_count(packed, threads=2) == expected
    assert pgn_count(ReadOnly(data), threads=4) == expected


@pytest.mark.parametrize(
    "threads, error, message",
    [
        (0, ValueError, "at least 1"),
        (-3, ValueError, "at least 1"),
        ("2", TypeError, "threads"),
        (2.0, TypeError, "threads"),
        (True, TypeError, "threads"),
    ],
)
def test_bad_thread_counts_are_refused(threads, error, message, tmp_path):
    path = tmp_path / "x.pgn"
    path.write_text(SNIPPETS[0])
    with pytest.raises(error, match=message):
        pgn_count(path, threads=threads)


def test_missing_files_and_folders_raise_their_os_errors_with_threads(tmp_path):
    with pytest.raises(FileNotFoundError):
        pgn_count(tmp_path / "missing.pgn", threads=2)
    with pytest.raises(IsADirectoryError):
        pgn_count(tmp_path, threads=2)


def test_a_pipe_is_counted_in_order_with_threads(tmp_path):
    fifo = tmp_path / "games.fifo"
    os.mkfifo(fifo)
    data = BAD_GAMES * 2
    pid = os.fork()
    if pid == 0:  # the writer
        try:
            with open(fifo, "wb") as f:
                f.write(data)
        finally:
            os._exit(0)
    try:
        counted = pgn_count(fifo, threads=4)
    finally:
        os.waitpid(pid, 0)
    plain = tmp_path / "plain.pgn"
    plain.write_bytes(data)
    assert counted == pgn_count(plain)


def test_ctrl_c_ends_a_count_in_threads_with_keyboard_interrupt(tmp_path):
    path = tmp_path / "big.pgn"
    path.write_bytes((DATA / "pgn" / "capablanca.pgn").read_bytes() * 80)
    main = threading.get_ident()
    timer = threading.Timer(0.01, lambda: signal.pthread_kill(main, signal.SIGINT))
    ends = []  # how pgn_count itself ended: raised, or returned with the signal still pending

    def watch(frame, event, arg):
        if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == "pgn_count":
            ends.append(event)

    timer.start()
    sys.setprofile(watch)
    try:
        with pytest.raises(KeyboardInterrupt):
            pgn_count(path, threads=2)
    finally:
        sys.setprofile(None)
        timer.cancel()
        timer.join()
    assert ends == ["c_exception"]
