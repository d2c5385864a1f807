"""Coverage-guided fuzzing of the Python API's text and bytes entry points with atheris,
against a sanitizer build of the extension (`make fuzz-python`).

Each input picks an entry point and feeds it text; the entry point must either give a
value that passes its round-trip check or raise the library's own error for that input.
Anything else (another exception, a failed check, a sanitizer report) stops the run.
"""

import os
import sys
import tempfile

import atheris

with atheris.instrument_imports():
    import varo
    from varo import CHESS960, ByColour, FileSet, Game, Move, Position, SquareSet, Variant
    from varo.pgn import pgn_count, pgn_read, pgn_read_string
    from varo.polyglot import POLYGLOT_ENTRY_SIZE, PolyglotBook
    from varo.uci.protocol import uci_parse

POSITIONS = [Position.from_fen(f) for f in (
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "1n2k3/P1P5/8/8/8/8/5p1p/4K1N1 w - - 0 1",
    "4k3/8/8/2N1N3/8/2N1N3/8/4K3 w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1",
)]
SCRATCH = os.path.join(tempfile.mkdtemp(prefix="varo-fuzz-"), "input.pgn")


def fen(text: str) -> None:
    try:
        p = Position.from_fen(text)
    except varo.FenError:
        return
    assert Position.from_fen(p.fen) == p
    for variant in (None, CHESS960):
        try:
            g = Game.from_fen(text, variant=variant)
        except varo.PositionError:
            assert variant is None
            continue
        assert g.position == p


def move_text(text: str, pick: int) -> None:
    pos = POSITIONS[pick % len(POSITIONS)]
    variant = CHESS960 if pick // len(POSITIONS) % 2 else None
    try:
        legal = pos.legal_moves(variant=variant)
    except varo.PositionError:  # the rules refuse the position (Chess960 castling rights)
        legal = []
    for read in (pos.parse_san, pos.parse_uci):
        try:
            m = read(text, variant=variant)
        except (varo.MoveParseError, varo.PositionError):
            continue
        assert m in legal
        assert pos.parse_san(pos.san(m, variant=variant), variant=variant) == m
    try:
        m = Move.from_uci(text)
    except varo.ParseError:
        return
    assert Move.from_uci(m.uci()) == m


def board_values(text: str) -> None:
    for make, check in ((lambda t: SquareSet([t]), lambda v: v.squares == [text.lower()]),
                        (lambda t: FileSet([t]), lambda v: list(v) == [text.lower()]),
                        (lambda t: ByColour("w", "b").of(t), lambda v: v == text[0].lower()),
                        (Variant.named, lambda v: v.name == text)):
        try:
            value = make(text)
        except varo.ParseError as e:
            assert str(e).startswith("not a ")
            continue
        assert check(value), (text, value)


def pgn_text(text: str) -> None:
    games = list(pgn_read_string(text, skip_errors=True))
    for g in games:
        written = g.to_string()
        again = list(pgn_read_string(written))
        assert len(again) == 1 and again[0].to_string() == written, written
    reader = pgn_read_string(text)
    count = 0
    while True:
        try:
            next(reader)
            count += 1
        except StopIteration:
            break
        except ValueError as e:
            assert str(e).startswith("line "), str(e)
    assert count == len(games)


def pgn_bytes(data: bytes) -> None:
    with open(SCRATCH, "wb") as f:
        f.write(data)
    games = list(pgn_read(SCRATCH, skip_errors=True))
    assert pgn_count(SCRATCH) == len(games)


def book_bytes(data: bytes) -> None:
    try:
        book = PolyglotBook.from_bytes(data)
    except OSError as e:
        assert len(data) % POLYGLOT_ENTRY_SIZE and str(e) == "a book is a whole number of 16-byte entries", e
        return
    rows = list(book)
    assert len(rows) == len(book) == len(data) // POLYGLOT_ENTRY_SIZE
    assert book.get(len(book)) is None
    for i, row in enumerate(rows):
        assert book.get(i) == row
        assert all(r.key == row.key for r in book.raw_entries(row.key))
    for pos in POSITIONS[:5]:
        entries = book.entries(pos)
        legal = pos.legal_moves()
        assert all(e.move in legal for e in entries)
        best = book.best(pos)
        assert (best is None) == (not entries)
        if entries:
            assert best in entries and best.weight == max(e.weight for e in entries)
            assert book.pick(pos, len(data)) in entries


def uci_line(text: str) -> None:
    message = uci_parse(text)
    assert message.line == text
    assert uci_parse(message.line).kind == message.kind
    option = message.option
    if message.kind == "option":
        assert option is not None
        for value in ([option.default] if option.default is not None else []) + option.vars:
            try:
                written = option.value_text(value)
            except ValueError:  # a default the declared bounds refuse
                continue
            assert written is None or isinstance(written, str)
    info = message.info
    if info is not None:
        assert all(isinstance(m, Move) for m in info.pv)


def test_one_input(data: bytes) -> None:
    fdp = atheris.FuzzedDataProvider(data)
    choice = fdp.ConsumeIntInRange(0, 7)
    if choice == 0:
        fen(fdp.ConsumeUnicodeNoSurrogates(100))
    elif choice == 1:
        move_text(fdp.ConsumeUnicodeNoSurrogates(12), fdp.ConsumeIntInRange(0, 255))
    elif choice == 2:
        board_values(fdp.ConsumeUnicode(10))
    elif choice == 3:
        pgn_text(fdp.ConsumeUnicodeNoSurrogates(4000))
    elif choice == 4:
        pgn_bytes(fdp.ConsumeBytes(4000))
    elif choice == 6:
        book_bytes(fdp.ConsumeBytes(1024))
    elif choice == 7:
        uci_line(fdp.ConsumeUnicode(200))  # lone surrogates pass through to the raw line
    else:
        # Text with lone surrogates, which cannot be UTF-8: refused, never a crash.
        text = fdp.ConsumeUnicode(40)
        for call in (Position.from_fen, Move.from_uci, POSITIONS[1].parse_san, pgn_read_string, uci_parse):
            try:
                list(call(text)) if call is pgn_read_string else call(text)
            except ValueError:
                pass


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
