"""PGN from any binary stream and from compressed paths: the same games, errors and counts
as from the plain file, and the stream's own failures passed on unchanged."""

import bz2
import gzip
import io
import lzma
import os
import signal
import socket
import struct
import sys
import threading

import pytest
from hypothesis import given, settings, strategies as st

from varo import _varo
from varo.pgn import PgnError, PgnGame, pgn_count, pgn_headers, pgn_read
from varo.polyglot import PolyglotBuilder

from conftest import DATA, oracle_missing

COLLECTIONS = sorted((DATA / "pgn").glob("*.pgn"))

# Good games around bad ones: an illegal move, a malformed tag, an unterminated variation,
# a comment left open until the next game.
BAD_GAMES = (
    '[Event "one"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n'
    '[Event "illegal"]\n\n1. e4 e5 2. Ke3 *\n\n'
    '[Event "two"]\n\n1. d4 d5 2. c4 {a comment} e6 1-0\n\n'
    '[Event "bad tag]\n\n1. e4 *\n\n'
    '[Event "open variation"]\n\n1. e4 (1. d4 d5 2. c4 *\n\n'
    '[Event "three"]\n\n1. c4 e5 (1... c5 2. Nc3) 2. Nc3 1/2-1/2\n\n'
    '[Event "open comment"]\n\n1. e4 {never closed\n\n'
    '[Event "four"]\n\n1. Nf3 d5 0-1\n'
).encode()

SKIPPABLE_FRAME = struct.pack("<II", 0x184D2A50, 6) + b"varo!!"


def zstandard_or_skip():
    try:
        import zstandard
    except ImportError:
        oracle_missing("the zstandard package")
    return zstandard


def zst_bytes(data: bytes) -> bytes:
    """A dump-style .zst: a skippable frame, then the data in two frames."""
    z = zstandard_or_skip().ZstdCompressor()
    half = len(data) // 2
    return SKIPPABLE_FRAME + z.compress(data[:half]) + z.compress(data[half:])


COMPRESSORS = {
    ".gz": gzip.compress,
    ".bz2": lambda data: bz2.compress(data, 1),  # blocks of 100 kB, so a cut file holds whole ones
    ".xz": lzma.compress,
    ".zst": zst_bytes,
}


class ReadOnly:
    """A stream with `read` alone, answering short reads."""

    def __init__(self, data: bytes, most: int = 997):
        self._data = io.BytesIO(data)
        self._most = most

    def read(self, n):
        return self._data.read(min(n, self._most))


def outcomes(reader) -> list:
    """Each game, or the message of each error, in the order read."""
    out = []
    while True:
        try:
            out.append(next(reader))
        except StopIteration:
            return out
        except PgnError as e:
            out.append((e.line, e.column, str(e)))


@pytest.fixture(params=[*COLLECTIONS, "bad-games"], ids=lambda p: getattr(p, "name", p))
def corpus(request, tmp_path):
    if request.param == "bad-games":
        path = tmp_path / "bad.pgn"
        path.write_bytes(BAD_GAMES)
        return path
    return request.param


def inputs_of(path, tmp_path):
    """Every way to hand the same PGN to a reader: name, then a function making the input."""
    data = path.read_bytes()
    made = {"path": lambda: path}
    for suffix, compress in COMPRESSORS.items():
        packed = tmp_path / (path.name + suffix)
        packed.write_bytes(compress(data))
        made[suffix] = lambda packed=packed: packed
    made["BytesIO"] = lambda: io.BytesIO(data)
    made["read only"] = lambda: ReadOnly(data)
    made["binary file"] = lambda: open(path, "rb", buffering=0)
    return made


def test_every_input_reads_the_same_games_errors_and_counts(corpus, tmp_path):
    expected = outcomes(pgn_read(corpus))
    skipping = list(pgn_read(corpus, skip_errors=True))
    count = pgn_count(corpus)
    book = PolyglotBuilder()
    counted = book.add_pgn(corpus)
    for name, make in inputs_of(corpus, tmp_path).items():
        opened = [make() for _ in range(4)]
        try:
            assert outcomes(pgn_read(opened[0])) == expected, name
            assert list(pgn_read(opened[1], skip_errors=True)) == skipping, name
            assert pgn_count(opened[2]) == count, name
            other = PolyglotBuilder()
            assert other.add_pgn(opened[3]) == counted, name
            assert other.entries() == book.entries(), name
        finally:
            for o in opened:
                if hasattr(o, "close"):
                    o.close()
    if corpus.name == "bad.pgn":
        assert count == 4 and len(expected) == 8


def test_a_stream_is_read_from_where_it_stands():
    data = BAD_GAMES
    stream = io.BytesIO(data)
    stream.seek(data.index(b'[Event "three"]'))
    assert [g.headers["Event"] for g in pgn_read(stream, skip_errors=True)] == ["three", "four"]


# ---- Hostile and failing streams ----

class Failing:
    """Answers its data in small reads, then raises `error` on the read after `reads`."""

    def __init__(self, data: bytes, reads: int, error: BaseException):
        self._data = io.BytesIO(data)
        self._left = reads
        self.error = error

    def read(self, n):
        if self._left == 0:
            raise self.error
        self._left -= 1
        return self._data.read(min(n, 200))


def test_a_streams_own_exception_propagates_and_ends_the_stream():
    stream = Failing(BAD_GAMES * 4, 3, ConnectionResetError("the peer went away"))
    reader = pgn_read(stream, skip_errors=True)
    assert next(reader).headers["Event"] == "one"  # the first 600 bytes hold it whole
    with pytest.raises(ConnectionResetError) as info:
        list(reader)
    assert info.value is stream.error
    assert list(reader) == []
    with pytest.raises(ConnectionResetError):
        pgn_count(Failing(BAD_GAMES * 4, 3, ConnectionResetError()))
    with pytest.raises(ConnectionResetError):
        PolyglotBuilder().add_pgn(Failing(BAD_GAMES * 4, 3, ConnectionResetError()))


class Returns:
    """A stream whose every read answers `value` (a function of the size asked for)."""

    def __init__(self, method: str, value):
        setattr(self, method, value)


@pytest.mark.parametrize(
    "stream, error, message",
    [
        (Returns("read", lambda n: "1. e4 *\n"), TypeError, "argument 'path' must be a binary stream, but its read returned str"),
        (Returns("read", lambda n: 5), TypeError, "its read returned int"),
        (Returns("read", lambda n: b"x" * (n + 1)), ValueError, "read answered \\d+ bytes when at most \\d+ were asked"),
        (Returns("readinto", lambda b: len(b) + 1), ValueError, "readinto answered \\d+ bytes when at most"),
        (Returns("readinto", lambda b: -1), ValueError, "readinto answered -1 bytes"),
        (Returns("readinto", lambda b: "3"), TypeError, "readinto must return an int, not str"),
        (Returns("readinto", lambda b: None), BlockingIOError, "no bytes ready"),
        (Returns("readinto", lambda b: 2**70), ValueError, f"readinto answered {2**70} bytes when at most"),
        (Returns("read", lambda n: None), BlockingIOError, "no bytes ready \\(its read returned None\\)"),
    ],
    ids=["read str", "read int", "read too much", "readinto too much", "readinto negative", "readinto str", "readinto none",
         "readinto past a machine word", "read none"],
)
def test_hostile_streams_raise_instead_of_reading(stream, error, message):
    for act in (lambda: list(pgn_read(stream)), lambda: pgn_count(stream), lambda: PolyglotBuilder().add_pgn(stream)):
        with pytest.raises(error, match=message):
            act()


def test_a_stream_that_keeps_its_buffer_cannot_reach_the_readers_memory():
    kept = []

    class Keeper:
        def __init__(self):
            self._data = io.BytesIO(b"1. e4 e5 *\n" * 100)

        def readinto(self, b):
            kept.append(b)
            return self._data.readinto(b)

    assert pgn_count(Keeper()) == 100
    for b in kept:  # writing through a kept view changes only the stream's own buffer
        memoryview(b)[:4] = b"XXXX"


@pytest.mark.parametrize("act", [pgn_read, pgn_count, PolyglotBuilder().add_pgn], ids=["pgn_read", "pgn_count", "add_pgn"])
def test_text_streams_and_other_objects_are_type_errors_naming_the_argument(act, tmp_path):
    path = tmp_path / "x.pgn"
    path.write_text("1. e4 *\n")
    with open(path) as text:
        with pytest.raises(TypeError, match="argument 'path' must be a binary file object"):
            act(text)
    with pytest.raises(TypeError, match="argument 'path' must be str, bytes, os.PathLike or a binary file object, not int"):
        act(3)


def test_memory_stays_bounded_however_long_the_stream():
    game = b'[Event "x"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n\n'
    total = 40_000_000

    class Endless(io.RawIOBase):
        sent = 0

        def readable(self):
            return True

        def readinto(self, b):
            n = min(len(b), total - self.sent) // len(game) * len(game)
            if n <= 0:
                return 0
            b[:n] = game * (n // len(game))
            self.sent += n
            return n

    with open("/proc/self/statm") as f:
        before = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    reader = pgn_read(Endless(), skip_errors=True)
    peak = 0
    for i, _ in enumerate(reader):
        if i % 50_000 == 0:
            with open("/proc/self/statm") as f:
                peak = max(peak, int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE"))
    assert i + 1 == total // len(game)
    assert peak - before < 16 * 1024 * 1024


@pytest.mark.parametrize("act", [lambda s: next(pgn_read(s)), pgn_count, lambda s: PolyglotBuilder().add_pgn(s)],
                         ids=["pgn_read", "pgn_count", "add_pgn"])
def test_ctrl_c_ends_a_blocked_read_with_keyboard_interrupt(act):
    read_end, write_end = os.pipe()
    stream = os.fdopen(read_end, "rb", buffering=0)
    os.write(write_end, b"1. e4 e5 ")  # part of a game, then nothing
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            act(stream)
    finally:
        timer.cancel()
        stream.close()
        os.close(write_end)


# ---- Compressed paths ----

@pytest.mark.parametrize("suffix", list(COMPRESSORS))
def test_a_truncated_compressed_file_raises_its_decompressors_error_after_the_games_before(suffix, tmp_path):
    data = b"".join(b'[Event "%d"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n' % i for i in range(20_000))
    packed = COMPRESSORS[suffix](data)
    cut = tmp_path / ("cut.pgn" + suffix)
    cut.write_bytes(packed[: len(packed) * 3 // 4])
    expected = zstandard_or_skip().ZstdError if suffix == ".zst" else EOFError
    seen = []
    with pytest.raises(expected):
        for g in pgn_read(cut):
            seen.append(int(g.headers["Event"]))
    assert seen and seen == list(range(len(seen)))
    with pytest.raises(expected):
        pgn_count(cut)


def test_a_corrupt_compressed_file_raises_its_decompressors_error(tmp_path):
    bad = tmp_path / "bad.pgn.gz"
    bad.write_bytes(b"this is no gzip data at all")
    with pytest.raises(gzip.BadGzipFile):
        pgn_count(bad)


def test_missing_compressed_files_raise_the_os_error_before_reading(tmp_path):
    for suffix in COMPRESSORS:
        with pytest.raises(FileNotFoundError):
            pgn_read(tmp_path / ("missing.pgn" + suffix))


def test_zst_without_zstandard_names_the_extra(tmp_path, monkeypatch):
    path = tmp_path / "x.pgn.zst"
    path.write_bytes(b"")
    monkeypatch.setitem(sys.modules, "zstandard", None)
    for act in (pgn_read, pgn_count, PolyglotBuilder().add_pgn):
        with pytest.raises(ImportError, match=r"pip install varo\[zstd\]"):
            act(path)


def test_empty_compressed_files_hold_no_games(tmp_path):
    for suffix, compress in COMPRESSORS.items():
        path = tmp_path / ("empty.pgn" + suffix)
        path.write_bytes(compress(b""))
        assert pgn_count(path) == 0
        assert list(pgn_read(path)) == []


def test_compressed_endings_are_known_in_any_case(tmp_path):
    expected = pgn_count(io.BytesIO(BAD_GAMES * 3))
    for suffix, compress in COMPRESSORS.items():
        path = tmp_path / ("LOUD.PGN" + suffix.upper())
        path.write_bytes(compress(BAD_GAMES * 3))
        assert pgn_count(path) == expected
        assert list(pgn_headers(path, skip_errors=True)) == list(pgn_headers(io.BytesIO(BAD_GAMES * 3), skip_errors=True))


# ---- Headers first, then the games wanted ----

def test_headers_and_offsets_lead_to_the_same_games_as_a_full_read(corpus, tmp_path):
    full = outcomes(pgn_read(corpus))
    games = [g for g in full if not isinstance(g, tuple)]
    heads = list(pgn_headers(corpus, skip_errors=True))
    by_event = {h.get("Event") for _, h in heads}
    # Every game that reads has its tags and offset listed, in file order.
    listed = iter(heads)
    data = corpus.read_bytes()
    stream = io.BytesIO(data)
    for g in games:
        offset, headers = next((o, h) for o, h in listed if h == g.headers)
        assert next(pgn_read(corpus, offset=offset)) == g
        assert next(pgn_read(stream, offset=offset)) == g
        assert data[offset:offset + 1] in (b"[", b"1")
    assert by_event


def test_headers_of_games_with_bad_moves_are_listed_too():
    heads = list(pgn_headers(io.BytesIO(BAD_GAMES), skip_errors=True))
    assert [h["Event"] for _, h in heads] == ["one", "illegal", "two", "open variation", "three", "four"]
    with pytest.raises(PgnError, match="line 13, column 1: unterminated tag value"):
        list(pgn_headers(io.BytesIO(BAD_GAMES)))


def test_offsets_name_the_first_byte_of_each_game():
    text = b'\xef\xbb\xbf[Event "a"]\n\n1. e4 *   1. d4 d5 1-0\n\n{x} 1. c4 *\n'
    assert [o for o, _ in pgn_headers(io.BytesIO(text))] == [3, 26, 40]
    games = list(pgn_read(io.BytesIO(text)))
    assert [next(pgn_read(io.BytesIO(text), offset=o)) for o in (3, 26, 40)] == games


# Movetext the headers-only reader passes over by its own rules: every mark it must stop at
# (comments, brackets, results, the "-" of castling, bytes past ASCII) once in a run of
# plain bytes, some of them right after sixteen or more plain ones.
SKIMMED_MOVETEXT = [
    "1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Ba4 Nf6 5.O-O Be7 6.Re1 b5 7.Bb3 d6 8.c3 O-O 9.h3 1-0",
    "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0",
    "1. e4 {a comment - with * and [brackets] 1-0 inside} e5 *",
    "1. e4 e5 ; the rest of the line: 1-0 ] [\n2. d4 exd4 1/2-1/2",
    "1. e4 e5 {a comment\nover two lines 0-1} 2. d4 0-1",
    "1. e4 (1. d4 d5 2. c4 dxc4) (1. c4) e5 2. Nf3 *",
    "1. e4 e5 $1 2. Nf3!? Nc6?! $14 3. Bb5 1/2-1/2",
    "1. e4 {caf\u00e9 \u2014 na\u00efve} e5 2. d4 *",
    "1. e4 e5\u00a02. d4 exd4\u3000*",
    "1. e4 e5 2. d4 exd4 3. c3 dxc3 4. Bc4 cxb2 5. Bxb2 d5 6. Bxd5 Nf6 7. Bxf7+ Kxf7 8. Qxd8 0-1",
    "1. e4 ] e5 *",
    "1. e4 e5 } *",
    "1. e4 [Event \"x\"] e5 *",
    "1. e4 e5 {never closed\n\n",
    "1. d4 d5 2. c4 c6 3. Nc3 Nf6 4. Nf3 e6 5. Bg5 h6 6. Bh4 dxc4 7. e4 g5 8. Bg3 b5 9. Be2 Bb7 10. O-O Nbd7 *",
    # Castling with zeros: a "-" after a digit that is no result.
    "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. 0-0 Nf6 5. d3 0-0 6. Bg5 h6 7. Bh4 g5 8. Bg3 d6 1-0",
    # Line feeds passed over in one run: the lines of the error in the game after are counted.
    "1. e4 e5\n2. Nf3 Nc6\n3. Bb5 a6\n4. Ba4 Nf6\n\n5. O-O Be7 1-0\n\n[Event \"x\"]\n\n1. e4\n] *",
    "1. e4 e5\n%escaped 1-0 [x\n2. Nf3 0-1",
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7\n%escaped 1-0\n6. Re1 b5 1/2-1/2",
]


@pytest.mark.parametrize("movetext", SKIMMED_MOVETEXT)
@pytest.mark.parametrize("pad", [0, 1, 9, 14, 15, 16, 17, 31])
def test_headers_reader_ends_each_game_where_the_checking_reader_does(movetext, pad):
    text = f'[Event "a"]\n\n{" " * pad}{movetext}\n\n[Event "b"]\n\n1. d4 *\n'.encode()
    # Games by their tags, errors by where they stand and what they say: the same from both.
    checked = [o if isinstance(o, tuple) else o.headers for o in outcomes(pgn_read(io.BytesIO(text)))]
    listed = outcomes(pgn_headers(io.BytesIO(text)))
    assert [o[1] if isinstance(o[1], dict) else o for o in listed] == checked
    offsets = [o[0] for o in listed if isinstance(o[1], dict)]
    assert offsets[-1] == text.index(b'[Event "b"]')
    assert next(pgn_read(io.BytesIO(text), offset=offsets[-1])).headers == {"Event": "b"}


def test_headers_reader_gives_each_games_own_tags_in_order_as_names_and_values_repeat_or_change():
    many = "".join(f'[Tag{i} "value {i % 7}"]\n' for i in range(150))
    games = [
        # Values past ASCII that come back, in UTF-8 and (at the end) in Latin-1.
        *(f'[Event "café"]\n[White "{w}"]\n' for w in ("Zoë", "Zoë", "José", "Zoë", "Zoë")),
        # More values than a name keeps, coming back in turn; values too long to be kept.
        *(f'[Event "a"]\n[Round "{r % 700}"]\n' for r in range(2100)),
        *(f'[Event "{c * 60}"]\n[Annotator "{c * (40 + r)}"]\n' for r in range(12) for c in "xxyx"),
        '[Event "a"]\n[Site "x"]\n[Result "1-0"]\n',
        '[Event "a"]\n[Site "y"]\n[Result "1-0"]\n',
        '[Event "b"]\n[Site "y"]\n[Result "0-1"]\n',
        many,
        '[Site "y"]\n[Event "b"]\n[Result "0-1"]\n',
        '[Site "y"]\n[Event "b"]\n',
        many,
        '[Event "a"]\n[Site "x"]\n[Event "c"]\n[Result "1-0"]\n',
        # Values that come back after others, some after more than a name keeps.
        *(f'[Event "a"]\n[Round "{r}"]\n[Result "{r % 3}"]\n' for r in (1, 2, 3, 4, 5, 1, 2, 6, 1, 1, 7, 3)),
        '[Event "a"]\n[Round "1"]\n[Round "2"]\n[Result "1"]\n[Round "1"]\n',
        # Values of one length that differ only at their end, kept in the table or too long for it.
        *(f'[Event "the same first bytes, round {r % 2}"]\n[Site "{"s" * 60}{r % 2}"]\n' for r in range(6)),
    ]
    text = "".join(g + "\n1. e4 *\n\n" for g in games).encode()
    text = b'[Event "caf\xe9"]\n[White "Zo\xeb"]\n\n1. e4 *\n\n' * 3 + text
    listed = [list(h.items()) for _, h in pgn_headers(io.BytesIO(text))]
    assert listed == [list(g.headers.items()) for g in pgn_read(io.BytesIO(text))]
    assert len(listed[2159]) == 150 and listed[2159][-1] == ("Tag149", "value 2")
    assert listed[0] == [("Event", "café"), ("White", "Zoë")]


# Games with a line of every kind the headers reader reads straight from its buffer or
# leaves to the line-by-line reading: CR LF line ends, Latin-1 and UTF-8 values, a repeated
# tag, tags sharing a line, "[" inside comments, an escaped quote, an escaped line, a game
# of tags alone, a malformed tag and a stray bracket.
BUFFER_END_GAMES = (
    b'[Event "crlf"]\r\n[Site "x"]\r\n\r\n1. e4 e5 2. Nf3 1-0\r\n\r\n'
    b'[Event "caf\xe9"]\n[White "Jos\xe9"]\n\n1. d4 d5 *\n\n'
    + '[Event "café"]\n[Black "Zoë"]\n\n1. d4 {naïve} d5 *\n\n'.encode()
    + b'[Event "a"] [Site "b"] [Event "c"]\n\n1. c4 {a [bracket]\n[Event "no"] line} e5 ; [x\n2. Nc3 0-1\n\n'
    b'[Event "q\\"uote"]\n%[Event "escaped"]\n[Round "1"]\n\n1. e4 (1. d4) e5 1/2-1/2\n\n'
    b'[Event "tags only"]\n\n'
    b'[Event "bad tag]\n\n1. e4 *\n\n'
    b'[Event "stray"]\n\n1. e4 ] e5 *\n\n'
    b'[Event "last"]\n\n1. e4 *\n\n'
)


def game_of_size(size: int) -> bytes:
    """One game of exactly `size` bytes, its bulk a comment over many lines."""
    head, tail = b'[Event "filler"]\n\n1. e4 {', b"} *\n\n"
    body = size - len(head) - len(tail)
    lines, rest = divmod(body, 80)
    return head + (b"x" * 79 + b"\n") * lines + b"y" * rest + tail


@pytest.mark.parametrize("source", ["file", "stream"])
def test_headers_reader_reads_games_across_its_buffer_end_as_the_checking_reader(source, tmp_path):
    # The first read of the input ends after 64 KiB: one game fills it up to a byte of the
    # games after it, each byte in turn.
    path = tmp_path / "x.pgn"
    for shift in range(len(BUFFER_END_GAMES)):
        data = game_of_size(65536 - shift) + BUFFER_END_GAMES
        path.write_bytes(data)
        def src():
            return path if source == "file" else io.BytesIO(data)
        checked = [o if isinstance(o, tuple) else list(o.headers.items()) for o in outcomes(pgn_read(src()))]
        listed = outcomes(pgn_headers(src()))
        assert [list(o[1].items()) if isinstance(o[1], dict) else o for o in listed] == checked, shift
        for o in listed[1:]:
            if isinstance(o[1], dict):
                assert next(pgn_read(src(), offset=o[0])).headers == o[1], shift
    assert [h for _, h in listed[4:6]] == [{"Event": "c", "Site": "b"}, {"Event": 'q"uote', "Round": "1"}]


# Pieces of PGN text, well-formed or not, that the headers reader reads from its buffer or
# leaves to the reading by lines: tag pairs of every shape, the whitespace around them,
# escaped lines, comments, brackets, results, move numbers and bytes past ASCII.
PIECES = [
    b'[Event "a"]', b'[Site "b c"]', b'[Event "a"]\n', b'[ Round  "1" ]', b'[A "x"] [B "y"]', b'[Event ""]',
    b'[White "Jos\xe9"]', '[Black "Zoë"]'.encode(), b'[Q "a\\"b"]', b'[Bad "open', b'[NoValue]', b'[\xe9t "x"]',
    b" ", b"\t", b"\r", b"\n", b"\n", b"\n\n", b"\r\n", b"\r\n\r\n", b"\n%escaped [Event \"e\"] 1-0\n",
    b"{", b"}", b"{a [b] 1-0 c}", b"{over\n\n[Event \"x\"]\nlines}", b";rest [x 1-0\n", b"[", b"]", b"(", b")",
    b"$1", b"1-0", b"0-1", b"1/2-1/2", b"*", b"1.", b"12...", b"e4", b"Nf3", b"O-O", b"-", b"1-0x", b"\xa0",
    b"0-0", b"O-O-O", b"a1-0", b"21-0", b"%", b"x%1-0", b"Nbd7 Rfe8 Qxh7+ Kxh7 ",
    "\u3000".encode(), b"\xe9", "é".encode(), b"\x1a",
]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(PIECES), max_size=40), st.sampled_from([0, 1, 7, 16, 200, 600]),
       st.booleans())
def test_headers_read_from_the_buffer_are_the_headers_read_by_lines(pieces, fill_to_end, skip_errors):
    # Both ways give the same games (offsets, tags in order), errors and skipped games,
    # also where the text meets the end of the first 64 KiB read.
    text = b"".join(pieces)
    data = (game_of_size(65536 - fill_to_end) if fill_to_end else b"") + text + text

    def listed(reader):
        return [(o[0], list(o[1].items())) if isinstance(o[1], dict) else o for o in outcomes(reader)]

    assert listed(pgn_headers(io.BytesIO(data), skip_errors=skip_errors)) == listed(
        _varo._pgn_headers_by_lines(io.BytesIO(data), skip_errors=skip_errors))


# The moves of a game that castles both ways, with its move numbers, one token each; and
# what may come between two tokens or stand for one: whitespace of every kind, comments,
# glyphs, variations, escaped lines, results, bytes past ASCII, check marks, castling with
# zeros, moves no position allows and words that are no moves.
MOVE_TOKENS = (
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 "
    "10. d4 Nbd7 11. Nbd2 Bb7 12. Bc2 Re8 13. Nf1 Bf8 14. Ng3 g6 15. a4 c5 16. d5 c4 17. Bg5 h6 "
    "18. Be3 Nc5 19. Qd2 h5 20. Bg5 Be7 21. Bxf6 Bxf6 22. axb5 axb5 23. Rxa8 Qxa8 24. Nxh5 gxh5"
).split()
BETWEEN = [
    " ", "  ", "\n", "\r\n", "\t", "\n\n", " {a comment} ", "{over\ntwo lines}", " $1 ", "!", "?!", "+",
    " (1. d4 d5) ", " (2... Nf6 (2... d6)) ", " ;rest\n", "\n%escaped\n", " 1-0 ", " * ", "\xe9", "\u3000",
    " Zz9 ", " Ke2 ", " 0-0 ", " O-O-O ", " 12... ", "12.", " ) ", " [ ", "\n[Event \"next\"]\n", "\x1a", "<>",
]


# Tag pairs and what may stand around them, for the tags of such a game.
TAG_PIECES = [
    '[Event "a"]\n', '[Site "b c"]\n', '[A "x"] [B "y"]\n', '[ Round  "1" ]\r\n', '[Result "1-0"]\n',
    '[Result "*"]\n', '[Event ""]\n', '[White "Zoë"]\n', '[Q "a\\"b"]\n', '[Bad "open\n', '[NoValue]\n',
    '[FEN "8/8/8/8/8/8/8/K6k w - - 0 1"]\n', '[Variant "chess960"]\n', '[FEN "bad"]\n', '[Ét "x"]\n', '%[Event "e"]\n', "\n",
    "\u3000[Site \"w\"]\n", '[Event "a"] x\n', '[Event "a"]]\n', " \t\n",
]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(TAG_PIECES), max_size=5),
       st.lists(st.tuples(st.integers(0, len(MOVE_TOKENS)), st.sampled_from(BETWEEN)), max_size=6),
       st.sampled_from([0, 1, 9, 30, 200, 700]), st.booleans())
def test_games_read_from_the_buffer_are_the_games_read_by_lines(tags, inserts, fill_to_end, skip_errors):
    # Tags, moves, numbers and castlings read straight from the buffer across lines give the
    # same games, comments, errors (line and column) and skipped games as reading token by
    # token, also where the text meets the end of the first 64 KiB read.
    tokens = list(MOVE_TOKENS)
    for at, piece in sorted(inserts, reverse=True):
        tokens.insert(at, piece)
    text = ('[Event "x"]\n' + "".join(tags) + "\n" + " ".join(tokens) + " *\n\n").encode("utf-8")
    data = (game_of_size(65536 - fill_to_end) if fill_to_end else b"") + text + text

    def listed(reader):
        return [(o, o.to_string()) if isinstance(o, PgnGame) else o for o in outcomes(reader)]

    assert listed(pgn_read(io.BytesIO(data), skip_errors=skip_errors)) == listed(
        _varo._pgn_read_by_lines(io.BytesIO(data), skip_errors=skip_errors))
    if skip_errors:
        assert pgn_count(io.BytesIO(data)) == len(listed(pgn_read(io.BytesIO(data), skip_errors=True)))


@pytest.mark.parametrize("offset, error", [(-1, OverflowError), (2**63, OverflowError), ("0", TypeError)])
def test_bad_offsets_are_refused(offset, error, tmp_path):
    with pytest.raises(error, match="offset"):
        pgn_read(COLLECTIONS[0], offset=offset)


def test_an_offset_in_a_stream_that_cannot_seek_is_an_unsupported_operation():
    class ReadOnly:  # no seek at all
        def read(self, n=-1):
            return b"1. e4 *\n"

    left, right = socket.socketpair()
    with left, right, left.makefile("rb") as unseekable:
        for stream, message in [(ReadOnly(), "argument 'path' is read at an offset by seeking, and the stream has no seek"),
                                (unseekable, "not seekable")]:
            with pytest.raises(io.UnsupportedOperation, match=message):
                pgn_read(stream, offset=3)


def test_an_offset_past_the_end_reads_no_game():
    assert list(pgn_read(COLLECTIONS[0], offset=10**9)) == []


def test_bytes_read_counts_the_input_the_games_took():
    data = BAD_GAMES * 50
    reader = pgn_read(ReadOnly(data), skip_errors=True)
    assert reader.bytes_read == 0
    seen = []
    for _ in reader:
        seen.append(reader.bytes_read)
    assert seen == sorted(seen) and 0 < seen[0] < seen[-1] <= len(data)
    assert reader.bytes_read == len(data)


@pytest.mark.parametrize("suffix", list(COMPRESSORS))
def test_games_at_offsets_of_every_compressed_path(suffix, tmp_path):
    path = tmp_path / ("x.pgn" + suffix)
    path.write_bytes(COMPRESSORS[suffix](BAD_GAMES * 3))
    listed = list(pgn_headers(path, skip_errors=True))
    for offset, headers in listed[::-1]:  # backwards: each read seeks behind the last
        assert next(pgn_read(path, offset=offset, skip_errors=True)).headers == headers or headers["Event"] in (
            "illegal", "open variation")
