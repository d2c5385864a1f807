"""Opening names: the embedded catalogue, its index by Polyglot key, and Game.opening()."""

import copy
import os
import pickle
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import varo
from varo import CHESS960, Game, Position
from siphash import as_py_hash, siphash13
from varo.openings import Opening, openings_count, openings_lookup

CATALOGUE = Path(__file__).resolve().parents[1] / "src" / "openings" / "data"
VOLUMES = ["a", "b", "c", "d", "e"]
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def after(sans: str, start: str = START) -> Position:
    """The position after the SAN moves of `sans` (move numbers allowed)."""
    pos = Position.from_fen(start)
    for token in sans.split():
        if not token[0].isdigit():
            pos = pos.play(pos.parse_san(token))
    return pos


def named(pos: Position) -> str | None:
    found = openings_lookup(pos)
    return None if found is None else str(found)


@pytest.fixture(scope="module")
def catalogue_rows():
    """Every row of the catalogue as the build embeds it: (where, eco, name, moves)."""
    rows = []
    for volume in VOLUMES:
        lines = (CATALOGUE / f"{volume}.tsv").read_text(encoding="utf-8").split("\n")
        assert lines[0] == "eco\tname\tpgn" and lines[-1] == ""
        for number, line in enumerate(lines[1:-1], start=2):
            fields = line.split("\t")
            # A line without three fields names nothing; the replay check reports it.
            eco, name, moves = (fields + [None, None])[:3]
            rows.append((f"{volume}.tsv:{number}", eco, name, moves))
    return rows


@pytest.fixture(scope="module")
def replayed(catalogue_rows):
    """Each row replayed move by move from the start: (row, final position or the error)."""
    out = []
    for row in catalogue_rows:
        try:
            out.append((row, after(row[3]) if row[3] is not None else "fewer than three fields"))
        except varo.Error as e:
            out.append((row, e))
    return out


# ---- The catalogue as a whole ----

def test_every_catalogue_row_replays(replayed):
    unreadable = [(row[0], row[3], str(err)) for row, err in replayed if not isinstance(err, Position)]
    assert unreadable == []


def test_every_row_replays_to_the_position_pgn_extract_reaches(catalogue_rows, replayed, pgn_extract, tmp_path):
    # Each row as a game of its own, named by where it stands; pgn-extract writes the final
    # FEN of each game it can play through and reports the others.
    games = [f'[Event "{where}"]\n\n{moves} *\n' for where, _, _, moves in catalogue_rows if moves is not None]
    (tmp_path / "rows.pgn").write_text("\n".join(games), encoding="utf-8")
    out = subprocess.run([pgn_extract, "-s", "-F", "-w10000", str(tmp_path / "rows.pgn")],
                         capture_output=True, text=True, check=True).stdout
    theirs = dict(re.findall(r'\[Event "([^"]+)"\][^{]*\{ "([^"]+)" \}', out))
    ours = {row[0]: pos.fen for row, pos in replayed if isinstance(pos, Position)}
    assert len(theirs) == len(games)
    assert {w: f for w, f in ours.items() if theirs.get(w) != f} == {}


def test_every_row_codes_a_volume_in_its_own_file(catalogue_rows):
    wrong = [(where, eco) for where, eco, _, _ in catalogue_rows
             if len(eco) != 3 or eco[0] != where[0].upper() or not eco[1:].isdigit()]
    assert wrong == []


def test_index_names_each_position_after_the_first_row_reaching_it(replayed):
    first = {}
    replayed = [(row, pos) for row, pos in replayed if isinstance(pos, Position)]
    for (where, eco, name, _), pos in replayed:
        first.setdefault(pos.polyglot_key, f"{eco} {name}")
    assert openings_count() == len(first)
    mismatched = [(row[0], named(pos), first[pos.polyglot_key])
                  for row, pos in replayed if named(pos) != first[pos.polyglot_key]]
    assert mismatched == []


def test_count_is_stable_and_bounded_by_the_rows(catalogue_rows):
    counts = {openings_count() for _ in range(3)}
    assert len(counts) == 1
    assert 0 < counts.pop() <= len(catalogue_rows)


# ---- Lookups ----

@pytest.mark.parametrize("moves,expected", [
    ("", None),
    ("1. e4", "B00 King's Pawn Game"),
    ("1. e4 e5", "C20 King's Pawn Game"),
    ("1. Nh3", "A00 Amar Opening"),
    ("1. Nh3 d5 2. g3 e5 3. f4", "A00 Amar Opening: Paris Gambit"),
    ("1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6", "B90 Sicilian Defense: Najdorf Variation"),
    ("1. d4 Nf6 2. c4 e6 3. g3", "E00 Catalan Opening"),
    # Named lines end where the catalogue stops: one move further is unnamed.
    ("1. Nh3 d5 2. g3 e5 3. f4 a6", None),
    ("1. a3 a6 2. h3 h6", None),
], ids=lambda x: x or "start")
def test_lookup_of_catalogue_lines(moves, expected):
    assert named(after(moves)) == expected


@pytest.mark.parametrize("transposed,line,expected", [
    # The game's move order is not the catalogue's, the position is.
    ("1. c4 e6 2. g3 Nf6 3. d4", "1. d4 Nf6 2. c4 e6 3. g3", "E00 Catalan Opening"),
    ("1. g3 d5 2. Nf3", "1. Nf3 d5 2. g3", "A07 King's Indian Attack"),
    # Ends on a double step the catalogue line does not have: the FEN shows an en-passant
    # square, but no pawn can take, so the key is the same.
    ("1. Nf3 e5 2. e4", "1. e4 e5 2. Nf3", "C40 King's Knight Opening"),
])
def test_transposed_move_orders_find_the_name(transposed, line, expected):
    by_transposition, by_line = after(transposed), after(line)
    assert by_transposition.polyglot_key == by_line.polyglot_key
    assert named(by_transposition) == named(by_line) == expected


E4_PLACEMENT = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR"


@pytest.mark.parametrize("fen,expected", [
    (f"{E4_PLACEMENT} b KQkq - 0 1", "B00 King's Pawn Game"),
    (f"{E4_PLACEMENT} b KQkq e3 0 1", "B00 King's Pawn Game"),    # no pawn can take: no key entry
    (f"{E4_PLACEMENT} b KQkq - 37 90", "B00 King's Pawn Game"),   # the clocks play no part
    (f"{E4_PLACEMENT} b KQkq -", "B00 King's Pawn Game"),         # nor whether they are known
    (f"{E4_PLACEMENT} w KQkq - 0 1", None),                       # the other side to move
    (f"{E4_PLACEMENT} b Kkq - 0 1", None),                        # one castling right less
    (f"{E4_PLACEMENT} b - - 0 1", None),
])
def test_lookup_distinguishes_what_the_key_holds(fen, expected):
    assert named(Position.from_fen(fen)) == expected


def test_side_to_move_is_looked_up_on_its_own():
    # After 1. e4 e5 2. Nf3 Nf6 3. Ng1 Ng8 the board is the one after 1. e4 e5 (C20) with
    # White to move; the same board with Black to move is not a catalogue position.
    back = after("1. e4 e5 2. Nf3 Nf6 3. Ng1 Ng8")
    assert named(back) == "C20 King's Pawn Game"
    other_side = Position.from_fen(back.fen.replace(" w ", " b "))
    assert other_side.polyglot_key != back.polyglot_key
    assert named(other_side) is None


def test_lookup_ignores_the_variant_of_the_position():
    # The Chess960 start number 518 is the classic array.
    g = Game(variant=CHESS960, seed=518)
    g.play_san("e4")
    assert named(g.position) == "B00 King's Pawn Game"
    assert str(g.opening()) == "B00 King's Pawn Game"


@pytest.mark.parametrize("arg", [START, None, 0, Game(), varo.Move("e2", "e4")], ids=repr)
def test_lookup_takes_only_a_position(arg):
    with pytest.raises(TypeError, match="position"):
        openings_lookup(arg)


def test_lookup_by_keyword_and_argument_errors():
    assert str(openings_lookup(position=after("1. e4"))) == "B00 King's Pawn Game"
    with pytest.raises(TypeError):
        openings_lookup()
    with pytest.raises(TypeError):
        openings_count(1)


# ---- The Opening class ----

def test_opening_fields_and_text_forms():
    o = openings_lookup(after("1. e4"))
    assert (o.eco, o.name) == ("B00", "King's Pawn Game")
    assert str(o) == "B00 King's Pawn Game"
    assert repr(o) == "<Opening B00 King's Pawn Game>"
    assert type(o) is Opening and Opening.__module__ == "varo.openings"
    assert Opening.__qualname__ == "Opening" and varo._varo.Opening is Opening
    assert Opening.__doc__ == "An ECO code and the name that goes with it."


def test_opening_is_read_only_and_has_no_constructor():
    o = openings_lookup(after("1. e4"))
    with pytest.raises(TypeError):
        Opening()
    with pytest.raises(TypeError):
        object.__new__(Opening)
    for attr in ("eco", "name"):
        with pytest.raises(AttributeError):
            setattr(o, attr, "X")
    with pytest.raises(TypeError):
        class Sub(Opening):  # noqa: F841
            pass


@pytest.mark.parametrize("a,b,equal", [
    ("1. e4", "1. e4", True),
    ("1. e4 e6", "1. e4 e6 2. d4 d5", True),           # two rows share code and name
    ("1. e4", "1. e4 e5", False),                      # same name, other code
    ("1. e4", "1. Nh3", False),
])
def test_equality_compares_code_and_name(a, b, equal):
    oa, ob = openings_lookup(after(a)), openings_lookup(after(b))
    if ob is None:
        pytest.fail(f"{b} is not named")
    assert (oa == ob) is equal and (oa != ob) is not equal
    if equal:
        assert hash(oa) == hash(ob)
        assert len({oa, ob}) == 1


def test_comparison_with_other_types():
    o = openings_lookup(after("1. e4"))
    assert o != "B00 King's Pawn Game" and not (o == "B00 King's Pawn Game")
    assert o.__eq__(str(o)) is NotImplemented
    for compare in (lambda: o < o, lambda: o <= o, lambda: o > o, lambda: o >= o):
        with pytest.raises(TypeError):
            compare()


def test_hash_is_siphash13_of_code_and_name():
    pos = Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
    for san in ["e4", "Nh3", "c4", "d4"]:
        o = openings_lookup(pos.play(pos.parse_san(san)))
        assert hash(o) == as_py_hash(siphash13(o.eco.encode() + b"\xff" + o.name.encode() + b"\xff"))


def test_copies_are_the_object_and_pickling_is_refused():
    o = openings_lookup(after("1. e4"))
    assert copy.copy(o) is o and copy.deepcopy(o) is o
    assert copy.deepcopy([o, o])[0] is o
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(o, protocol)


# ---- Game.opening() ----

@pytest.mark.parametrize("moves,expected", [
    ("", None),
    ("1. e4", "B00 King's Pawn Game"),
    # Leaves the catalogue after move 5: the last named position is the Najdorf.
    ("1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 6. a3 h6 7. h3 a5",
     "B90 Sicilian Defense: Najdorf Variation"),
    # Back to a named position after unnamed ones: the last named one counts, not the deepest line.
    ("1. e4 e5 2. Nf3 Nf6 3. Ng1 Ng8", "C20 King's Pawn Game"),
    ("1. a3 a6 2. h3 h6", "A00 Anderssen's Opening"),
])
def test_game_opening_is_the_last_named_position(moves, expected):
    g = Game()
    for token in moves.split():
        if not token[0].isdigit():
            g.play_san(token)
    found = g.opening()
    assert (None if found is None else str(found)) == expected


def test_game_opening_follows_undo_and_ignores_unnamed_starts():
    g = Game()
    for san in ["e4", "e5", "h3"]:
        g.play_san(san)
    assert str(g.opening()) == "C20 King's Pawn Game"
    g.undo()
    g.undo()
    assert str(g.opening()) == "B00 King's Pawn Game"
    g.undo()
    assert g.opening() is None
    off_book = Game.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")
    off_book.play("e2e4")
    assert off_book.opening() is None


def test_lookups_do_not_leak_references():
    pos, bare = after("1. e4"), Position.from_fen(START)
    g = Game()
    g.play_san("e4")
    refs = (sys.getrefcount(pos), sys.getrefcount(bare), sys.getrefcount(g))
    for _ in range(20000):
        openings_lookup(pos)
        openings_lookup(bare)
        g.opening()
        try:
            openings_lookup("x")
        except TypeError:
            pass
    assert (sys.getrefcount(pos), sys.getrefcount(bare), sys.getrefcount(g)) == refs


# ---- The embedded catalogue and its one-time build ----

def test_catalogue_ships_inside_the_extension_only():
    package = Path(varo.__file__).parent
    assert list(package.rglob("*.tsv")) == []


def test_concurrent_first_lookups_share_one_build(tmp_path):
    # A fresh interpreter, away from the source tree, where eight threads ask at once.
    script = textwrap.dedent("""
        import threading
        from varo import Position
        from varo.openings import openings_count, openings_lookup
        pos = Position.from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")
        barrier = threading.Barrier(8)
        answers = []
        def ask():
            barrier.wait()
            answers.append((str(openings_lookup(pos)), openings_count()))
        threads = [threading.Thread(target=ask) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(len(answers), len(set(answers)), answers[0][1], answers[0][0])
    """)
    out = subprocess.run([sys.executable, "-X", "dev", "-c", script], cwd=tmp_path, check=True,
                         capture_output=True, text=True)
    assert out.stdout.split(maxsplit=3) == ["8", "1", str(openings_count()), "B00 King's Pawn Game\n"]


def test_registered_after_the_pgn_family():
    names = [n for n in vars(varo._varo) if not n.startswith("__")]
    order = ["PgnReader", "pgn_count", "Opening", "openings_lookup", "openings_count"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
