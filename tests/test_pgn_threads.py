"""One PGN input counted and read by several threads over byte ranges, or range by range
on its own: the games, errors (kind, line, column) and counts are the sequential reader's,
wherever the cuts fall, including after games whose recovery skips a tag line."""

import collections
import io
import os
from pathlib import Path
import signal
import subprocess
import sys
import threading
import tempfile

import pytest
from hypothesis import given, settings, strategies as st

from varo import _varo
from varo.pgn import PgnError, pgn_count, pgn_ranges, pgn_read

from conftest import DATA, live_blocks
from test_pgn_streams import BAD_GAMES, COMPRESSORS, ReadOnly, outcomes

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


def reads_differing(path, pieces_list, threads=(1, 2, 4), skip_errors=False) -> list:
    """The (threads, pieces) whose read over ranges differs from the sequential read."""
    expected = outcomes(pgn_read(path, skip_errors=skip_errors))
    return [(t, p) for t in threads for p in pieces_list
            if outcomes(_varo._pgn_read_ranges(path, t, p, skip_errors=skip_errors)) != expected]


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
def test_each_awkward_game_counts_and_reads_the_same_with_every_cut(snippet, tmp_path):
    path = tmp_path / "x.pgn"
    path.write_text(SNIPPETS[0] + snippet + SNIPPETS[0] + snippet + snippet + SNIPPETS[0])
    expected = pgn_count(path)
    assert counts_over_ranges(path, [every_cut(path)]) == {expected}
    assert reads_differing(path, [every_cut(path)], threads=(1, 2)) == []


@settings(max_examples=150, deadline=None)
@given(st.lists(st.sampled_from(SNIPPETS), min_size=1, max_size=25), st.integers(2, 40))
def test_random_files_count_and_read_the_same_over_ranges(parts, pieces):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.pgn")
        with open(path, "w") as f:
            f.write("".join(parts))
        expected = pgn_count(path)
        assert counts_over_ranges(path, [pieces, every_cut(path)], threads=(1, 3)) == {expected}
        assert reads_differing(path, [pieces, every_cut(path)], threads=(3,)) == []
        assert reads_differing(path, [pieces], threads=(2,), skip_errors=True) == []
        assert ranges_read_alone(path, pieces) == outcomes(pgn_read(path))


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
        (-(2**64), ValueError, "argument 'threads' must be at least 1"),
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


def test_thread_and_part_counts_past_a_machine_word_are_capped_and_cut_without_a_hang(tmp_path):
    # A file of a few games and one of a single long game with no cut in it: asked for far
    # more parts than they have bytes, both are cut at their game starts, in a child process
    # so that a cut looking at every part's mark fails the test rather than hanging it.
    few = tmp_path / "few.pgn"
    few.write_text(SNIPPETS[0] * 3)
    long = tmp_path / "long.pgn"
    long.write_text('[Event "long"]\n\n' + "1. Nf3 Nf6 2. Ng1 Ng8 " * 20000 + "*\n")
    assert pgn_count(few, threads=2**64) == pgn_count(few) == 3
    run = (
        "import sys; from varo.pgn import pgn_ranges\n"
        "for p in sys.argv[1:]: print(pgn_ranges(p, 2**64) == pgn_ranges(p, 2**40), len(pgn_ranges(p, 2**64)))"
    )
    done = subprocess.run([sys.executable, "-c", run, str(few), str(long)], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout) == (0, "True 3\nTrue 1\n"), done.stderr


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


# ---- Reading games over ranges ----


@pytest.fixture(params=[*COLLECTIONS, "bad-games"], ids=lambda p: getattr(p, "name", p))
def corpus(request, tmp_path) -> Path:
    """The test collections, and a file whose bad games make errors on many lines."""
    if request.param == "bad-games":
        path = tmp_path / "bad.pgn"
        path.write_bytes(BAD_GAMES * 5)
        return path
    return request.param


@pytest.mark.parametrize("skip_errors", [False, True])
def test_reads_over_threads_and_ranges_are_the_sequential_read(corpus, skip_errors):
    assert reads_differing(corpus, [1, 2, 7, 64, every_cut(corpus)], skip_errors=skip_errors) == []
    expected = outcomes(pgn_read(corpus, skip_errors=skip_errors))
    for threads in (2, 4, None):
        assert outcomes(pgn_read(corpus, threads=threads, skip_errors=skip_errors)) == expected


def each_outcome(reader):
    """Each game, or the position and message of each error, as read."""
    while True:
        try:
            yield next(reader)
        except StopIteration:
            return
        except PgnError as e:
            yield (e.line, e.column, str(e))


def test_games_read_in_threads_into_dropped_ones_and_kept_ones_are_the_sequential_read(corpus):
    # The workers read new games into those the caller let go of: games dropped at once,
    # games kept, and games only one of whose moves is kept must all come out whole.
    def text(o):
        return o if isinstance(o, tuple) else str(o)

    expected = [text(o) for o in outcomes(pgn_read(corpus))]
    for threads, pieces in ((2, 16), (2, every_cut(corpus)), (4, 64)):
        seen, kept, nodes = [], {}, {}
        for i, o in enumerate(each_outcome(_varo._pgn_read_ranges(corpus, threads, pieces))):
            seen.append(text(o))
            if isinstance(o, tuple):
                continue
            if i % 3 == 0:
                kept[i] = o
            elif i % 3 == 1 and o.mainline():
                nodes[i] = (o.mainline()[-1], o.mainline()[-1].san, o.mainline()[-1].comment_after)
        assert seen == expected
        assert {i: str(g) for i, g in kept.items()} == {i: expected[i] for i in kept}
        assert all((node.san, node.comment_after) == (san, comment) for node, san, comment in nodes.values())


def test_errors_read_in_threads_name_the_lines_of_the_whole_file(tmp_path):
    path = tmp_path / "bad.pgn"
    path.write_bytes(BAD_GAMES * 40)
    errors = [o for o in outcomes(_varo._pgn_read_ranges(path, 2, 30)) if isinstance(o, tuple)]
    lines = path.read_bytes().split(b"\n")
    assert len(errors) == 4 * 40
    # Each error names a line of its own game: the illegal king move, or the tag line that
    # ends a bad game.
    assert all(b"Ke3" in lines[line - 1] or lines[line - 1].startswith((b"[Event", b"1. e4")) for line, _, _ in errors)
    assert [line for line, _, _ in errors] == sorted({line for line, _, _ in errors})


def test_progress_of_a_read_in_threads_rises_to_the_file_size(corpus):
    reader = _varo._pgn_read_ranges(corpus, 2, 9)
    seen = [reader.bytes_read]
    for _ in outcomes(reader):
        seen.append(reader.bytes_read)
    seen.append(reader.bytes_read)
    assert seen == sorted(seen)
    assert seen[-1] == os.path.getsize(corpus)


JUNK = b"junk before the games, not read\n"


def file_object(path, tmp_path):
    return open(path, "rb")


def bytes_io(path, tmp_path):
    return io.BytesIO(path.read_bytes())


def bytes_io_moved(path, tmp_path):
    """A BytesIO standing past some junk: read from where it stands."""
    stream = io.BytesIO(JUNK + path.read_bytes())
    stream.seek(len(JUNK))
    return stream


def file_object_moved(path, tmp_path):
    """A file object standing past some junk: read from where it stands."""
    moved = tmp_path / "moved.pgn"
    moved.write_bytes(JUNK + path.read_bytes())
    stream = open(moved, "rb")
    stream.seek(len(JUNK))
    return stream


@pytest.mark.parametrize("make", [file_object, bytes_io, bytes_io_moved, file_object_moved])
def test_seekable_streams_read_in_threads_as_in_order(make, corpus, tmp_path):
    expected = outcomes(pgn_read(corpus))
    with make(corpus, tmp_path) as stream:
        assert outcomes(pgn_read(stream, threads=4)) == expected
    with make(corpus, tmp_path) as stream:
        assert pgn_count(stream, threads=2) == pgn_count(corpus)


@pytest.mark.parametrize("make", [file_object, bytes_io, bytes_io_moved, file_object_moved])
def test_seekable_streams_cut_into_many_ranges_read_as_in_order(make, corpus, tmp_path):
    with make(corpus, tmp_path) as stream:
        assert outcomes(_varo._pgn_read_ranges(stream, 2, 11)) == outcomes(pgn_read(corpus))


@pytest.mark.parametrize("at", [1, 7, 100, 10**9], ids=["in a tag", "in a tag name", "in movetext", "past the end"])
def test_a_file_object_standing_anywhere_reads_in_ranges_as_in_order(at, tmp_path):
    path = tmp_path / "bad.pgn"
    path.write_bytes(BAD_GAMES * 3)
    with open(path, "rb") as stream, open(path, "rb") as alone:
        stream.seek(at)
        alone.seek(at)
        assert outcomes(_varo._pgn_read_ranges(stream, 2, 5)) == outcomes(pgn_read(alone))
        stream.seek(at)
        alone.seek(at)
        assert pgn_count(stream, threads=2) == pgn_count(alone)


def test_threads_over_compressed_paths_and_plain_streams_read_them_in_order(tmp_path):
    data = BAD_GAMES * 3
    plain = tmp_path / "bad.pgn"
    plain.write_bytes(data)
    expected = outcomes(pgn_read(plain))
    packed = tmp_path / "bad.pgn.gz"
    packed.write_bytes(COMPRESSORS[".gz"](data))
    assert outcomes(pgn_read(packed, threads=2)) == expected
    assert outcomes(pgn_read(ReadOnly(data), threads=4)) == expected


def task_count() -> int:
    return len(os.listdir("/proc/self/task"))


@pytest.fixture
def big(tmp_path):
    """Enough games that the workers are still reading when the caller stops."""
    path = tmp_path / "big.pgn"
    path.write_bytes((DATA / "pgn" / "capablanca.pgn").read_bytes() * 40)
    return path


@pytest.mark.parametrize("stop", ["close", "del", "break", "error"])
def test_abandoning_a_read_in_threads_stops_and_joins_its_workers(stop, big):
    before = task_count()
    reader = pgn_read(big, threads=4)
    first = next(reader)
    assert task_count() > before
    if stop == "close":
        reader.close()
        assert list(reader) == []
    elif stop == "del":
        del reader
    elif stop == "break":
        for game in reader:
            break
        reader = None
    else:
        with pytest.raises(RuntimeError):
            for game in reader:
                raise RuntimeError("stop")
        reader = None
    assert first.headers["White"]
    assert task_count() == before


def test_ctrl_c_ends_a_read_in_threads_with_keyboard_interrupt(big):
    before = task_count()
    main = threading.get_ident()
    reader = pgn_read(big, threads=2)
    timer = threading.Timer(0.05, lambda: signal.pthread_kill(main, signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Consumed without bytecode between games, so the signal lands in the reader,
            # not in a loop body that would leave the reader open.
            collections.deque(reader, maxlen=0)
    finally:
        timer.cancel()
        timer.join()
    assert task_count() == before
    assert list(reader) == []


def test_reads_in_threads_leave_no_objects_behind(corpus):
    def read_some():
        for stop in (3, None):
            reader = _varo._pgn_read_ranges(corpus, 2, 5)
            for i, _ in enumerate(outcomes(reader)):
                if i == stop:
                    break

    read_some()
    blocks = live_blocks()
    for _ in range(20):
        read_some()
    assert live_blocks() - blocks < 200


# ---- Ranges read on their own ----


def ranges_read_alone(path, parts) -> list:
    out = []
    for r in pgn_ranges(path, parts, lines=True):
        out += outcomes(pgn_read(path, byte_range=r))
    return out


@pytest.mark.parametrize("parts", [1, 2, 5, 40, 100000])
def test_ranges_read_alone_make_the_whole_file(corpus, parts):
    ranges = pgn_ranges(corpus, parts)
    assert ranges[0][0] == 0 and ranges[-1][1] == os.path.getsize(corpus)
    assert all(a[1] == b[0] for a, b in zip(ranges, ranges[1:]))
    assert len(ranges) <= parts
    assert ranges_read_alone(corpus, parts) == outcomes(pgn_read(corpus))
    assert sum(pgn_count(corpus, byte_range=r) for r in ranges) == pgn_count(corpus)
    skipped = []
    for r in ranges:
        skipped += list(pgn_read(corpus, byte_range=r, skip_errors=True))
    assert skipped == list(pgn_read(corpus, skip_errors=True))


def test_lines_of_a_range_count_from_its_start_unless_given(tmp_path):
    path = tmp_path / "bad.pgn"
    path.write_bytes(BAD_GAMES * 6)
    begin, end, first_line = pgn_ranges(path, 3, lines=True)[1]
    assert first_line == path.read_bytes()[:begin].count(b"\n") + 1 > 1
    shifted = [o[0] for o in outcomes(pgn_read(path, byte_range=(begin, end))) if isinstance(o, tuple)]
    whole = [o[0] for o in outcomes(pgn_read(path, byte_range=(begin, end, first_line))) if isinstance(o, tuple)]
    assert shifted and whole == [line + first_line - 1 for line in shifted]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"byte_range": (5,)}, TypeError, "byte_range"),
        ({"byte_range": [0, 5]}, TypeError, "byte_range"),
        ({"byte_range": (0, "5")}, TypeError, "byte_range"),
        ({"byte_range": (-1, 5)}, ValueError, "byte_range"),
        ({"byte_range": (9, 5)}, ValueError, "before its begin"),
        ({"byte_range": (0, 5, 0)}, ValueError, "first line"),
        ({"byte_range": (0, 2**64)}, OverflowError, "byte_range: offsets and lines up to 2"),
        ({"byte_range": (-(2**64), 5)}, ValueError, "byte_range"),
        ({"byte_range": (0, 5), "threads": 2}, ValueError, "one thread"),
        ({"byte_range": (0, 5), "offset": 3}, ValueError, "without an offset"),
    ],
)
def test_bad_byte_ranges_are_refused(kwargs, error, message, tmp_path):
    path = tmp_path / "x.pgn"
    path.write_text(SNIPPETS[0])
    with pytest.raises(error, match=message):
        pgn_read(path, **kwargs)


def test_ranges_need_a_plain_file(tmp_path):
    packed = tmp_path / "x.pgn.gz"
    packed.write_bytes(COMPRESSORS[".gz"](SNIPPETS[0].encode()))
    with pytest.raises(ValueError, match="uncompressed"):
        pgn_ranges(packed, 2)
    with pytest.raises(ValueError, match="uncompressed"):
        pgn_ranges(io.BytesIO(b""), 2)
    with pytest.raises(FileNotFoundError):
        pgn_ranges(tmp_path / "missing.pgn", 2)
    with pytest.raises(ValueError, match="at least 1"):
        pgn_ranges(packed, 0)
