"""PGN: reading game trees and errors, the Python game and node classes, and writing."""

import os
import pickle
import random
import signal
import re
import subprocess
import threading

import pytest

import varo
from varo import CHESS960, CLASSIC, Game, Move, Position
from varo.pgn import PgnError, PgnGame, PgnReader, pgn_count, pgn_read, pgn_read_string

from conftest import DATA

COLLECTIONS = sorted((DATA / "pgn").glob("*.pgn"))


def one(text: str) -> PgnGame:
    games = list(pgn_read_string(text))
    assert len(games) == 1
    return games[0]


def sans(line) -> list[str]:
    return [node.san for node in line]


def read_error(text: str) -> str:
    reader = pgn_read_string(text)
    with pytest.raises(PgnError) as info:
        next(reader)
    error = info.value
    assert str(error).startswith(f"line {error.line}, column {error.column}: ")
    return str(error)


# ---- Reading ----

def test_empty_input():
    assert list(pgn_read_string("")) == []
    assert list(pgn_read_string("  \n\n\t\n")) == []


def test_movetext_without_tags():
    g = one("1. e4 e5 *")
    assert g.headers == {} and sans(g.mainline()) == ["e4", "e5"]
    assert g.start_position == Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")


@pytest.mark.parametrize("text", [
    '[White "a"] [Black "b"]\n\n*',
    '[White "a"]\n[Black "b"]   \n\n*',
    '[White "a"]   [Black "b"]\n\n*',
])
def test_tag_layouts(text):
    assert one(text).headers == {"White": "a", "Black": "b"}


def test_escaped_tag_value():
    assert one('[Event "a \\"quoted\\" word"]\n\n*').headers["Event"] == 'a "quoted" word'


@pytest.mark.parametrize("text", ["1.e4 e5 2.Nf3 *", "1. e4 1... e5 2. Nf3 *", "1.e4 1...e5 2.Nf3 *"])
def test_move_numbers(text):
    assert sans(one(text).mainline()) == ["e4", "e5", "Nf3"]


def test_glyphs_and_suffixes():
    g = one("1. e4 ! $14 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. exd5 Nxd5 6. Nxf7+!? *")
    nodes = g.mainline()
    assert nodes[0].nags == [1, 14]
    assert nodes[-1].san == "Nxf7+" and nodes[-1].nags == [5]
    assert one("1. e4 $0 $65535 *").mainline()[0].nags == [0, 65535]


def test_comments_and_variations():
    g = one("{opening} 1. e4 {a  first\n   comment} {second} (1. d4 {c} d5) (1. c4) e5 *")
    assert g.comment == "opening"
    e4 = g.mainline()[0]
    assert e4.comment_after == "a first comment second"
    assert [sans(v) for v in e4.variations] == [["d4", "d5"], ["c4"]]
    assert e4.variations[0][0].comment_after == "c"
    g = one("1. e4 ( {why} 1. d4 ) *")
    assert g.mainline()[0].variations[0][0].comment_before == "why"
    assert one("1. e4 () *").mainline()[0].variations == [[]]


@pytest.mark.parametrize("text, game_comment, after_e4", [
    ("{a} {} 1. e4 *", "a", ""),
    ("{a} {   } 1. e4 *", "a", ""),
    ("{} {a} 1. e4 *", "a", ""),
    ("1. e4 {a} {} *", "", "a"),
    ("1. e4 {a}\n;\n*", "", "a"),
    ("1. e4 ;\n{a} *", "", "a"),
    ("1. e4 {a} {b} *", "", "a b"),
])
def test_empty_comments_joining_others_add_no_space(text, game_comment, after_e4):
    g = one(text)
    assert (g.comment, g.mainline()[0].comment_after) == (game_comment, after_e4)
    again = one(g.to_string())
    assert (again.comment, again.mainline()[0].comment_after) == (game_comment, after_e4)


def test_result_token_wins_over_the_tag():
    assert one('[Result "0-1"]\n\n1. e4 e5 1-0').result == "1-0"
    assert one('[Result "0-1"]\n\n1. e4 e5').result == "0-1"


def test_variant_and_fen_tags():
    g = one('[Variant "Fischer Random"]\n[FEN "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"]\n\n1. g4 *')
    assert g.variant == CHESS960 and g.game().variant == CHESS960
    g = one('[FEN "4k3/8/8/8/8/8/8/4K2R b K - 3 12"]\n\n12... Kd7 13. O-O *')
    assert g.game().position.fen == "8/3k4/8/8/8/8/8/5RK1 b - - 5 13"


ITALIAN = "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. d3 Nf6 "
QUEENS = "1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 "


@pytest.mark.parametrize("zeros,letters", [
    (ITALIAN + "5. 0-0 *", ITALIAN + "5. O-O *"),
    (ITALIAN + "5.0-0 0-0 *", ITALIAN + "5. O-O O-O *"),
    (ITALIAN + "5. 0-0!? *", ITALIAN + "5. O-O!? *"),
    (ITALIAN + "5. O-O 5...0-0# *", ITALIAN + "5. O-O O-O *"),
    (QUEENS + "5. 0-0-0 0-0-0+ *", QUEENS + "5. O-O-O O-O-O *"),
    (QUEENS + "5.0-0-0 ( 5. 0-0-0 ) *", QUEENS + "5. O-O-O *"),
])
def test_castling_written_with_zeros_is_castling(zeros, letters):
    g, want = one(zeros), one(letters)
    assert g.game().position == want.game().position
    assert g.mainline()[-1].san.startswith("0-0")
    assert g.mainline()[-1].nags == want.mainline()[-1].nags
    assert "O-O" in g.to_string() and "0-0" not in g.to_string()


@pytest.mark.parametrize("text,written", [
    ("1. e2-e4 e7-e5 2. Ng1-f3 *", "1. e4 e5 2. Nf3 *"),
    ("1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7+ 1-0", "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0"),
    ("1. e4 e5 2. Qh5# *", "1. e4 e5 2. Qh5 *"),
    ("1. e4 (1. d2-d4 d7-d5 2. c4 (2. Ng1-f3)) e5 *", "1. e4 (1. d4 d5 2. c4 (2. Nf3)) 1... e5 *"),
    (ITALIAN + "5. 0-0 0-0+ *", ITALIAN + "5. O-O O-O *"),
    ("1. e4 f5 2. exf5 g5 3. Qh5 *", "1. e4 f5 2. exf5 g5 3. Qh5# *"),
])
def test_export_writes_each_move_as_san_of_its_position(text, written):
    g = one(text)
    assert g.to_string() == written + "\n"
    assert one(written) == one(g.to_string())


def main_lines_written_by(pgn_extract: str, path) -> list[list[str]]:
    """Each game's main line as pgn-extract writes it: SAN with its own check marks."""
    out = subprocess.run([pgn_extract, "-s", "--nocomments", "--novars", "--nonags", "-w", "1000000", str(path)],
                         capture_output=True, check=True).stdout.decode("latin-1")
    lines = []
    for line in out.splitlines():
        if line and not line.startswith("["):
            lines.append([t for t in line.split() if not re.fullmatch(r"\d+\.+|1-0|0-1|1/2-1/2|\*", t)])
    return lines


@pytest.mark.parametrize("path", COLLECTIONS, ids=lambda p: p.name)
def test_export_san_agrees_with_pgn_extract(path, pgn_extract):
    ours = [sans(one(g.to_string()).mainline()) for g in pgn_read(path)]
    assert ours == main_lines_written_by(pgn_extract, path)


def test_export_keeps_moves_as_read_once_the_tags_no_longer_play_them():
    g = one("1. e2-e4 e7-e5 *")
    assert sans(g.mainline()) == ["e2-e4", "e7-e5"]
    g.set_header("FEN", "4k3/8/8/8/8/8/8/4K3 w - - 0 1")
    assert g.to_string().endswith("1. e2-e4 e7-e5 *\n")
    g.set_header("FEN", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
    assert g.to_string().endswith("1. e4 e5 *\n")


def test_chess960_game_without_a_fen_starts_from_the_classic_array():
    g = one('[Variant "Chess960"]\n\n1. e4 e5 2. Nf3 *')
    assert g.variant == CHESS960
    assert g.start_position == CHESS960.start_position(518)
    assert g.game().variant == CHESS960 and g.game().ply == 3


@pytest.mark.parametrize("text,written", [
    ("1. e4 ({a}) e5 *", "1. e4 ({a}) 1... e5 *"),
    ("1. e4 ( {a}  {b\nc} ) e5 *", "1. e4 ({a b c}) 1... e5 *"),
    ("1. e4 ({a}) ({b} 1. d4) e5 *", "1. e4 ({a}) ({b} 1. d4) 1... e5 *"),
    ("1. e4 e5 ( ; rest of line\n) *", "1. e4 e5 ({rest of line}) *"),
    ("1. e4 () e5 *", "1. e4 () 1... e5 *"),
])
def test_comment_in_a_variation_of_no_move_is_kept(text, written):
    g = one(text)
    assert g.to_string() == written + "\n"
    assert one(g.to_string()) == g


def test_games_differing_only_in_an_empty_variations_comment_differ():
    assert one("1. e4 ({a}) e5 *") != one("1. e4 () e5 *")
    assert one("1. e4 ({a}) e5 *") != one("1. e4 ({b}) e5 *")
    assert one("1. e4 ({a}) e5 *") == one("1. e4 ( {a} ) e5 *")


def test_many_tags_keep_the_first_place_and_the_last_value():
    names = [f"T{i}" for i in range(300)]
    text = "".join(f'[{n} "{i}"]\n' for i, n in enumerate(names)) + '[T5 "again"]\n[T250 "x"]\n\n*'
    g = one(text)
    assert list(g.headers) == names
    assert (g.headers["T5"], g.headers["T250"], g.headers["T299"]) == ("again", "x", "299")
    g.set_header("T299", "y")
    g.set_header("New", "z")
    assert list(g.headers) == names + ["New"] and g.headers["T299"] == "y"
    assert one(g.to_string()) == g


def test_setup_follows_the_tags_it_comes_from():
    g = one("1. e4 *")
    assert g.variant == CLASSIC
    g.set_header("Variant", "Chess960")
    assert g.variant == CHESS960 and g.game().variant == CHESS960
    g.set_header("FEN", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 7")
    assert g.start_position == Position.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 7")
    assert g.to_string().endswith("7. e4 *\n")
    g.set_header("Variant", "Atomic")
    with pytest.raises(PgnError) as info:
        g.variant
    assert (str(info.value), info.value.line, info.value.column) == ("unknown variant: Atomic", None, None)


def test_pgn_errors_are_library_errors_with_a_position():
    assert issubclass(PgnError, varo.Error) and issubclass(PgnError, ValueError)
    assert PgnError.__module__ == "varo.pgn"
    reader = pgn_read_string('[Event "a"]\n\n1. e4 e5\n2. Nf6 *')
    with pytest.raises(PgnError) as info:
        next(reader)
    assert (str(info.value), info.value.line, info.value.column) == ("line 4, column 4: no such legal move: Nf6", 4, 4)


@pytest.mark.parametrize("act,message", [
    (lambda g: setattr(g, "result", "draw"), 'not a result: "draw"'),
    (lambda g: g.set_header("Two words", "x"), 'a tag name holds only letters, digits and "_": "Two words" "x"'),
    (lambda g: (g.set_header("FEN", "8/8/8 w - - 0 1"), g.game()), "the FEN tag is unreadable: invalid placement field"),
])
def test_errors_without_a_place_are_pgn_errors_too(act, message):
    g = one("1. e4 *")
    with pytest.raises(PgnError) as info:
        act(g)
    assert (str(info.value), info.value.line, info.value.column) == (message, None, None)


@pytest.mark.parametrize("act,message", [
    (lambda g: g.set_header("A", "x\udcffy"), 'a tag value holds no lone surrogate: "A" "x\\u{dcff}y"'),
    (lambda g: g.set_header("A\ud800", "v"), 'a tag name is UTF-8 text: "A\\u{d800}" "v"'),
    (lambda g: setattr(g, "comment", "\ud800"), 'a comment holds no lone surrogate: "\\u{d800}"'),
    (lambda g: pgn_read_string("1. e4 {\ud800x} *"),
     'line 1, column 8: the input could not be read: a lone surrogate, "\\u{d800}"'),
    (lambda g: pgn_read_string('[A "b"]\n\n1. e4 {é\udfff} *'),
     'line 3, column 9: the input could not be read: a lone surrogate, "\\u{dfff}"'),
])
def test_lone_surrogates_are_refused_not_replaced(act, message):
    g = one('[A "kept"]\n\n{kept} 1. e4 *')
    with pytest.raises(PgnError) as info:
        act(g)
    assert str(info.value) == message
    assert (g.headers, g.comment) == ({"A": "kept"}, "kept")


def test_percent_lines_are_skipped_but_counted():
    assert read_error("% a note\n1. e4 Nf6 Zz3 e5\n\n") == "line 2, column 11: malformed movetext: Zz3"



LINE2 = "1. e4 e5 2. Zz4 *"


@pytest.mark.parametrize("text,message", [
    ('[Event "x]\n\n*', "line 1, column 1: unterminated tag value"),
    ("[Event x]\n\n*", "line 1, column 1: malformed tag pair"),
    ('[ "x"]\n\n*', "line 1, column 1: malformed tag pair"),
    ("1. e4 e5 2. Zz4 *", "line 1, column 13: malformed movetext: Zz4"),
    ("1. e4 e5 2. Nf6 *", "line 1, column 13: no such legal move: Nf6"),
    # Castling written with zeros is castling, here not yet legal.
    ("1. e4 0-0 *", "line 1, column 7: no such legal move: 0-0"),
    ("1. e4 10-0 *", "line 1, column 7: malformed movetext: 10-0"),
    ("1. e4 {never closed", "line 1, column 7: unterminated comment"),
    ("1. e4 (\n", "line 1, column 1: unterminated variation"),
    ("1. e4 e5\n2. Nf3 (2. Nc3\n", "line 2, column 1: unterminated variation"),
    ("1. e4 ) *", "line 1, column 7: no variation to close"),
    ("1. e4 $x *", "line 1, column 7: malformed movetext: x"),
    ("1. e4 $65536 *", "line 1, column 7: malformed movetext: 65536"),
    ("1. d4 d5 2. Nf3 Nf6 3. Nd2 *", "line 1, column 24: ambiguous move text: Nd2"),
    ('[Variant "Atomic"]\n\n*', "line 1, column 1: unknown variant: Atomic"),
    ('[FEN "8/8/8 w - - 0 1"]\n\n*', "line 1, column 1: the FEN tag is unreadable: invalid placement field"),
    # Columns count characters, not bytes, and CRLF line ends are not characters.
    ('[Event "é"]\r\n\r\n1. e4 Zz4 *', "line 3, column 7: malformed movetext: Zz4"),
    ('{é\U0001F600} 1. e4 Zz4 *', "line 1, column 12: malformed movetext: Zz4"),
    ("1. e4 e5 [Event \"x\"]\n", "line 1, column 10: malformed movetext: ["),
])
def test_errors_name_line_and_column(text, message):
    assert read_error(text) == message


def test_unterminated_comment_stops_at_the_next_game():
    text = '[Event "a"]\n\n1. e4 {lost\n\n[Event "b"]\n\n1. d4 *\n'
    reader = pgn_read_string(text)
    with pytest.raises(ValueError, match="line 3, column 7: unterminated comment"):
        next(reader)
    assert next(reader).headers == {"Event": "b"}
    assert list(reader) == []


TWO_GAMES = '[Event "bad"]\n\n1. e4 e5 2. Ke3 *\n\n[Event "good"]\n\n1. d4 d5 *\n'


def test_recovery_after_an_error():
    reader = pgn_read_string(TWO_GAMES)
    with pytest.raises(ValueError, match="no such legal move: Ke3"):
        next(reader)
    assert next(reader).headers == {"Event": "good"}
    with pytest.raises(StopIteration):
        next(reader)
    with pytest.raises(StopIteration):
        next(reader)
    assert [g.headers["Event"] for g in pgn_read_string(TWO_GAMES, skip_errors=True)] == ["good"]


def test_games_without_a_blank_line_are_lost_together_after_an_error():
    text = '[Event "bad"]\n\n1. e4 e5 2. Ke3 *\n[Event "lost"]\n\n1. d4 *\n'
    assert list(pgn_read_string(text, skip_errors=True)) == []


def test_tags_without_movetext_are_a_game_of_their_own():
    games = list(pgn_read_string('[Event "a"]\n\n[Event "b"]\n\n1. e4 *\n'))
    assert [(g.headers["Event"], len(g.mainline())) for g in games] == [("a", 0), ("b", 1)]


@pytest.mark.parametrize("tail", ["{trailing comment}\n", "\x1a", "\n\n\n"])
def test_no_phantom_game_after_the_last(tail):
    assert len(list(pgn_read_string("1. e4 e5 1-0\n" + tail))) == 1


def test_byte_order_mark_is_skipped(tmp_path):
    path = tmp_path / "bom.pgn"
    path.write_bytes(b"\xef\xbb\xbf" + b'[Event "x"]\n\n1. e4 *\n')
    assert [g.headers for g in pgn_read(path)] == [{"Event": "x"}]
    assert len(list(pgn_read_string("\ufeff1. e4 *"))) == 1


def test_latin1_files_read_in_full(tmp_path):
    path = tmp_path / "latin1.pgn"
    path.write_bytes('[White "Capablanca, José"]\n\n1. e4 *\n\n[White "Réti"]\n\n1. d4 *\n'.encode("latin-1"))
    assert [g.headers["White"] for g in pgn_read(path)] == ["Capablanca, José", "Réti"]


# ---- Files and the reader object ----

def test_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        pgn_read(tmp_path / "missing.pgn")
    with pytest.raises(IsADirectoryError):
        pgn_read(tmp_path)
    with pytest.raises(IsADirectoryError):
        pgn_read(str(tmp_path), skip_errors=True)
    with pytest.raises(FileNotFoundError):
        pgn_count(tmp_path / "missing.pgn")
    with pytest.raises(TypeError, match="path"):
        pgn_read(3)
    with pytest.raises(TypeError, match="skip_errors"):
        pgn_read_string("", skip_errors=1)
    with pytest.raises(TypeError, match="text"):
        pgn_read_string(b"1. e4")


@pytest.mark.parametrize("path", COLLECTIONS, ids=lambda p: p.name)
def test_real_collections_round_trip(path):
    games = list(pgn_read(path))
    assert len(games) == pgn_count(path) == pgn_count(str(path).encode())
    for g in games:
        played = g.game()
        assert played.ply == len(g.mainline())
        text = g.to_string()
        again = one(text)
        assert again.to_string() == text
        assert [n.move for n in again.mainline()] == [n.move for n in g.mainline()]
        assert again.result == g.result


def test_reader_is_shared_safely_between_threads():
    text = "".join(f'[Round "{i}"]\n\n1. e4 e5 *\n\n' for i in range(300))
    reader = pgn_read_string(text)
    seen, lock = [], threading.Lock()

    def drain():
        for g in reader:
            with lock:
                seen.append(g.headers["Round"])

    threads = [threading.Thread(target=drain) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(seen, key=int) == [str(i) for i in range(300)]


@pytest.mark.skipif(not hasattr(signal, "setitimer") or not os.path.isdir("/dev/fd"),
                    reason="needs interval timers and /dev/fd")
def test_reader_reentered_from_a_signal_handler_is_refused():
    # The reader waits on an empty pipe, checking for signals before each read; a handler
    # that runs there and asks the same reader for a game is refused, and the read goes on.
    r, w = os.pipe()
    reader = pgn_read(f"/dev/fd/{r}")
    os.close(r)
    waiting, answers = False, []

    def handler(signum, frame):
        nonlocal w
        if not waiting:  # not yet inside the read: try again at the next tick
            return
        signal.setitimer(signal.ITIMER_REAL, 0)
        os.write(w, b"1. e4 e5 *\n")
        os.close(w)
        w = -1
        try:
            next(reader)
        except RuntimeError as e:
            answers.append(str(e))
        else:
            answers.append("a game")

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
        waiting = True
        game = next(reader)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        if w >= 0:
            os.close(w)
    assert answers == ["the object is in use and cannot be changed now"]
    assert sans(game.mainline()) == ["e4", "e5"]
    assert list(reader) == []


def test_reader_object():
    reader = pgn_read_string("*")
    assert iter(reader) is reader and repr(reader) == "<PgnReader>"
    with pytest.raises(TypeError):
        PgnReader()


def test_count_matches_skip_errors(tmp_path):
    path = tmp_path / "mixed.pgn"
    path.write_text(TWO_GAMES * 3)
    assert pgn_count(path) == len(list(pgn_read(path, skip_errors=True))) == 3
    empty = tmp_path / "empty.pgn"
    empty.write_text("")
    assert pgn_count(empty) == 0


def test_garbage_never_crashes_or_hangs():
    rng = random.Random(5)
    real = (COLLECTIONS[0].read_bytes())[:20000].decode("latin-1")
    alphabet = "[]{}()\"\\$;%.*-/10 \n\rNBRQKabcdefgh12345678xO=+#!?é\x00\x1a"
    for _ in range(300):
        if rng.random() < 0.5:
            text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(200)))
        else:
            cut = list(real[: rng.randrange(len(real))])
            for _ in range(rng.randrange(20)):
                cut[rng.randrange(len(cut) or 1) if cut else 0:0] = rng.choice(alphabet)
            text = "".join(cut)
        reader = pgn_read_string(text)
        for _ in range(1000):
            try:
                next(reader)
            except StopIteration:
                break
            except ValueError as e:
                assert str(e).startswith("line ")
        else:
            pytest.fail("the reader did not reach the end")


# ---- PgnGame and PgnNode ----

def test_empty_pgn_game():
    g = PgnGame()
    assert (g.headers, g.comment, g.result, g.mainline()) == ({}, "", "*", [])
    assert repr(g) == "<PgnGame ? ply 0 *>" and g.to_string() == "*\n" and str(g) == "*\n"
    assert g == PgnGame() and (g == 1) is False
    with pytest.raises(TypeError):
        g < PgnGame()
    with pytest.raises(TypeError):
        hash(g)


def test_result_and_comment_setters():
    g = PgnGame()
    g.result = "1/2-1/2"
    assert g.result == "1/2-1/2"
    with pytest.raises(ValueError) as info:
        g.result = "draw"
    assert str(info.value) == 'not a result: "draw"'
    with pytest.raises(TypeError, match="marker"):
        g.result = 1
    g.comment = "  kept  as is "
    assert g.comment == "  kept  as is "
    with pytest.raises(TypeError, match="text"):
        g.comment = None


def test_headers():
    g = PgnGame()
    g.set_header("White", "a")
    g.set_header("Black", "b")
    g.set_header("White", "c")
    assert list(g.headers.items()) == [("White", "c"), ("Black", "b")]
    g.headers["White"] = "changed"
    assert g.headers["White"] == "c"
    for name, value in [("", "x"), ("Two words", "x"), ('Q"', "x"), ("A]", "x"), ("Event", "line\nbreak")]:
        with pytest.raises(ValueError):
            g.set_header(name, value)
    with pytest.raises(TypeError, match="value"):
        g.set_header("Event", 1)


def test_tag_order_matters_for_equality():
    a = one('[White "a"]\n[Black "b"]\n\n*')
    b = one('[Black "b"]\n[White "a"]\n\n*')
    assert a != b


def test_from_game():
    g = Game()
    for m in ["e2e4", "e7e5"]:
        g.play(m)
    text = PgnGame.from_game(g).to_string()
    assert text.splitlines()[:8] == ['[Event "?"]', '[Site "?"]', '[Date "????.??.??"]', '[Round "?"]',
                                     '[White "?"]', '[Black "?"]', '[Result "*"]', ""]
    assert text.endswith("1. e4 e5 *\n")
    assert g.to_pgn() == PgnGame.from_game(g)
    with pytest.raises(TypeError, match="game"):
        PgnGame.from_game("e4")


@pytest.mark.parametrize("moves,result", [
    (["f2f3", "e7e5", "g2g4", "d8h4"], "0-1"),
    (["g1f3", "g8f6", "f3g1", "f6g8"] * 4, "1/2-1/2"),
    (["e2e4"], "*"),
])
def test_from_game_results(moves, result):
    g = Game()
    for m in moves:
        g.play(m)
    assert g.to_pgn().result == result


@pytest.mark.parametrize("seed", [0, 7, 518])
def test_from_game_chess960_always_names_its_start(seed):
    g = Game(variant=CHESS960, seed=seed)
    pgn = g.to_pgn()
    assert list(pgn.headers)[6:] == ["Result", "Variant", "SetUp", "FEN"]
    again = one(pgn.to_string())
    assert again.variant == CHESS960 and again.start_position == g.position


def test_from_game_writes_flagless_castling_as_castling():
    g = Game.from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1")
    g.play(Move.from_uci("e1h1"))
    assert "1. O-O" in g.to_pgn().to_string()


def test_game_after_a_changed_fen_tag():
    g = one("1. e4 e5 *")
    g.set_header("FEN", "4k3/8/8/8/8/8/8/4K3 w - - 0 1")
    with pytest.raises(ValueError) as info:
        g.game()
    assert str(info.value) == "no such legal move: e4"
    assert sans(g.mainline()) == ["e4", "e5"]
    g.set_header("FEN", "not a fen")
    with pytest.raises(ValueError, match="the FEN tag is unreadable"):
        g.variant
    g.set_header("Variant", "Atomic")
    with pytest.raises(ValueError) as info:
        g.start_position
    assert str(info.value) == "unknown variant: Atomic"


def test_nodes_are_built_on_access_and_outlive_the_game():
    g = one("1. e4 $1 {good} (1. d4 d5) e5 *")
    e4 = g.mainline()[0]
    del g
    assert (e4.move, e4.san, e4.nags, e4.comment_after) == (Move.from_uci("e2e4"), "e4", [1], "good")
    assert repr(e4) == "<PgnNode e4>"
    assert e4.variations[0][1].move == Move.from_uci("d7d5")
    assert e4.variations[0][0] is not e4.variations[0][0]


# ---- Writing ----

def test_writing_numbers_comments_and_variations():
    g = one("1. e4 {best} e5 2. Nf3 (2. Nc3 Nf6) Nc6 *")
    assert g.to_string() == "1. e4 {best} 1... e5 2. Nf3 (2. Nc3 Nf6) 2... Nc6 *\n"
    g = one('[FEN "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 12"]\n\n12... Nf6 13. Nc3 *')
    assert g.to_string().endswith("12... Nf6 13. Nc3 *\n")
    assert one("1. e4 ! $14 *").to_string() == "1. e4 $1 $14 *\n"


def test_writing_wraps_at_80_columns():
    comment = "x" * 70
    g = one("{" + comment + "} 1. e4 *")
    # "{" + 70 + "}" is 72 characters; with " 1. e4" the line is 78, then " *" makes 80.
    assert g.to_string() == "{" + comment + "} 1. e4 *\n"
    g = one("{" + comment + "x} 1. e4 *")
    assert g.to_string() == "{" + comment + "x} 1. e4\n*\n"
    for line in one(COLLECTIONS[0].read_text(encoding="latin-1").split("\n\n[")[0] + "\n").to_string().splitlines():
        assert len(line) <= 80


@pytest.mark.parametrize("comment", ["a } b", "%starts with percent", "  ", "tab\tand\nline"])
def test_written_comments_read_back(comment):
    g = one("1. e4 *")
    g.comment = comment
    again = one(g.to_string())
    assert again.mainline()[0].san == "e4"
    assert again.to_string() == one(again.to_string()).to_string()


def test_tag_values_with_quotes_and_backslashes_round_trip():
    g = PgnGame()
    g.set_header("Annotator", 'say "hi" \\ bye')
    assert one(g.to_string()).headers == {"Annotator": 'say "hi" \\ bye'}


def test_deep_variations_do_not_overflow_the_stack():
    depth = 200_000
    text = "1. e4 " + "(1. d4 " * depth + ")" * depth + " *"
    g = one(text)
    written = g.to_string()
    assert one(written) == g


def test_a_blocked_read_can_be_interrupted(tmp_path):
    import os
    import signal

    fifo = tmp_path / "pipe.pgn"
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # keeps the pipe open, never writes

    class Interrupted(Exception):
        pass

    def interrupt(signum, frame):
        raise Interrupted

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        reader = pgn_read(fifo)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Interrupted):
            next(reader)
        os.write(writer, b"1. e4 e5 *\n")
        os.close(writer)
        assert [len(g.mainline()) for g in reader] == [2]
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_move_numbers_past_32_bits():
    text = '[FEN "4k3/8/8/8/8/8/8/4K3 b - - 0 4294967295"]\n\n4294967295... Kd7 4294967296. Kd2 *\n'
    g = one(text)
    assert g.to_string().endswith("4294967295... Kd7 4294967296. Kd2 *\n")
    assert g.game().position.fullmove_number == 4294967295
