"""Polyglot opening books: the entry format, lookups and choices, the builder and the writer."""

import os
import pickle
import stat
import struct
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest

import varo
import varo.pgn
import varo._varo as _varo
from conftest import oracle_missing, require_program
from siphash import as_py_hash, siphash13
from varo import CHESS960, CLASSIC, Game, Move, Position
from varo.polyglot import (
    POLYGLOT_ENTRY_SIZE,
    PolyglotBook,
    PolyglotBookIter,
    PolyglotBuilder,
    PolyglotEntry,
    PolyglotRaw,
)

START = CLASSIC.start_position()
START_KEY = 0x463B96181691FC9C
GNUCHESS_BOOK = Path("/usr/share/games/gnuchess/book.bin")
CAPABLANCA = Path(varo.__file__).parent / "data" / "capablanca.pgn"
LONDON = Path(__file__).parent / "data" / "pgn" / "london1851.pgn"


def bits(uci: str) -> int:
    """The format's move bits for UCI text."""
    sq = lambda s: (int(s[1]) - 1) * 8 + "abcdefgh".index(s[0])  # noqa: E731
    promo = " nbrq".index(uci[4]) if len(uci) == 5 else 0
    return sq(uci[2:4]) | sq(uci[0:2]) << 6 | promo << 12


def pack(*rows) -> bytes:
    """Book bytes for (key, bits, weight, learn) rows, in the order given."""
    return b"".join(struct.pack(">QHHI", *row) for row in rows)


def rows_of(raws) -> list[tuple[int, int, int, int]]:
    return [(r.key, r.bits, r.weight, r.learn) for r in raws]


@pytest.fixture(scope="session")
def gnuchess_book() -> PolyglotBook:
    if not GNUCHESS_BOOK.exists():
        oracle_missing("gnuchess-book")
    return PolyglotBook(GNUCHESS_BOOK)


@pytest.fixture(scope="session")
def polyglot_program() -> str:
    return require_program("polyglot")


# ---- The module's face ----

def test_registration_order_and_constant():
    names = [n for n in vars(_varo) if not n.startswith("__")]
    book = ["PolyglotRaw", "PolyglotEntry", "PolyglotBook", "PolyglotBookIter", "PolyglotBuilder",
            "POLYGLOT_ENTRY_SIZE"]
    assert [n for n in names if n in book] == book
    assert names.index("pgn_count") < names.index("PolyglotRaw")
    assert POLYGLOT_ENTRY_SIZE == 16


@pytest.mark.parametrize("cls", [PolyglotRaw, PolyglotEntry, PolyglotBook, PolyglotBookIter, PolyglotBuilder])
def test_classes_belong_to_the_book_family(cls):
    assert cls.__module__ == "varo.polyglot"
    assert cls.__qualname__ == cls.__name__
    assert cls.__doc__


def test_book_iterator_has_no_constructor():
    with pytest.raises(TypeError):
        PolyglotBookIter()


# ---- Raw entries ----

@pytest.mark.parametrize("code,uci", [
    (0, "e7e8"), (1, "e7e8n"), (2, "e7e8b"), (3, "e7e8r"), (4, "e7e8q"), (5, None), (6, None), (7, None),
])
def test_raw_uci_reads_every_promotion_code(code, uci):
    raw = PolyglotRaw(1, bits("e7e8") | code << 12)
    assert raw.uci == uci
    assert repr(raw) == f"<PolyglotRaw 0000000000000001 {uci or '?'} weight 1>"


def test_raw_fields_defaults_and_repr():
    raw = PolyglotRaw(START_KEY, bits("e1h1"), 300, 0xDEADBEEF)
    assert (raw.key, raw.bits, raw.weight, raw.learn, raw.uci) == (START_KEY, bits("e1h1"), 300, 0xDEADBEEF, "e1h1")
    assert repr(PolyglotRaw(1, 0)) == "<PolyglotRaw 0000000000000001 a1a1 weight 1>"
    assert PolyglotRaw(1, 0) == PolyglotRaw(1, 0, 1, 0)
    assert hash(PolyglotRaw(1, 0)) == hash(PolyglotRaw(1, 0, 1, 0))


@pytest.mark.parametrize("other", [
    PolyglotRaw(2, 0), PolyglotRaw(1, 1), PolyglotRaw(1, 0, 2), PolyglotRaw(1, 0, 1, 1),
])
def test_raw_equality_compares_every_field(other):
    assert PolyglotRaw(1, 0) != other


def test_raw_compares_only_with_its_own_class():
    raw = PolyglotRaw(1, 0)
    assert raw != (1, 0, 1, 0)
    with pytest.raises(TypeError):
        raw < raw  # noqa: B015


@pytest.mark.parametrize("args,name,error", [
    ((-1, 0), "key", OverflowError),
    ((1 << 64, 0), "key", OverflowError),
    ((0, 1 << 16), "bits", OverflowError),
    ((0, 0, 1 << 16), "weight", OverflowError),
    ((0, 0, 1, 1 << 32), "learn", OverflowError),
    ((0, 0, 1, -1), "learn", OverflowError),
    (("1", 0), "key", TypeError),
    ((0, 1.0), "bits", TypeError),
])
def test_raw_arguments_are_range_checked(args, name, error):
    with pytest.raises(error, match=name):
        PolyglotRaw(*args)


def test_raw_extremes_fit():
    raw = PolyglotRaw((1 << 64) - 1, 0xFFFF, 0xFFFF, (1 << 32) - 1)
    assert (raw.key, raw.bits, raw.weight, raw.learn) == ((1 << 64) - 1, 0xFFFF, 0xFFFF, (1 << 32) - 1)
    assert raw.uci is None  # bit 15 set and promotion code 7


def test_raw_decode_against_a_position():
    assert PolyglotRaw(START_KEY, bits("g1f3"), 4).decode(START) == PolyglotEntry(START_KEY, Move("g1", "f3"), 4)
    assert PolyglotRaw(START_KEY, bits("g1g3")).decode(START) is None
    assert PolyglotRaw(START_KEY, bits("g1f3") | 5 << 12).decode(START) is None
    with pytest.raises(TypeError, match="position"):
        PolyglotRaw(START_KEY, 0).decode(START.fen)
    with pytest.raises(TypeError, match="variant"):
        PolyglotRaw(START_KEY, 0).decode(START, variant="chess")


@pytest.mark.parametrize("fen,uci,code", [
    ("8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8n", 1),
    ("8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8b", 2),
    ("8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8r", 3),
    ("8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8q", 4),
    ("3r4/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7d8q", 4),
])
def test_promotions_decode_by_exact_code(fen, uci, code):
    pos = Position.from_fen(fen)
    entry = PolyglotRaw(pos.polyglot_key, bits(uci[:4]) | code << 12).decode(pos)
    assert entry.move == pos.parse_uci(uci)
    assert entry.bits == bits(uci)
    # Code 0 names the move without promotion, which a pawn on the seventh rank does not have.
    assert PolyglotRaw(pos.polyglot_key, bits(uci[:4])).decode(pos) is None


@pytest.mark.parametrize("fen,uci", [
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1"),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1"),
    ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8h8"),
    ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8"),
])
def test_castling_is_the_king_onto_its_rook(fen, uci):
    pos = Position.from_fen(fen)
    entry = PolyglotRaw(pos.polyglot_key, bits(uci)).decode(pos)
    assert entry.move.kind == "castling" and entry.move.uci() == uci
    assert entry.bits == bits(uci)
    # The king's own target square is not how the format writes castling.
    king_target = uci[:2] + ("g" if uci[2] == "h" else "c") + uci[3]
    assert PolyglotRaw(pos.polyglot_key, bits(king_target)).decode(pos) is None


def test_chess960_castling_decodes_under_its_variant():
    pos = Position.from_fen("r4k1r/8/8/8/8/8/8/1R3KR1 w GB - 0 1")
    castles = [m for m in pos.legal_moves(variant=CHESS960) if m.kind == "castling"]
    assert sorted(m.uci() for m in castles) == ["f1b1", "f1g1"]
    for m in castles:
        entry = PolyglotRaw(pos.polyglot_key, bits(m.uci())).decode(pos, variant=CHESS960)
        assert entry.move == m and entry.move.kind == "castling"


@pytest.mark.parametrize("value", [
    PolyglotRaw(START_KEY, bits("e2e4"), 7, 9),
    PolyglotRaw((1 << 64) - 1, 0xFFFF, 0xFFFF, (1 << 32) - 1),
    PolyglotEntry(START_KEY, Move("e1", "h1", None, "castling"), 3, 4),
    PolyglotEntry(1, Move("e7", "e8", "n"), 0xFFFF, (1 << 32) - 1),
], ids=repr)
def test_values_pickle_with_every_protocol(value):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(value, protocol))
        assert again == value and type(again) is type(value) and hash(again) == hash(value)


def test_hashes_are_siphash13_over_the_fields():
    raw = PolyglotRaw(0x463B96181691FC9C, 796, 7, 9)
    entry = PolyglotEntry(0x463B96181691FC9C, Move("e7", "e8", "q"), 7, 9)
    sq = struct.pack("<QQQQ", 52, 60, 1, 4)
    assert hash(raw) == as_py_hash(siphash13(struct.pack("<QHHI", 0x463B96181691FC9C, 796, 7, 9)))
    assert hash(entry) == as_py_hash(siphash13(struct.pack("<Q", 0x463B96181691FC9C) + sq + struct.pack("<HI", 7, 9)))


# ---- Decoded entries ----

def test_entry_fields_and_repr():
    entry = PolyglotEntry(START_KEY, Move("e1", "h1"), 12, 34)
    assert (entry.key, entry.move, entry.bits, entry.weight, entry.learn) == (START_KEY, Move("e1", "h1"), bits("e1h1"), 12, 34)
    assert repr(entry) == "<PolyglotEntry 463b96181691fc9c e1h1 weight 12>"
    assert PolyglotEntry(1, Move("a2", "a1", "n")).bits == bits("a2a1n")
    assert PolyglotEntry(1, Move("e2", "e4")) == PolyglotEntry(1, Move("e2", "e4"), 1, 0)
    assert PolyglotEntry(1, Move("e2", "e4")) != PolyglotEntry(1, Move("e2", "e4"), 2)
    assert PolyglotEntry(1, Move("e2", "e4")) != PolyglotRaw(1, bits("e2e4"))


@pytest.mark.parametrize("promotion", ["k", "p"])
def test_entry_refuses_a_promotion_the_format_cannot_hold(promotion):
    with pytest.raises(ValueError, match="knight, bishop, rook or queen"):
        PolyglotEntry(1, Move("e7", "e8", promotion))


@pytest.mark.parametrize("args,name,error", [
    ((1, "e2e4"), "mv", TypeError),
    ((-1, Move("e2", "e4")), "key", OverflowError),
    ((1, Move("e2", "e4"), 1 << 16), "weight", OverflowError),
    ((1, Move("e2", "e4"), 1, 1 << 32), "learn", OverflowError),
])
def test_entry_arguments_are_checked(args, name, error):
    with pytest.raises(error, match=name):
        PolyglotEntry(*args)


# ---- Books from bytes and files ----

@pytest.mark.parametrize("size", [1, 15, 17, 31])
def test_a_partial_entry_is_refused(size, tmp_path):
    with pytest.raises(OSError) as info:
        PolyglotBook.from_bytes(bytes(size))
    assert info.value.args == ("a book is a whole number of 16-byte entries",)
    path = tmp_path / "partial.bin"
    path.write_bytes(bytes(size))
    with pytest.raises(OSError, match="^a book is a whole number of 16-byte entries$"):
        PolyglotBook(path)


def test_empty_books_answer_nothing(tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    for book in (PolyglotBook.from_bytes(b""), PolyglotBook(path), PolyglotBook(str(path).encode())):
        assert len(book) == 0 and repr(book) == "<PolyglotBook 0 entries>"
        assert book.get(0) is None and list(book) == []
        assert book.raw_entries(START_KEY) == [] and book.entries(START) == []
        assert book.best(START) is None and book.pick(START, 3) is None


@pytest.mark.parametrize("make,error", [
    (lambda d: d / "missing.bin", FileNotFoundError),
    (lambda d: d, IsADirectoryError),
    (lambda d: (os.mkfifo(d / "fifo"), d / "fifo")[1], OSError),
    (lambda d: Path("/dev/null"), OSError),
])
def test_opening_what_is_not_a_book_file_fails_at_once(make, error, tmp_path):
    # A FIFO without a writer must not block the open.
    path = make(tmp_path)
    with pytest.raises(error) as info:
        PolyglotBook(path)
    assert info.value.filename == str(path)


@pytest.mark.parametrize("path,error", [
    ("bad\0name.bin", ValueError),
    (17, TypeError),
])
def test_bad_paths_are_refused(path, error):
    with pytest.raises(error):
        PolyglotBook(path)


def test_from_bytes_takes_any_buffer_and_copies_it():
    data = bytearray(pack((5, bits("e2e4"), 1, 0)))
    book = PolyglotBook.from_bytes(data)
    data[:] = bytes(len(data))
    assert rows_of(book) == [(5, bits("e2e4"), 1, 0)]
    assert len(PolyglotBook.from_bytes(memoryview(pack((1, 0, 0, 0), (2, 0, 0, 0))))) == 2
    with pytest.raises(TypeError, match="data"):
        PolyglotBook.from_bytes("text")


SORTED = pack(
    (10, bits("a2a3"), 1, 0),
    (20, bits("b2b3"), 2, 0),
    (20, bits("b2b4"), 3, 5),
    (30, bits("c2c3"), 4, 0),
    (30, bits("c2c4"), 5, 0),
    (30, bits("c2c3"), 6, 0),
    (40, bits("d2d4"), 7, 0),
)


@pytest.mark.parametrize("key,expected", [
    (10, [(10, bits("a2a3"), 1, 0)]),  # the first entry of the file
    (20, [(20, bits("b2b3"), 2, 0), (20, bits("b2b4"), 3, 5)]),
    (30, [(30, bits("c2c3"), 4, 0), (30, bits("c2c4"), 5, 0), (30, bits("c2c3"), 6, 0)]),
    (40, [(40, bits("d2d4"), 7, 0)]),  # the last
    (0, []),  # below every key
    (25, []),  # between keys
    ((1 << 64) - 1, []),  # above every key
])
def test_raw_entries_finds_a_key_in_file_order(key, expected):
    assert rows_of(PolyglotBook.from_bytes(SORTED).raw_entries(key)) == expected


def test_get_and_iteration_follow_the_file():
    book = PolyglotBook.from_bytes(SORTED)
    assert len(book) == 7 and repr(book) == "<PolyglotBook 7 entries>"
    assert (book.get(0).key, book.get(6).key) == (10, 40)
    assert book.get(7) is None and book.get((1 << 64) - 1) is None
    with pytest.raises(OverflowError, match="index"):
        book.get(-1)
    it = iter(book)
    assert repr(it) == "<PolyglotBookIter>" and iter(it) is it
    assert [r.key for r in it] == [10, 20, 20, 30, 30, 30, 40]
    with pytest.raises(StopIteration):
        next(it)
    assert list(book) == [book.get(i) for i in range(len(book))]


def test_an_iterator_keeps_its_book_alive():
    it = iter(PolyglotBook.from_bytes(SORTED))
    assert next(it).key == 10
    assert len(list(it)) == 6


def test_a_shared_iterator_hands_out_each_entry_once():
    rows = [(k, 0, 1, 0) for k in range(20000)]
    it = iter(PolyglotBook.from_bytes(pack(*rows)))
    seen: list[list[int]] = [[] for _ in range(4)]

    def drain(out):
        for raw in it:
            out.append(raw.key)

    threads = [threading.Thread(target=drain, args=(out,)) for out in seen]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(k for out in seen for k in out) == list(range(20000))


# ---- Choosing moves ----

COLLIDING = bits("e2e5")  # an entry at the start position's key naming no legal move


def start_book(*moves_and_weights) -> PolyglotBook:
    return PolyglotBook.from_bytes(pack(*((START_KEY, bits(m), w, 0) for m, w in moves_and_weights)))


def test_weighted_draw_over_weights_1_3_0():
    book = start_book(("e2e4", 1), ("d2d4", 3), ("g1f3", 0))
    picks = [book.pick(START, seed).move.uci() for seed in range(5)]
    assert picks == ["e2e4", "d2d4", "d2d4", "d2d4", "e2e4"]
    assert book.best(START).move.uci() == "d2d4"
    assert book.pick(START, (1 << 64) - 1).move.uci() == "d2d4"  # (2**64 - 1) % 4 == 3


def test_pick_chooses_each_entry_exactly_weight_times():
    book = start_book(("e2e4", 5), ("e2e5", 100), ("d2d4", 0), ("c2c4", 2), ("g1f3", 3))
    assert [e.move.uci() for e in book.entries(START)] == ["e2e4", "d2d4", "c2c4", "g1f3"]
    total = 5 + 2 + 3
    chosen: dict[str, int] = {}
    for seed in range(total):
        uci = book.pick(START, seed).move.uci()
        chosen[uci] = chosen.get(uci, 0) + 1
    assert chosen == {"e2e4": 5, "c2c4": 2, "g1f3": 3}


def test_ties_go_to_the_earlier_entry():
    book = start_book(("g1f3", 4), ("e2e4", 4), ("d2d4", 2))
    assert book.best(START).move.uci() == "g1f3"
    reordered = start_book(("e2e4", 4), ("g1f3", 4))
    assert reordered.best(START).move.uci() == "e2e4"


def test_weight_zero_everywhere_picks_the_first():
    book = start_book(("e2e5", 9), ("c2c4", 0), ("e2e4", 0))
    assert {book.pick(START, seed).move.uci() for seed in range(10)} == {"c2c4"}
    assert book.best(START).move.uci() == "c2c4"


def test_entries_leave_out_what_names_no_legal_move():
    book = start_book(("e2e5", 9), ("e2e4", 2), ("e2e4", 1))
    book = PolyglotBook.from_bytes(pack(
        (START_KEY, COLLIDING, 9, 0), (START_KEY, bits("e2e4") | 6 << 12, 9, 0),
        (START_KEY, bits("e2e4"), 2, 7), (START_KEY, bits("b1c3"), 1, 0)))
    assert book.entries(START) == [PolyglotEntry(START_KEY, Move("e2", "e4"), 2, 7),
                                   PolyglotEntry(START_KEY, Move("b1", "c3"), 1, 0)]
    assert len(book.raw_entries(START_KEY)) == 4
    assert book.best(START).move.uci() == "e2e4"


def test_lookup_arguments_are_checked():
    book = start_book(("e2e4", 1))
    with pytest.raises(TypeError, match="position"):
        book.entries("startpos")
    with pytest.raises(OverflowError, match="seed"):
        book.pick(START, -1)
    with pytest.raises(OverflowError, match="seed"):
        book.pick(START, 1 << 64)
    with pytest.raises(TypeError, match="variant"):
        book.best(START, variant=1)
    with pytest.raises(OverflowError, match="key"):
        book.raw_entries(-1)


def test_a_position_the_variant_refuses_raises():
    chess960_pos = CHESS960.start_position(0)
    book = PolyglotBook.from_bytes(pack((chess960_pos.polyglot_key, bits("g2g3"), 1, 0)))
    assert book.entries(chess960_pos, variant=CHESS960)[0].move.uci() == "g2g3"
    with pytest.raises(varo.PositionError):
        book.entries(chess960_pos)
    with pytest.raises(varo.PositionError):
        PolyglotBook.from_bytes(b"").best(chess960_pos)


# ---- Writing ----

def read_rows(path) -> list[tuple[int, int, int, int]]:
    data = Path(path).read_bytes()
    return [struct.unpack(">QHHI", data[i:i + 16]) for i in range(0, len(data), 16)]


def test_write_sorts_and_merges(tmp_path):
    k, m, n = 77, Move("e2", "e4"), Move("d2", "d4")
    path = tmp_path / "book.bin"
    PolyglotBook.write(path, [PolyglotEntry(k, m, 1, 11), PolyglotEntry(k, m, 2, 22), PolyglotEntry(k, n, 5)])
    assert read_rows(path) == [(k, bits("d2d4"), 5, 0), (k, bits("e2e4"), 3, 22)]


@pytest.mark.parametrize("entries,expected", [
    ([], []),
    ([PolyglotEntry(5, Move("e2", "e4"))] * 2, [(5, bits("e2e4"), 2, 0)]),
    ([PolyglotEntry(5, Move("e2", "e4"), 60000), PolyglotEntry(5, Move("e2", "e4"), 60000)],
     [(5, bits("e2e4"), 65535, 0)]),
    ([PolyglotEntry(9, Move("a2", "a3"), 1), PolyglotEntry(2, Move("h2", "h3"), 1), PolyglotEntry(9, Move("a2", "a4"), 1)],
     [(2, bits("h2h3"), 1, 0), (9, bits("a2a3"), 1, 0), (9, bits("a2a4"), 1, 0)]),
    # Merging can reorder a key: b2b3 overtakes a2a3 once its two rows add up.
    ([PolyglotEntry(3, Move("a2", "a3"), 5), PolyglotEntry(3, Move("b2", "b3"), 3), PolyglotEntry(3, Move("b2", "b3"), 3)],
     [(3, bits("b2b3"), 6, 0), (3, bits("a2a3"), 5, 0)]),
    ([PolyglotEntry(3, Move("e7", "e8", "q"), 1), PolyglotEntry(3, Move("e7", "e8", "n"), 1)],
     [(3, bits("e7e8n"), 1, 0), (3, bits("e7e8q"), 1, 0)]),
], ids=["empty", "twice", "saturates", "keys", "reorders", "promotions"])
def test_write_table(entries, expected, tmp_path):
    path = tmp_path / "book.bin"
    PolyglotBook.write(path, entries)
    assert read_rows(path) == expected
    assert rows_of(PolyglotBook(path)) == expected


def test_a_new_book_gets_0666_less_the_umask_and_a_replaced_one_keeps_its_mode(tmp_path):
    old = os.umask(0o027)
    try:
        path = tmp_path / "new.bin"
        PolyglotBook.write(path, [])
        assert stat.S_IMODE(path.stat().st_mode) == 0o640
        path.chmod(0o604)
        PolyglotBook.write(path, [PolyglotEntry(1, Move("e2", "e4"))])
        assert stat.S_IMODE(path.stat().st_mode) == 0o604
    finally:
        os.umask(old)


def test_an_open_book_keeps_answering_after_its_file_is_rewritten(tmp_path):
    path = tmp_path / "book.bin"
    PolyglotBook.write(path, [PolyglotEntry(START_KEY, Move("e2", "e4"), 3)])
    book = PolyglotBook(path)
    PolyglotBook.write(path, [])  # the file now holds nothing
    PolyglotBook.write(path, [PolyglotEntry(START_KEY, Move("d2", "d4"), 9)] * 100)
    assert book.best(START).move.uci() == "e2e4" and len(book) == 1
    assert PolyglotBook(path).best(START).move.uci() == "d2d4"


@pytest.mark.parametrize("target", ["missing/book.bin", "dir"])
def test_a_failed_write_leaves_no_trace(target, tmp_path):
    (tmp_path / "dir").mkdir()
    (tmp_path / "dir" / "keep").write_bytes(b"")
    before = sorted(p.relative_to(tmp_path) for p in tmp_path.rglob("*"))
    with pytest.raises(OSError) as info:
        PolyglotBook.write(tmp_path / target, [PolyglotEntry(1, Move("e2", "e4"))])
    assert info.value.filename == str(tmp_path / target)
    assert sorted(p.relative_to(tmp_path) for p in tmp_path.rglob("*")) == before


def test_write_checks_its_entries(tmp_path):
    with pytest.raises(TypeError, match="entries"):
        PolyglotBook.write(tmp_path / "b.bin", [PolyglotRaw(1, 0)])
    with pytest.raises(TypeError, match="entries"):
        PolyglotBook.write(tmp_path / "b.bin", 5)
    assert not (tmp_path / "b.bin").exists()


# ---- The builder ----

E4_E4_D4 = "1. e4 e5 *\n\n1. e4 c5 *\n\n1. d4 d5 *\n"
E4 = bits("e2e4")
D4 = bits("d2d4")


def game_of(*ucis) -> Game:
    g = Game()
    for uci in ucis:
        g.play(uci)
    return g


def test_builder_counts_and_orders_by_weight():
    b = PolyglotBuilder()
    assert b.add_pgn_string(E4_E4_D4) == 3
    rows = [r for r in b.entries() if r.key == START_KEY]
    assert rows_of(rows) == [(START_KEY, E4, 2, 0), (START_KEY, D4, 1, 0)]
    assert len(b) == 5 and repr(b) == "<PolyglotBuilder 5 moves>"


@pytest.mark.parametrize("kwargs,expected", [
    ({"max_ply": 0}, []),
    ({"max_ply": 1}, [(START_KEY, E4, 2, 0), (START_KEY, D4, 1, 0)]),
    ({"max_ply": 1, "min_count": 2}, [(START_KEY, E4, 2, 0)]),
    ({"min_count": 3}, []),
    ({"min_count": 0, "max_ply": 1}, [(START_KEY, E4, 2, 0), (START_KEY, D4, 1, 0)]),
])
def test_builder_limits(kwargs, expected):
    b = PolyglotBuilder(**kwargs)
    b.add_pgn_string(E4_E4_D4)
    assert rows_of(b.entries()) == expected
    if kwargs.get("max_ply") == 0:
        assert len(b) == 0


@pytest.mark.parametrize("kwargs,name,error", [
    ({"max_ply": -1}, "max_ply", OverflowError),
    ({"max_ply": 1 << 32}, "max_ply", OverflowError),
    ({"min_count": 1 << 32}, "min_count", OverflowError),
    ({"max_ply": "3"}, "max_ply", TypeError),
])
def test_builder_arguments_are_checked(kwargs, name, error):
    with pytest.raises(error, match=name):
        PolyglotBuilder(**kwargs)
    with pytest.raises(TypeError):
        PolyglotBuilder(3)  # keyword-only


def test_the_same_game_twice_doubles_every_weight():
    g = game_of("e2e4", "e7e5", "g1f3", "b8c6", "f1c4")
    b = PolyglotBuilder()
    b.add_game(g)
    once = rows_of(b.entries())
    b.add_game(g)
    assert len(b) == len(once) == 5
    assert rows_of(b.entries()) == [(k, m, 2 * w, l) for k, m, w, l in once]
    assert [r.key for r in b.entries()] == sorted(p.polyglot_key for p in g.positions[:5])


def test_games_and_pgn_count_alike():
    pgn = "1. e4 e5 2. Nf3 Nc6 3. Bc4 *\n"
    from_pgn = PolyglotBuilder()
    from_pgn.add_pgn_string(pgn)
    from_game = PolyglotBuilder()
    from_game.add_game(game_of("e2e4", "e7e5", "g1f3", "b8c6", "f1c4"))
    assert from_pgn.entries() == from_game.entries()


def test_castling_and_promotion_are_counted_with_their_format_bits():
    b = PolyglotBuilder()
    b.add_game(game_of("e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1h1"))
    castle_key = game_of("e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6").position.polyglot_key
    assert [r.uci for r in b.entries() if r.key == castle_key] == ["e1h1"]
    pos = Position.from_fen("8/4P3/8/8/8/8/k7/4K3 w - - 0 1")
    g = Game.from_position(pos)
    g.play("e7e8n")
    b = PolyglotBuilder()
    b.add_game(g)
    assert rows_of(b.entries()) == [(pos.polyglot_key, bits("e7e8n"), 1, 0)]


def test_games_from_other_starts_and_chess960_are_counted():
    b = PolyglotBuilder()
    pos = CHESS960.start_position(0)
    text = f'[Variant "Chess960"]\n[FEN "{pos.fen}"]\n\n1. g3 g6 *\n'
    assert b.add_pgn_string(text) == 1
    after = pos.play("g2g3", variant=CHESS960)
    assert sorted(rows_of(b.entries())) == sorted([(pos.polyglot_key, bits("g2g3"), 1, 0),
                                                   (after.polyglot_key, bits("g7g6"), 1, 0)])


def test_malformed_and_unplayable_games_are_skipped():
    text = ('[Event "good"]\n\n1. e4 e5 *\n\n'
            '[Event "illegal"]\n\n1. e4 Ke7 *\n\n'
            '[Event "unreadable"]\n\n1. e4 e5 2. Nf3) *\n\n'
            '[FEN "not a fen"]\n\n1. e4 *\n\n'
            '[Variant "Shogi"]\n\n1. e4 *\n\n'
            '[Event "good"]\n\n1. d4 d5 *\n')
    b = PolyglotBuilder()
    assert b.add_pgn_string(text) == 2
    assert {r.uci for r in b.entries() if r.key == START_KEY} == {"e2e4", "d2d4"}


def test_a_move_played_70000_times_weighs_65535():
    b = PolyglotBuilder()
    g = game_of("e2e4")
    for _ in range(70000):
        b.add_game(g)
    assert rows_of(b.entries()) == [(START_KEY, E4, 65535, 0)]


def test_weights_scale_within_a_key_past_65535():
    b = PolyglotBuilder()
    e4, d4, nf3 = game_of("e2e4"), game_of("d2d4"), game_of("g1f3")
    after_e4 = Game.from_position(START.play("e2e4"))
    after_e4.play("e7e5")
    for _ in range(70000):
        b.add_game(e4)
    for _ in range(35000):
        b.add_game(d4)
    b.add_game(nf3)
    for _ in range(3):
        b.add_game(after_e4)  # another key: left as counted
    rows = rows_of(b.entries())
    assert rows[:3] == [(START_KEY, E4, 65535, 0), (START_KEY, D4, 32767, 0), (START_KEY, bits("g1f3"), 1, 0)]
    e4_key = after_e4.positions[0].polyglot_key
    assert (e4_key, bits("e7e5"), 3, 0) in rows


def test_add_pgn_reads_files_and_fails_before_counting(tmp_path):
    path = tmp_path / "games.pgn"
    path.write_text(E4_E4_D4)
    b = PolyglotBuilder(max_ply=1)
    assert b.add_pgn(path) == 3 and b.add_pgn(str(path)) == 3
    assert rows_of(b.entries()) == [(START_KEY, E4, 4, 0), (START_KEY, D4, 2, 0)]
    with pytest.raises(FileNotFoundError):
        b.add_pgn(tmp_path / "missing.pgn")
    with pytest.raises(IsADirectoryError):
        b.add_pgn(tmp_path)
    with pytest.raises(ValueError):
        b.add_pgn("a\0b.pgn")
    with pytest.raises(TypeError, match="text"):
        b.add_pgn_string(b"1. e4 *")
    with pytest.raises(TypeError, match="game"):
        b.add_game("1. e4")
    assert len(b) == 2


def test_builder_write_matches_its_entries(tmp_path):
    b = PolyglotBuilder(max_ply=12)
    b.add_pgn(CAPABLANCA)
    path = tmp_path / "capa.bin"
    b.write(path)
    assert list(PolyglotBook(path)) == b.entries()
    keys = [r.key for r in b.entries()]
    assert keys == sorted(keys)


def test_ctrl_c_interrupts_a_count_blocked_on_a_pipe(tmp_path):
    # The writer thread can only run while the builder waits on the pipe if the interpreter
    # lock was released; it then interrupts the main thread.
    fifo = tmp_path / "games.pgn"
    os.mkfifo(fifo)
    script = textwrap.dedent(f"""
        import os, signal, threading, time
        from varo.polyglot import PolyglotBuilder

        def writer():
            with open({str(fifo)!r}, "w") as f:
                f.write("1. e4 e5 *\\n\\n")
                f.flush()
                time.sleep(0.5)
                signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
                time.sleep(60)

        threading.Thread(target=writer, daemon=True).start()
        b = PolyglotBuilder()
        try:
            b.add_pgn({str(fifo)!r})
        except KeyboardInterrupt:
            print("interrupted")
        print(b.add_pgn_string("1. d4 *"))  # no longer borrowed
        os._exit(0)
    """)
    out = subprocess.run([sys.executable, "-X", "dev", "-c", script], capture_output=True, text=True, timeout=120)
    assert out.stdout.split() == ["interrupted", "1"], out.stderr


def test_a_counting_builder_is_borrowed_while_other_threads_run(tmp_path):
    # While one thread counts a pipe without the interpreter lock, the builder refuses others.
    fifo = tmp_path / "games.pgn"
    os.mkfifo(fifo)
    b = PolyglotBuilder()
    counted = []
    reader = threading.Thread(target=lambda: counted.append(b.add_pgn(fifo)))
    reader.start()
    with open(fifo, "w") as f:
        f.write("1. e4 e5 *\n\n")
        f.flush()
        for _ in range(3000):
            try:
                len(b)
            except RuntimeError as e:
                refused = str(e)
                break
            time.sleep(0.01)
        else:
            pytest.fail("the builder was never seen borrowed")
        with pytest.raises(RuntimeError):
            b.add_game(game_of("d2d4"))
    reader.join()
    assert refused == "the object is being changed and cannot be read now"
    assert counted == [1] and len(b) == 2


# ---- A real book ----

def test_real_book_keys_ascend(gnuchess_book):
    assert len(gnuchess_book) == 180358
    keys = [r.key for r in gnuchess_book]
    assert len(keys) == 180358
    assert all(a <= b for a, b in zip(keys, keys[1:]))


def test_real_book_start_position_in_file_order(gnuchess_book):
    raws = gnuchess_book.raw_entries(START_KEY)
    assert raws == [r for r in gnuchess_book if r.key == START_KEY]
    assert [(r.uci, r.weight) for r in raws[:4]] == [("e2e4", 12135), ("d2d4", 11257), ("g1f3", 3745),
                                                     ("c2c4", 3294)]
    entries = gnuchess_book.entries(START)
    assert [(e.key, e.bits, e.weight, e.learn) for e in entries] == rows_of(raws)
    assert gnuchess_book.best(START).bits == max(raws, key=lambda r: r.weight).bits
    # The heaviest entry comes first in a book written by weight.
    assert raws[0].weight == max(r.weight for r in raws)


@pytest.mark.parametrize("line,castling", [
    (["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"], "e1h1"),
    (["d2d4", "g8f6", "c2c4", "g7g6", "b1c3", "f8g7", "e2e4", "d7d6", "g1f3"], "e8h8"),
])
def test_real_book_castling_entries_decode_king_onto_rook(line, castling, gnuchess_book):
    pos = START
    for uci in line:
        pos = pos.play(uci)
    raw = [r for r in gnuchess_book.raw_entries(pos.polyglot_key) if r.uci == castling]
    assert len(raw) == 1
    entry = raw[0].decode(pos)
    assert entry.move.kind == "castling" and entry.move.uci() == castling
    assert entry in gnuchess_book.entries(pos)


def test_real_book_walk_reaches_every_key_and_only_legal_moves(gnuchess_book):
    """Walks the book from the start through every decoded move. A key computed wrongly
    (after a double push, say) loses the whole subtree behind it."""
    keys = {r.key for r in gnuchess_book}
    seen = {START_KEY}
    stack = [START]
    after_double_push = 0
    while stack:
        pos = stack.pop()
        entries = gnuchess_book.entries(pos)
        # Every entry at a reachable key names a legal move there.
        assert len(entries) == len(gnuchess_book.raw_entries(pos.polyglot_key)), pos.fen
        for entry in entries:
            child = pos.play(entry.move)
            if child.polyglot_key in keys and child.polyglot_key not in seen:
                seen.add(child.polyglot_key)
                stack.append(child)
                after_double_push += child.en_passant is not None
    assert (len(keys), len(seen)) == (149694, 112294)
    assert after_double_push > 5000


@pytest.mark.parametrize("line", [
    ["e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6", "b1c3", "a7a6"],
    ["d2d4", "g8f6", "c2c4", "e7e6", "g1f3", "d7d5", "b1c3"],
    ["e2e4", "e7e6", "d2d4", "d7d5", "e4e5", "c7c5"],
])
def test_real_book_answers_along_main_lines_full_of_double_pushes(line, gnuchess_book):
    pos = START
    for uci in line:
        assert uci in {e.move.uci() for e in gnuchess_book.entries(pos)}, pos.fen
        pos = pos.play(uci)
    assert gnuchess_book.entries(pos), pos.fen


# ---- Against the reference builder ----

def draws_only(source: Path, tmp_path: Path, games: int) -> Path:
    """The first `games` games of `source` with every result a draw, in export format."""
    out = []
    for i, g in enumerate(varo.pgn.pgn_read(source, skip_errors=True)):
        if i == games:
            break
        assert "FEN" not in g.headers
        g.result = "1/2-1/2"
        g.set_header("Result", "1/2-1/2")
        out.append(g.to_string())
    path = tmp_path / "draws.pgn"
    path.write_text("\n".join(out))
    return path


def reference_book(program: str, pgn: Path, max_ply: int, tmp_path: Path) -> list[tuple[int, int, int, int]]:
    out = tmp_path / "reference.bin"
    subprocess.run([program, "make-book", "-pgn", str(pgn), "-bin", str(out), "-min-game", "1",
                    "-max-ply", str(max_ply)], cwd=tmp_path, check=True, capture_output=True)
    return read_rows(out)


def by_key_and_weight(rows):
    """Rows grouped as the format orders them, equal weights unordered."""
    groups: dict[tuple[int, int], set[int]] = {}
    for key, move, weight, _ in rows:
        groups.setdefault((key, weight), set()).add(move)
    return [(k, w, frozenset(groups[(k, w)])) for k, w in dict.fromkeys((r[0], r[2]) for r in rows)]


@pytest.mark.parametrize("source,games,max_ply", [
    (CAPABLANCA, 597, 20),
    (CAPABLANCA, 300, 60),
    (LONDON, 251, 30),
])
def test_draws_build_the_reference_book(source, games, max_ply, polyglot_program, tmp_path):
    pgn = draws_only(source, tmp_path, games)
    expected = reference_book(polyglot_program, pgn, max_ply, tmp_path)
    b = PolyglotBuilder(max_ply=max_ply)
    assert b.add_pgn(pgn) == games
    ours = rows_of(b.entries())
    assert sorted(ours) == sorted(expected)
    assert by_key_and_weight(ours) == by_key_and_weight(expected)
    out = tmp_path / "ours.bin"
    b.write(out)
    assert by_key_and_weight(read_rows(out)) == by_key_and_weight(expected)


@pytest.mark.parametrize("source,max_ply", [(CAPABLANCA, 40), (LONDON, 40)])
def test_every_scored_reference_move_is_in_our_book(source, max_ply, polyglot_program, tmp_path):
    expected = reference_book(polyglot_program, source, max_ply, tmp_path)
    b = PolyglotBuilder(max_ply=max_ply)
    b.add_pgn(source)
    ours = {(r.key, r.bits) for r in b.entries()}
    assert expected and {(k, m) for k, m, _, _ in expected} <= ours


# ---- Reference counts and memory ----

def test_books_do_not_leak(tmp_path):
    from test_memory import resident_bytes

    data = pack((START_KEY, bits("e2e4"), 3, 0), (START_KEY, COLLIDING, 1, 0), (START_KEY, bits("d2d4"), 1, 0))
    path = tmp_path / "book.bin"
    path.write_bytes(data)
    text = E4_E4_D4 + "[Event \"bad\"]\n\n1. e5 *\n"
    raw = PolyglotRaw(START_KEY, bits("e2e4"), 2)
    refs = (sys.getrefcount(START), sys.getrefcount(raw), sys.getrefcount(path))

    def round_of_work():
        book = PolyglotBook.from_bytes(data)
        mapped = PolyglotBook(path)
        for b in (book, mapped):
            b.entries(START)
            b.best(START)
            b.pick(START, 5)
            b.raw_entries(START_KEY)
            b.get(1)
            list(b)
        for bad in (lambda: PolyglotBook.from_bytes(b"x"), lambda: PolyglotBook(tmp_path / "missing"),
                    lambda: book.entries("x"), lambda: PolyglotEntry(1, Move("e7", "e8", "k"))):
            try:
                bad()
            except (OSError, TypeError, ValueError):
                pass
        hash(raw), repr(raw), raw.decode(START), pickle.loads(pickle.dumps(raw))
        entry = raw.decode(START)
        hash(entry), repr(entry), pickle.loads(pickle.dumps(entry))
        builder = PolyglotBuilder(max_ply=4)
        builder.add_pgn_string(text)
        builder.add_game(game_of("e2e4", "e7e5"))
        builder.entries()
        builder.write(tmp_path / "built.bin")
        PolyglotBook.write(tmp_path / "written.bin", [entry, entry])

    for _ in range(300):
        round_of_work()
    warm = resident_bytes()
    for _ in range(3000):
        round_of_work()
    assert resident_bytes() - warm < 2 * 1024 * 1024
    assert (sys.getrefcount(START), sys.getrefcount(raw), sys.getrefcount(path)) == refs
