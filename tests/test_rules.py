"""Variants: legal move order, playing, outcomes, validation and start positions."""

import pickle

import pytest

import varo
from varo import CHESS960, CLASSIC, Move, Position, Variant

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def test_variants():
    assert Variant.named("chess") == CLASSIC and Variant.named("chess960") == CHESS960
    assert CLASSIC.name == "chess" and CHESS960.name == "chess960"
    assert CLASSIC.promotion_roles == ["q", "r", "b", "n"]
    assert repr(CHESS960) == "<Variant chess960>"
    assert CLASSIC != CHESS960 and hash(CLASSIC) == hash(Variant.named("chess"))
    assert pickle.loads(pickle.dumps(CHESS960)) == CHESS960
    with pytest.raises(varo.ParseError, match='not a variant: "Chess"'):
        Variant.named("Chess")
    for seed in (-1, 2**64):
        with pytest.raises(OverflowError, match="seed"):
            CLASSIC.start_position(seed)
    with pytest.raises(TypeError, match="seed"):
        CLASSIC.start_position("0")


def test_start_positions():
    assert CLASSIC.start_position().fen == START == CLASSIC.start_position(5).fen
    assert CHESS960.start_position(518) == CLASSIC.start_position()
    assert CHESS960.start_position(960) == CHESS960.start_position(0)
    assert CHESS960.start_position(0).fen == "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"
    assert CHESS960.start_position(2**64 - 1) == CHESS960.start_position((2**64 - 1) % 960)
    arrays = {CHESS960.start_position(n).fen.split("/")[7].split()[0] for n in range(960)}
    assert len(arrays) == 960


def test_legal_move_order():
    moves = [m.uci() for m in Position.from_fen(START).legal_moves()]
    assert len(moves) == 20 and moves[:2] == ["a2a3", "a2a4"]
    assert moves[16:] == ["b1a3", "b1c3", "g1f3", "g1h3"]
    # En passant after the other pawn moves, promotions N B R Q, castling at the rook squares.
    p = Position.from_fen("r3k3/1P6/8/3pP3/8/8/8/R3K2R w KQq d6 0 2")
    listed = [(m.uci(), m.kind) for m in p.legal_moves()]
    ucis = [u for u, _ in listed]
    assert ucis[:5] == ["e5e6", "b7a8n", "b7a8b", "b7a8r", "b7a8q"]
    assert ucis.index("b7b8q") < ucis.index("e5d6") < ucis.index("a1a2")
    assert ("e5d6", "en_passant") in listed and ("e1h1", "castling") in listed
    assert ("e1a1", "castling") in listed and ("b7a8q", "promotion") in listed


@pytest.mark.parametrize("fen,outcome", [
    ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "stalemate"),
    ("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "checkmate"),
    ("7k/6Q1/6K1/8/8/8/8/8 b - - 150 80", "checkmate"),
    ("8/8/4k3/8/8/3KB3/8/8 w - - 0 1", "insufficient_material"),
    ("8/8/4k3/8/8/3K4/8/8 w - - 0 1", "insufficient_material"),
    ("2b1k3/8/8/8/8/3K4/8/3B1B2 w - - 0 1", "insufficient_material"),
    ("2b1k3/8/8/8/8/3K4/8/2B1B3 w - - 0 1", None),
    ("8/8/4k3/8/8/3KNN2/8/8 w - - 0 1", None),
    ("8/8/4k3/8/8/3KB3/8/5b2 w - - 0 1", None),
    ("8/8/4k3/8/8/3K4/4P3/8 w - - 150 90", "seventy_five_moves"),
    ("8/8/4k3/8/8/3K4/4P3/8 w - - 149 90", None),
    (START, None),
])
def test_outcome(fen, outcome):
    assert Position.from_fen(fen).outcome() == outcome


def test_play_clocks():
    p = Position.from_fen(START).play("g1f3")
    assert (p.halfmove_clock, p.fullmove_number) == (1, 1)
    p = p.play("e7e5")
    assert (p.halfmove_clock, p.fullmove_number) == (0, 2)
    p = Position.from_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 7 30").play("e1h1")
    assert (p.halfmove_clock, p.fullmove_number) == (8, 30)
    assert p.piece_at("g1") == "K" and p.piece_at("f1") == "R" and p.castling_rights == "-"
    p = Position.from_fen("4k3/8/8/8/8/8/8/4K2R b K - 4294967295 4294967295").play("e8d8")
    assert (p.halfmove_clock, p.fullmove_number) == (4294967295, 4294967295)


def test_play_uses_the_legal_move_not_the_callers_flags():
    p = Position.from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2")
    after = p.play(Move.from_uci("e5d6"))
    assert after.piece_at("d5") is None and after.piece_at("d6") == "P"
    p = Position.from_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1")
    assert p.play(Move.from_uci("e1h1")).piece_at("g1") == "K"
    assert p.play(Move("e1", "h1", kind="quiet")).piece_at("f1") == "R"
    with pytest.raises(varo.IllegalMove, match="e1g1 is not legal in 4k3/8/8/8/8/8/8/4K2R w K - 0 1"):
        p.play(Move.from_uci("e1g1"))
    assert p.play("e1g1").piece_at("g1") == "K"


def test_play_errors():
    p = Position.from_fen(START)
    with pytest.raises(varo.IllegalMove) as info:
        p.play(Move.from_uci("e2e5"))
    assert str(info.value) == f"e2e5 is not legal in {START}"
    # Text is read against the position first: well-formed text naming no legal move.
    with pytest.raises(varo.MoveParseError) as info:
        p.play("e2e5")
    assert str(info.value) == f'no such legal move: "e2e5" in {START}'
    with pytest.raises(varo.MoveParseError) as info:
        p.play("e2")
    assert str(info.value) == f'malformed move text: "e2" in {START}'
    with pytest.raises(varo.MoveParseError, match="no such legal move"):
        p.play("e2e5q")


def test_chess960_rules_on_classic_start():
    p = Position.from_fen(START)
    assert p.legal_moves(variant=CHESS960) == p.legal_moves()


CHESS960_FEN = "r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1"


def test_classic_refuses_castling_rights_it_cannot_have():
    p = Position.from_fen(CHESS960_FEN)
    castles = [m.uci() for m in p.legal_moves(variant=CHESS960) if m.kind == "castling"]
    assert castles == ["f1h1", "f1a1"] or sorted(castles) == ["f1a1", "f1h1"]
    for call in (lambda: p.legal_moves(), lambda: p.play("f1g1"), lambda: p.outcome()):
        with pytest.raises(varo.PositionError, match="castling rights this variant cannot have"):
            call()


def test_chess960_castling():
    p = Position.from_fen("r3k2r/8/8/8/8/8/8/1R3KR1 w GBha - 0 1")
    moves = {m.uci(): m for m in p.legal_moves(variant=CHESS960)}
    assert moves["f1g1"].kind == "castling" and moves["f1b1"].kind == "castling"
    after = p.play(moves["f1g1"], variant=CHESS960)
    assert after.piece_at("g1") == "K" and after.piece_at("f1") == "R"
    assert after.castling_rights == "kq"
    # A rook on the king's path to g1 forbids the short castling.
    blocked = Position.from_fen("1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1")
    assert "f1g1" not in {m.uci() for m in blocked.legal_moves(variant=CHESS960)}
    after = p.play(moves["f1b1"], variant=CHESS960)
    assert after.piece_at("c1") == "K" and after.piece_at("d1") == "R"
