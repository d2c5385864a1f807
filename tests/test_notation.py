"""Moves and their UCI and SAN forms."""

import itertools
import pickle

import pytest

import varo
from conftest import DATA
from varo import CHESS960, CLASSIC, Move, Position
from varo.pgn import pgn_read

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def test_move_values():
    m = Move("e7", "e8", promotion="q", kind="promotion")
    assert (m.origin, m.destination, m.promotion, m.kind) == ("e7", "e8", "q", "promotion")
    assert m.uci() == "e7e8q" and str(m) == "e7e8q" and repr(m) == "<Move e7e8q>"
    c = Move("e1", "h1", kind="castling")
    assert c.is_castling and not c.is_capture and c.uci(castling="king_two_squares") == "e1g1"
    assert Move("e1", "a1", kind="castling").uci(castling=varo.KING_TWO_SQUARES) == "e1c1"
    ep = Move("e5", "d6", kind="en_passant", is_capture=True)
    assert ep.is_en_passant and ep.is_capture and ep == Move("e5", "d6")
    assert hash(ep) == hash(Move("e5", "d6"))
    assert Move("e2", "e4") == Move("e2", "e4", kind="quiet") != Move("e2", "e3")
    assert Move("e2", "e4") != "e2e4"
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(ep, protocol))
        assert again == ep and again.kind == "en_passant"


@pytest.mark.parametrize("kwargs,message", [
    (dict(kind="capture"), 'not a move whose kind and is_capture agree: "capture, is_capture=false"'),
    (dict(kind="quiet", is_capture=True), 'not a move whose kind and is_capture agree: "quiet, is_capture=true"'),
    (dict(kind="castle"), 'not a move kind: "castle"'),
    (dict(promotion="x", kind="castle"), 'not a role: "x"'),
    (dict(kind="Quiet"), 'not a move kind: "Quiet"'),
])
def test_move_constructor_errors(kwargs, message):
    with pytest.raises(varo.ParseError) as info:
        Move("e2", "e4", **kwargs)
    assert str(info.value) == message


def test_move_constructor_order_and_types():
    with pytest.raises(varo.ParseError, match="square"):
        Move("e9", "e4")
    with pytest.raises(TypeError, match="is_capture"):
        Move("e2", "e4", is_capture=1)
    assert Move("e2", "e4", kind="promotion", is_capture=True).is_capture


@pytest.mark.parametrize("text,ok", [
    ("e2e4", True), ("E2E4", True), ("e7e8q", True), ("e7e8N", True),
    ("e7e8k", False), ("e7e8p", False), ("e2e", False), ("e2e4qq", False), ("e2-e4", False),
    ("z2e4", False), ("e2é4", False), ("", False),
])
def test_move_from_uci(text, ok):
    if ok:
        m = Move.from_uci(text)
        assert m.kind in ("quiet", "promotion") and m.uci() == text.lower()
    else:
        with pytest.raises(varo.ParseError) as info:
            Move.from_uci(text)
        assert str(info.value).startswith("not a move: ")


@pytest.mark.parametrize("text", ["e4", "e2e4", "e2-e4", "e4+", "e4!?"])
def test_san_reads_pawn_moves(text):
    assert Position.from_fen(START).parse_san(text) == Move.from_uci("e2e4")


@pytest.mark.parametrize("text", ["Nf3", "Ngf3", "Ng1f3", "Ng1-f3", "Nf3+", "Nf3!?", "N1f3"])
def test_san_reads_knight_moves(text):
    assert Position.from_fen(START).parse_san(text) == Move.from_uci("g1f3")


@pytest.mark.parametrize("fen,text,error", [
    (START, "Pe4", "malformed move text"),
    (START, "nf3", "malformed move text"),
    (START, "e5", "no such legal move"),
    (START, "+", "malformed move text"),
    (START, "Nf3é", "malformed move text"),
    (START, "Ké1", "malformed move text"),
    (START, "O-O", "no such legal move"),
    (START, "O-0", "malformed move text"),
    ("4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", "ambiguous move text"),
    ("4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", "malformed move text"),
    ("4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=", "malformed move text"),
    ("k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8", "no such legal move"),
])
def test_san_reading_errors(fen, text, error):
    p = Position.from_fen(fen)
    with pytest.raises(varo.MoveParseError) as info:
        p.parse_san(text)
    quoted = '"' + text + '"'
    assert str(info.value) == f"{error}: {quoted} in {p.fen}"


def _corpus_positions(games=12, every=3):
    for path in sorted((DATA / "pgn").glob("*.pgn")):
        for game in itertools.islice(pgn_read(path), games):
            pos = game.start_position
            for i, node in enumerate(game.mainline()):
                if i % every == 0:
                    yield pos
                pos = pos.play(node.move)


# Pins along every kind of line, checks, en passant, pawns by the edges and promotions.
_SAN_POSITIONS = [
    START,
    "4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1",
    "4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1",
    "4k3/8/8/q2pP2K/8/8/8/8 w - d6 0 2",
    "4k3/8/8/8/2Pp4/8/8/4K2R b K c3 0 1",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
    "4k3/8/8/8/8/8/P6P/R3K2R b KQ - 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
    "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1",
    "3k4/8/8/8/8/8/3p4/4K3 w - - 0 1",
]


def test_san_of_a_role_and_square_reads_as_the_legal_moves_there_say():
    # "Nf3", "e4", "Kd2": the one legal move of that role onto that square (not castling,
    # not a promotion, which "=" must name), else no such move or an ambiguous one. Checked
    # against the legal moves of corpus positions and of positions with pins and checks.
    positions = [Position.from_fen(f) for f in _SAN_POSITIONS] + list(_corpus_positions())
    for pos in positions:
        by_target = {}
        for m in pos.legal_moves():
            if m.kind in ("castling", "promotion"):
                continue
            by_target.setdefault((pos.piece_at(m.origin).upper(), m.destination), []).append(m)
        for letter in "PNBRQK":
            for square in (f + r for f in "abcdefgh" for r in "12345678"):
                text = ("" if letter == "P" else letter) + square
                expected = by_target.get((letter, square), [])
                if len(expected) == 1:
                    assert pos.parse_san(text) == expected[0], (pos.fen, text)
                else:
                    with pytest.raises(varo.MoveParseError, match="ambiguous" if expected else "no such legal move"):
                        pos.parse_san(text)


@pytest.mark.parametrize("fen,san,uci", [
    ("4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2"),
    ("4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nfd2", "f3d2"),
    ("4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "a1a3"),
    ("4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "a5a3"),
    ("4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qa1b2", "a1b2"),
    ("4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "Qcb2", "c1b2"),
    ("3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=N", "e7d8n"),
    ("3r4/4Pk2/8/8/8/8/8/4K3 w - - 0 1", "exd8=N+", "e7d8n"),
    ("2r4k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8q"),
    ("7k/8/6K1/8/8/8/8/R7 w - - 0 1", "Ra8#", "a1a8"),
    ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "exd6", "e5d6"),
    ("r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "O-O", "e1h1"),
    ("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "O-O-O", "e1a1"),
])
def test_san_writing_and_reading(fen, san, uci):
    p = Position.from_fen(fen)
    m = p.parse_uci(uci)
    assert p.san(m) == san
    assert p.parse_san(san) == m


@pytest.mark.parametrize("text", ["O-O", "0-0", "o-o", "e1g1", "e1h1"])
def test_classic_castling_texts(text):
    p = Position.from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1")
    m = p.parse_san(text) if not text.startswith("e1") else p.parse_uci(text)
    assert m.kind == "castling" and m.uci() == "e1h1"
    assert p.uci(m) == "e1h1" and p.uci(m, castling="king_two_squares") == "e1g1"
    assert p.uci(m, variant=CHESS960, castling="king_two_squares") == "e1h1"
    assert p.san(m) == "O-O"


def test_uci_reading_prefers_a_king_move_over_the_castling_reading():
    # Chess960: king on f1, rook on h1; "f1g1" is an ordinary king move when g1 is free.
    p = Position.from_fen("4k3/8/8/8/8/8/8/5K1R w H - 0 1")
    m = p.parse_uci("f1g1", variant=CHESS960)
    assert m.kind == "quiet"
    assert p.parse_uci("f1h1", variant=CHESS960).kind == "castling"


def test_uci_reading_errors():
    p = Position.from_fen(START)
    assert p.parse_uci("E2E4") == Move.from_uci("e2e4")
    for text, error in [("e2-e4", "malformed move text"), ("e2e2", "no such legal move"),
                        ("e1e1", "no such legal move"), ("é2e4", "malformed move text"),
                        ("e2e5", "no such legal move")]:
        with pytest.raises(varo.MoveParseError, match=error):
            p.parse_uci(text)
    mate = Position.from_fen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1")
    with pytest.raises(varo.MoveParseError, match="no such legal move"):
        mate.parse_uci("h8g8")


def test_san_of_an_illegal_move_raises():
    p = Position.from_fen(START)
    with pytest.raises(varo.IllegalMove):
        p.san(Move.from_uci("e2e5"))


def test_san_reads_promotion_letters_in_either_case():
    p = Position.from_fen("2r4k/4P3/8/8/8/8/8/4K3 w - - 0 1")
    assert p.parse_san("e8=q") == p.parse_san("e8=Q") == Move.from_uci("e7e8q")


def test_san_uses_the_legal_moves_flags():
    p = Position.from_fen("r3k3/8/8/8/8/8/8/4K2R w K - 0 1")
    assert p.san(Move.from_uci("e1h1")) == "O-O"
    q = Position.from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2")
    assert q.san(Move.from_uci("e5d6")) == "exd6"
