"""Static exchange from Python: Position.see and Position.see_capture."""

import inspect
import sys

import pytest

import varo
from varo import CHESS960, Move, Position

# Two queens against three rooks on the d-file: the queen nearest its own back rank takes
# first, for either colour, so a position and its mirror agree.
TWO_QUEENS = "3r3k/3r4/8/3r4/8/3Q4/Q7/3R3K w - - 0 1"


@pytest.mark.parametrize("fen,square,expected", [
    # An undefended knight attacked by a pawn.
    ("4k3/8/8/4n3/3P4/8/8/4K3 w - - 0 1", "e5", 3),
    # Nobody attacks it.
    ("4k3/8/8/4n3/8/8/8/4K3 w - - 0 1", "e5", 0),
    # An empty square, and a king.
    ("4k3/8/8/4n3/3P4/8/8/4K3 w - - 0 1", "e4", 0),
    ("4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1", 0),
    # Only the king attacks a defended pawn: no exchange.
    ("4k3/8/8/8/8/2b5/3p4/4K3 w - - 0 1", "d2", 0),
    # A losing exchange is reported as 0: the queen takes a rook a pawn defends.
    ("4k3/8/2p5/3r4/8/8/8/3QK3 w - - 0 1", "d5", 0),
    # The rook behind the rook joins in: pawn won.
    ("3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d5", 1),
    # A pawn taking onto the last rank counts as promoted; the king retakes the queen.
    ("3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "d8", 11),
    ("3nk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "d8", 2),
])
def test_see_of_a_square(fen, square, expected):
    p = Position.from_fen(fen)
    assert p.see(square) == expected
    flipped = square[0] + str(9 - int(square[1]))
    assert p.mirrored().see(flipped) == expected


def _move(p, uci, variant=None):
    return p.parse_uci(uci, variant=variant)


@pytest.mark.parametrize("fen,uci,expected", [
    # Promotion capture with nothing retaking: victim + 8 (queen), + 2 (knight).
    ("3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", 11),
    ("3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8n", 5),
    # A quiet promotion: the bonus alone.
    ("7k/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8q", 8),
    # A queen takes a pawn a pawn defends: 1 - 9.
    ("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -8),
    # En passant: the victim beside the destination counts.
    ("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 1),
    # Castling: 0.
    ("4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1", 0),
    # A quiet knight move onto a pawn-attacked square loses the knight; elsewhere 0.
    ("4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", -3),
    ("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1c3", 0),
    # Black to move: the same rules from the other side.
    ("4k3/8/8/8/8/3p4/2P5/1N2K3 b - - 0 1", "d3c2", 1),
])
def test_see_capture_of_a_move(fen, uci, expected):
    p = Position.from_fen(fen)
    assert p.see_capture(_move(p, uci)) == expected


@pytest.mark.parametrize("fen,uci,expected", [
    # A Move built from text carries no flags: en passant and castling are read from the board.
    ("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 1),
    ("4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1", 0),
    # A flag the board does not bear out is not believed either.
    ("4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", -3),
])
def test_see_capture_reads_the_kind_of_move_from_the_board(fen, uci, expected):
    p = Position.from_fen(fen)
    assert p.see_capture(Move.from_uci(uci)) == expected
    o, d = uci[:2], uci[2:4]
    for kind, capture in (("en_passant", True), ("castling", False), ("quiet", False)):
        assert p.see_capture(Move(o, d, kind=kind, is_capture=capture)) == expected


def test_chess960_castling_is_worth_nothing():
    p = Position.from_fen("1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1")
    castlings = [m for m in p.legal_moves(variant=CHESS960) if m.kind == "castling"]
    assert castlings
    assert all(p.see_capture(m) == 0 for m in castlings)


@pytest.mark.parametrize("fen", [
    TWO_QUEENS,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 9",
])
def test_exchanges_agree_with_the_mirror(fen):
    p = Position.from_fen(fen)
    m = p.mirrored()
    files, ranks = "abcdefgh", "12345678"
    for f in files:
        for r in ranks:
            assert p.see(f + r) == m.see(f + str(9 - int(r)))
    def flip(square):
        return square[0] + str(9 - int(square[1]))

    for mv in p.legal_moves():
        text = mv.uci()
        mirrored_move = m.parse_uci(flip(text[:2]) + flip(text[2:4]) + text[4:])
        assert p.see_capture(mv) == m.see_capture(mirrored_move)


def test_two_queens_take_in_the_same_order_for_either_colour():
    p = Position.from_fen(TWO_QUEENS)
    assert p.see_capture(p.parse_uci("a2d5")) == p.mirrored().see_capture(p.mirrored().parse_uci("a7d4"))
    assert p.see_capture(p.parse_uci("d3d5")) == p.mirrored().see_capture(p.mirrored().parse_uci("d6d4"))


@pytest.mark.parametrize("call,error,text", [
    (lambda p: p.see_capture("e2e4"), TypeError, "mv"),
    (lambda p: p.see_capture(None), TypeError, "mv"),
    (lambda p: p.see(4), TypeError, "square"),
    (lambda p: p.see("e9"), varo.ParseError, 'not a square: "e9"'),
    (lambda p: p.see_capture(Move.from_uci("e4e5")), ValueError,
     "e4e5 moves no unit: e4 is empty in rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
])
def test_exchange_argument_errors(call, error, text):
    with pytest.raises(error) as info:
        call(Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"))
    assert text in str(info.value)


def test_signatures_and_docstrings():
    assert str(inspect.signature(Position.see)) == "(self, /, square)"
    assert str(inspect.signature(Position.see_capture)) == "(self, /, mv)"
    assert Position.see.__doc__.endswith("The static exchange evaluation of the unit on `square`.")
    assert Position.see_capture.__doc__.endswith(
        "The static exchange evaluation of `mv`, which the caller has checked is\na move of this position.")


def test_reference_counts_stay_flat():
    p = Position.from_fen(TWO_QUEENS)
    mv = p.parse_uci("a2d5")
    empty = Move.from_uci("e4e5")
    square = "d5"
    before = (sys.getrefcount(p), sys.getrefcount(mv), sys.getrefcount(empty), sys.getrefcount(square))
    for _ in range(10000):
        p.see(square)
        p.see_capture(mv)
        with pytest.raises(ValueError):
            p.see_capture(empty)
    assert (sys.getrefcount(p), sys.getrefcount(mv), sys.getrefcount(empty), sys.getrefcount(square)) == before
