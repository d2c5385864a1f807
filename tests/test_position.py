"""Positions: FEN reading and writing, queries, mirroring, equality, pickling."""

import copy
import inspect
import pickle

import pytest

import varo
from varo import CHESS960, CLASSIC, Move, Position, SquareSet, Variant

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"


@pytest.mark.parametrize("fen,expected", [
    (START, START),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", START),
    ("  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR   w KQkq - 0 1\n", START),
    ("rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", START),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - +7 1",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 7 1"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4294967295 4294967295",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4294967295 4294967295"),
    # K and Q name the outermost rooks, whatever file the king stands on.
    ("r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1"),
    ("1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", "1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1"),
    ("1r3kr1/8/8/8/8/8/8/1R3KR1 w KQkq - 0 1", "1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1"),
    ("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq E6 0 2",
     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"),
])
def test_fen_reads_and_writes(fen, expected):
    assert Position.from_fen(fen).fen == expected


E = {
    "fields": "a FEN has four or six fields",
    "placement": "invalid placement field",
    "side": "invalid side-to-move field",
    "castling": "invalid castling field",
    "ep": "invalid en-passant field",
    "half": "invalid halfmove clock",
    "full": "invalid full-move number",
    "illegal": "not a legal position",
}


@pytest.mark.parametrize("fen,error", [
    ("", "fields"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0", "fields"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", "fields"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 x", "fields"),
    ("rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/é7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "placement"),
    # A nine-digit run must not wrap an 8-bit counter back to 8.
    ("rnbqkbnr/pppppppp/99999999999999999999999999999/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "placement"),
    ("rnbqkbnr/pppppppp/" + "1" * 264 + "/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "placement"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", "side"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "side"),
    ("4k3/8/8/8/8/8/8/4K3 w K - 0 1", "castling"),
    ("4k3/8/8/8/8/8/8/R3K2R w KH - 0 1", "castling"),
    ("4k3/8/8/8/8/8/8/R3K2R w KK - 0 1", "castling"),
    ("4k3/8/8/8/8/8/8/R3K2R w Kx - 0 1", "castling"),
    ("4k3/8/8/8/8/8/8/R3K2R w KG - 0 1", "castling"),
    ("4k3/8/8/8/8/8/4K3/R6R w K - 0 1", "castling"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1", "ep"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1", "ep"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1", "ep"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1", "half"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4294967296 1", "half"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1", "half"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0", "full"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 +", "full"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 4294967296", "full"),
    ("4k3/8/8/8/8/8/8/4K2P w - - 0 1", "illegal"),
    ("4k3/8/8/8/8/8/8/8 w - - 0 1", "illegal"),
    ("4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "illegal"),
    ("4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1", "illegal"),
    ("pppppppp/pppppppp/pppppppp/8/8/8/8/k6K w - - 0 1", "illegal"),
])
def test_fen_errors(fen, error):
    with pytest.raises(varo.FenError) as info:
        Position.from_fen(fen)
    quoted = fen.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    assert str(info.value) == f'{E[error]}: "{quoted}"'


def test_fen_error_for_text_that_is_not_utf8_safe():
    with pytest.raises(varo.FenError, match=r'\\u\{d800\}'):
        Position.from_fen("\ud800")
    with pytest.raises(TypeError, match="fen"):
        Position.from_fen(b"8/8")


def test_position_properties():
    p = Position.from_fen(START)
    assert (p.side_to_move, p.castling_rights, p.en_passant, p.clocks_known) == ("white", "KQkq", None, True)
    assert (p.halfmove_clock, p.fullmove_number, p.in_check) == (0, 1, False)
    assert p.epd == "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
    assert len(p.occupied) == 32
    four = Position.from_fen(p.epd)
    assert not four.clocks_known and four.fen.endswith(" 0 1") and four != p
    assert p.play("e2e4").en_passant == "e3"
    assert str(p) == START and repr(p) == f"<Position {START}>"


def test_position_queries():
    p = Position.from_fen(START)
    assert p.piece_at("e1") == "K" and p.piece_at("E8") == "k" and p.piece_at("e4") is None
    assert p.king_of("B") == "e8"
    assert p.by_piece("N", "white").squares == ["b1", "g1"]
    assert p.by_role("p") == SquareSet([f"{f}{r}" for f in "abcdefgh" for r in "27"])
    assert len(p.by_colour("black")) == 16
    assert p.between("a1", "h8").squares == ["b2", "c3", "d4", "e5", "f6", "g7"]
    assert not p.between("a1", "b3") and not p.between("a1", "a2")
    assert p.between("h1", "a1").squares == ["b1", "c1", "d1", "e1", "f1", "g1"]
    assert p.attackers("f3", "white").squares == ["g1", "e2", "g2"]
    assert not p.checkers()
    checked = Position.from_fen("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1")
    assert checked.in_check and checked.checkers().squares == ["e2"]


@pytest.mark.parametrize("call,error,message", [
    (lambda p: p.piece_at("e9"), varo.ParseError, 'not a square: "e9"'),
    (lambda p: p.by_role("x"), varo.ParseError, 'not a role: "x"'),
    (lambda p: p.by_piece("x", "nobody"), varo.ParseError, 'not a role: "x"'),
    (lambda p: p.by_piece("n", "nobody"), varo.ParseError, 'not a colour: "nobody"'),
    (lambda p: p.king_of(1), TypeError, "colour"),
    (lambda p: p.legal_moves(variant="chess"), TypeError, "variant"),
    (lambda p: p.san("e2e4"), TypeError, "mv"),
    (lambda p: p.uci("e2e4"), TypeError, "mv"),
    (lambda p: p.play(42), TypeError, "mv"),
])
def test_query_errors(call, error, message):
    with pytest.raises(error) as info:
        call(Position.from_fen(START))
    if error is TypeError:
        assert message in str(info.value)
    else:
        assert str(info.value) == message


def test_no_constructor():
    with pytest.raises(TypeError):
        Position()
    with pytest.raises(TypeError):
        Position.__new__(Position)
    with pytest.raises(TypeError):
        Variant()


@pytest.mark.parametrize("fen", [START, KIWIPETE, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 7",
                                 "1r3kr1/8/8/8/8/8/8/1R3KR1 b GBgb - 12 40"])
def test_mirrored(fen):
    p = Position.from_fen(fen)
    m = p.mirrored()
    assert m.mirrored() == p
    assert m.side_to_move != p.side_to_move
    assert (m.halfmove_clock, m.fullmove_number) == (p.halfmove_clock, p.fullmove_number)
    for sq in ("a1", "e4", "h8", "c6"):
        mirror_sq = sq[0] + str(9 - int(sq[1]))
        piece = p.piece_at(sq)
        assert m.piece_at(mirror_sq) == (piece.swapcase() if piece else None)


def test_mirrored_start_is_start_with_black_to_move():
    assert Position.from_fen(START).mirrored() == Position.from_fen(START.replace(" w ", " b "))


def test_summary():
    text = Position.from_fen("4k3/8/8/8/8/8/4r3/4K3 w - - 3 9").summary()
    lines = text.split("\n")
    assert lines[0] == "8 . . . . k . . . "
    assert lines[6] == "2 . . . . r . . . "
    assert lines[8] == "  a b c d e f g h"
    assert lines[9] == "White to move, in check"
    assert lines[10] == "castling -, en passant -, halfmove clock 3, move 9"
    assert text.endswith("\n")


def test_equality_hash_and_pickle():
    a, b = Position.from_fen(START), Position.from_fen(START)
    assert a == b and hash(a) == hash(b)
    assert a != START and a != Position.from_fen(START.replace(" 0 1", " 1 1"))
    with pytest.raises(TypeError):
        a < b
    for p in (a, Position.from_fen(START[:-4]), Position.from_fen(KIWIPETE)):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            again = pickle.loads(pickle.dumps(p, protocol))
            assert again == p and again.clocks_known == p.clocks_known
        assert copy.copy(p) == p and copy.deepcopy(p) == p


def test_four_field_pickle_keeps_unknown_clocks_after_moves():
    p = Position.from_fen(START[:-4]).play("g1f3")
    assert not p.clocks_known
    assert pickle.loads(pickle.dumps(p)) == p


def test_signatures():
    assert str(inspect.signature(Position.play)) == "(self, /, mv, *, variant=None)"
    assert str(inspect.signature(Position.uci)) == "(self, /, mv, *, variant=None, castling='king_to_rook')"
    assert str(inspect.signature(Position.from_fen)) == "(fen)"
    assert str(inspect.signature(Move)) == "(origin, destination, promotion=None, kind='quiet', is_capture=False)"
    assert Position.__doc__ == "Placement and state, with no rules attached."
    assert Variant.__doc__ == "One set of chess rules."
