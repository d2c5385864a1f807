"""Endgame classification: signatures, named endings, verdicts, techniques and evidence."""

import copy
import pickle
import random
from collections import Counter
from functools import lru_cache

import pytest

import varo
import varo._varo as _varo
from varo import FenError, Game, Position
from varo.endings import (
    Bishops,
    Ending,
    EndingClass,
    EndingEvidence,
    EndingTechnique,
    EndingVerdict,
    MaterialSignature,
    PawnRace,
    endings_classify,
)
from varo.pgn import pgn_read


def classify(fen: str) -> Ending:
    return endings_classify(Position.from_fen(fen))


# One position per ending class: class, verdict, winner, technique and the ending sentence.
CLASS_TABLE = [
    ("8/8/8/8/8/8/8/K6k w - - 0 1", "k_v_k", "draw", None, "none", "This is the KvK ending."),
    ("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_k", "win", "white", "box_method", "This is the KQvK ending."),
    ("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "kr_v_k", "win", "white", "box_method", "This is the KRvK ending."),
    ("4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", "kbb_v_k", "win", "white", "two_bishop_mate", "This is the KBBvK ending."),
    ("4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", "kbn_v_k", "win", "white", "bishop_knight_mate",
     "This is the KBNvK ending."),
    ("4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", "knn_v_k", "draw", None, "none", "This is the KNNvK ending."),
    ("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "kb_v_k", "draw", None, "none", "This is the KBvK ending."),
    ("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "kn_v_k", "draw", None, "none", "This is the KNvK ending."),
    ("k7/8/PK6/8/8/8/8/8 w - - 0 1", "kp_v_k", "draw", None, "wrong_rook_pawn", "This is the KPvK ending."),
    ("7k/8/7P/8/8/8/8/4KB2 w - - 0 1", "kbp_v_k", "draw", None, "wrong_bishop", "This is the KBPvK ending."),
    ("3qk3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_kq", "draw", None, "none", "This is the KQvKQ ending."),
    ("r3k3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_kr", "win", "white", "none", "This is the KQvKR ending."),
    ("2b1k3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_kb", "win", "white", "none", "This is the KQvKB ending."),
    ("1n2k3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_kn", "win", "white", "none", "This is the KQvKN ending."),
    ("4k3/8/8/8/8/8/p7/3QK3 w - - 0 1", "kq_v_kp", "usually_win", "white", "none", "This is the KQvKP ending."),
    ("1nb1k3/8/8/8/8/8/8/3QK3 w - - 0 1", "kq_v_two_minors", "unknown", None, "none",
     "This is the KQvKBN ending."),
    ("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1", "kr_v_kr", "draw", None, "none", "This is the KRvKR ending."),
    ("2b1k3/8/8/8/8/8/8/R3K3 w - - 0 1", "kr_v_kb", "usually_draw", "white", "none", "This is the KRvKB ending."),
    ("1n2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "kr_v_kn", "usually_draw", "white", "none", "This is the KRvKN ending."),
    ("4k3/8/8/8/8/8/p7/R3K3 w - - 0 1", "kr_v_kp", "usually_win", "white", "none", "This is the KRvKP ending."),
    ("r3k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", "kr_v_two_minors", "unknown", None, "none",
     "This is the KBNvKR ending."),
    ("1K1k4/1P6/8/8/8/8/r7/5R2 w - - 0 1", "krp_v_kr", "usually_win", "white", "lucena",
     "This is the KRPvKR ending."),
    ("1n2k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", "kbb_v_kn", "usually_win", "white", "none", "This is the KBBvKN ending."),
    ("1n2k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "kb_v_kn", "draw", None, "none", "This is the KBvKN ending."),
    ("2b1k3/8/8/8/8/8/8/4KB2 w - - 0 1", "kb_v_kb_same_colour", "draw", None, "none", "This is the KBvKB ending."),
    ("2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "kb_v_kb_opposite_colour", "draw", None, "none",
     "This is the KBvKB ending."),
    ("1n2k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "kn_v_kn", "draw", None, "none", "This is the KNvKN ending."),
    ("4k3/8/8/8/8/8/p7/2B1K3 w - - 0 1", "kb_v_kp", "usually_draw", "black", "none", "This is the KBvKP ending."),
    ("4k3/8/8/8/8/8/p7/1N2K3 w - - 0 1", "kn_v_kp", "usually_draw", "black", "none", "This is the KNvKP ending."),
    ("4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", "pawns", "unknown", None, "opposition", "This is the KPvKP ending."),
    ("r3k3/8/8/8/8/8/8/R1B1K3 w - - 0 1", "other", "unknown", None, "none",
     "The material is KRBvKR, an ending the catalogue has no name for."),
    ("4k3/8/8/8/8/8/8/R1BQK3 w - - 0 1", "not_an_ending", "unknown", None, "none",
     "The material is KQRBvK, which is more than an ending has."),
]


def test_the_class_table_names_every_class_once():
    assert [row[1] for row in CLASS_TABLE] == [c.name for c in EndingClass.all()]


@pytest.mark.parametrize("fen,cls,verdict,winner,technique,sentence", CLASS_TABLE, ids=[r[1] for r in CLASS_TABLE])
def test_each_class_with_its_verdict_technique_and_sentence(fen, cls, verdict, winner, technique, sentence):
    e = classify(fen)
    assert e.class_ == cls and e.class_.name == cls
    assert e.verdict.name == verdict and e.verdict.winner == winner
    assert e.technique == technique
    assert e.describe() == sentence
    assert repr(e) == f"<Ending {cls}>"


# Where the catalogue's rules would claim more than theory allows, and what the
# classifier says instead: (FEN, class, verdict, winner, technique).
THEORY_TABLE = [
    # The wrong bishop only draws once the lone king holds the corner.
    ("8/8/P7/8/8/8/2K5/2B4k b - - 0 1", "kbp_v_k", "unknown", None, "wrong_bishop"),
    ("k7/8/P7/8/8/8/2K5/2B5 b - - 0 1", "kbp_v_k", "draw", None, "wrong_bishop"),
    ("7k/8/6P1/8/8/8/2K5/2B5 b - - 0 1", "kbp_v_k", "usually_win", "white", "none"),
    # Outside the square: the king takes the pawn at once, or the pawn's own king blocks it.
    ("K7/8/8/8/8/8/4P3/3k4 b - - 0 1", "kp_v_k", "usually_win", "white", "rule_of_the_square"),
    ("K7/8/8/8/8/8/4P3/3k4 w - - 0 1", "kp_v_k", "win", "white", "rule_of_the_square"),
    ("8/8/8/8/8/5K2/4P3/3k4 b - - 0 1", "kp_v_k", "win", "white", "rule_of_the_square"),
    ("4K3/8/8/8/8/8/4P3/k7 w - - 0 1", "kp_v_k", "usually_win", "white", "rule_of_the_square"),
    ("4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", "kp_v_k", "draw", None, "none"),  # stalemate
    # A queen or rook the lone king takes at once leaves two kings.
    ("8/8/8/8/8/8/3Qk3/K7 b - - 0 1", "kq_v_k", "draw", None, "none"),
    ("8/8/8/8/8/8/2KQk3/8 b - - 0 1", "kq_v_k", "win", "white", "box_method"),
    ("8/8/8/8/8/8/3Rk3/K7 b - - 0 1", "kr_v_k", "draw", None, "none"),
    ("8/8/8/8/8/8/3kr3/7K w - - 0 1", "kr_v_k", "win", "black", "box_method"),
    # Stalemate draws; mate is the win itself.
    ("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", "kq_v_k", "draw", None, "none"),
    ("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "kq_v_k", "win", "white", "box_method"),
    ("7k/5KR1/8/8/8/8/8/8 b - - 0 1", "kr_v_k", "draw", None, "none"),
    # More than a queen or a rook against a bare king wins, unless a capture leaves too little.
    ("4k3/8/8/8/8/8/8/Q2QK3 w - - 0 1", "other", "win", "white", None),
    ("4k3/8/8/8/8/8/PP6/R3K3 b - - 0 1", "other", "win", "white", None),
    ("8/8/8/8/8/8/3Rk3/K5N1 b - - 0 1", "other", "draw", None, None),
    ("8/8/8/8/8/7P/3Qk3/K7 b - - 0 1", "other", "usually_win", "white", None),
    ("4k3/8/8/8/8/8/8/B3K1N1 w - - 0 1", "kbn_v_k", "win", "white", "bishop_knight_mate"),
    # Bishop and knight or two bishops: a capture draws, a loose piece next to the king may be lost.
    ("8/8/8/8/8/8/3Bk3/K4B2 b - - 0 1", "kbb_v_k", "draw", None, "none"),
    ("8/8/8/8/3k4/3BN3/8/K7 w - - 0 1", "kbn_v_k", "usually_win", "white", "bishop_knight_mate"),
    ("8/8/8/8/2k5/8/3BN3/K7 b - - 0 1", "kbn_v_k", "usually_win", "white", "bishop_knight_mate"),
    ("4k3/8/8/8/8/8/8/1B2KB2 w - - 0 1", "kbb_v_k", "draw", None, "none"),  # bishops of one colour
    # Queen against a piece: not a sure win once the piece takes the queen or forks it with check.
    ("3k4/8/8/8/8/2n5/8/3QK3 b - - 0 1", "kq_v_kn", "usually_win", "white", "none"),
    ("k7/8/8/8/8/2n5/8/3QK3 w - - 0 1", "kq_v_kn", "win", "white", "none"),
    ("3k4/8/8/8/8/4Q3/2n5/4K3 w - - 0 1", "kq_v_kn", "usually_win", "white", "none"),
    ("3k4/8/8/8/8/8/3r4/3QK3 b - - 0 1", "kq_v_kr", "usually_win", "white", "none"),
    ("8/8/8/8/8/8/2KQk3/8 b - - 0 1", "kq_v_k", "win", "white", "box_method"),
    ("8/8/8/8/8/8/2KQkb2/8 b - - 0 1", "kq_v_kb", "win", "white", "none"),
    ("8/8/8/8/8/8/3Qkb2/K7 b - - 0 1", "kq_v_kb", "usually_win", "white", "none"),
]


@pytest.mark.parametrize("fen,cls,verdict,winner,technique", THEORY_TABLE, ids=[r[0] for r in THEORY_TABLE])
def test_verdicts_read_against_the_position(fen, cls, verdict, winner, technique):
    e = classify(fen)
    assert (e.class_.name, e.verdict.name, e.verdict.winner) == (cls, verdict, winner)
    if technique is not None:
        assert e.technique == technique


# ---- Signatures ----

SIGNATURE_TABLE = [
    ("8/8/8/8/8/8/8/K6k w - - 0 1", "KvK", "white"),
    ("4k3/8/8/8/8/8/8/3qK3 w - - 0 1", "KQvK", "black"),
    ("1n2k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "KBvKN", "white"),
    ("1b2k3/8/8/8/8/8/8/2N1K3 w - - 0 1", "KBvKN", "black"),
    ("1b2k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "KBvKB", "white"),
    ("4k3/8/8/8/8/8/8/1NNrK3 w - - 0 1", "KNNvKR", "white"),  # 6 against 5
    ("r3k3/pp6/8/8/8/8/8/4K1Q1 w - - 0 1", "KQvKRPP", "white"),  # 9 against 7
    ("q3k3/8/8/8/8/8/8/R3KR2 w - - 0 1", "KRRvKQ", "white"),  # 10 against 9
    ("rb2k3/8/8/8/8/8/P7/Q3K3 w - - 0 1", "KQPvKRB", "white"),  # 10 against 8
]


@pytest.mark.parametrize("fen,text,stronger", SIGNATURE_TABLE, ids=[r[1] for r in SIGNATURE_TABLE])
def test_signature_text_and_stronger_side(fen, text, stronger):
    sig = classify(fen).signature
    assert (sig.text, sig.stronger, str(sig), repr(sig)) == (text, stronger, text, f"<MaterialSignature {text}>")


def test_signature_counts_pieces_and_value():
    sig = classify("r3k3/pp6/8/8/8/8/8/1N2KBQ1 w - - 0 1").signature
    assert sig.count("b", "R") == 1 and sig.count("White", "b") == 1 and sig.count("w", "k") == 1
    assert (sig.pieces("white"), sig.pieces("black")) == (3, 1)
    assert (sig.value("white"), sig.value("black")) == (15, 7)
    assert sig.pawns == 2


@pytest.mark.parametrize("call,message", [
    (lambda s: s.count("x", "r"), 'not a colour: "x"'),
    (lambda s: s.count("x", "z"), 'not a colour: "x"'),  # the colour is read first
    (lambda s: s.count("w", "z"), 'not a role: "z"'),
    (lambda s: s.pieces("red"), 'not a colour: "red"'),
    (lambda s: s.value(""), 'not a colour: ""'),
])
def test_signature_bad_text_raises_parse_error(call, message):
    with pytest.raises(varo.ParseError) as info:
        call(classify("8/8/8/8/8/8/8/K6k w - - 0 1").signature)
    assert str(info.value) == message


@pytest.mark.parametrize("fen,sentence", [
    ("8/8/8/8/8/8/8/K6k w - - 0 1",
     "The material is KvK: White has nothing besides its king, Black has nothing besides its king."),
    ("r3k3/8/8/8/8/8/4P3/4K2R w - - 0 1", "The material is KRPvKR: White has a rook and a pawn, Black has a rook."),
    ("4k3/ppp5/8/8/8/8/8/RR2KB2 w - - 0 1",
     "The material is KRRBvKPPP: White has two rooks and a bishop, Black has three pawns."),
    ("4k3/8/8/8/8/8/PPP5/RR1BK3 w - - 0 1",
     "The material is KRRBPPPvK: White has two rooks, a bishop and three pawns, Black has nothing besides its king."),
])
def test_signature_sentence(fen, sentence):
    assert classify(fen).signature.describe() == sentence


def test_counts_past_eight_are_written_in_figures():
    # Only promotions take a role past eight units.
    e = classify("4k3/8/8/8/8/8/NNNNNNNN/NK6 w - - 0 1")
    assert e.signature.describe() == (
        "The material is KNNNNNNNNNvK: White has 9 knights, Black has nothing besides its king.")
    assert e.class_ == "not_an_ending"


# ---- Evidence ----

RACE_TABLE = [
    # fen, pawn, colour, promotion, steps, rook pawn, inside, attacker in front, defender in front, corner
    ("8/8/8/8/8/8/4P3/k3K3 w - - 0 1", "e2", "white", "e8", 5, False, False, False, False, False),
    ("8/8/4P3/8/8/8/8/k3K3 w - - 0 1", "e6", "white", "e8", 2, False, False, False, False, False),
    ("8/8/8/8/4P3/8/4K3/k7 w - - 0 1", "e4", "white", "e8", 4, False, False, False, False, False),
    ("8/1k6/8/8/4P3/8/4K3/8 w - - 0 1", "e4", "white", "e8", 4, False, True, False, False, False),
    # distance 5 against 4 steps: inside only with the defender to move
    ("8/8/8/8/4P3/k7/4K3/8 w - - 0 1", "e4", "white", "e8", 4, False, False, False, False, False),
    ("8/8/8/8/4P3/k7/4K3/8 b - - 0 1", "e4", "white", "e8", 4, False, True, False, False, False),
    ("4K3/8/8/8/4p3/8/8/4k3 b - - 0 1", "e4", "black", "e1", 3, False, False, True, False, False),
    ("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4", "white", "e8", 4, False, True, False, True, True),
    ("8/8/8/8/8/8/7p/K6k w - - 0 1", "h2", "black", "h1", 1, True, False, True, False, False),
    ("8/p7/8/8/8/8/8/K6k w - - 0 1", "a7", "black", "a1", 5, True, True, False, True, True),
]


@pytest.mark.parametrize("row", RACE_TABLE, ids=[f"{r[0]}" for r in RACE_TABLE])
def test_pawn_race(row):
    fen, pawn, colour, promotion, steps, rook, inside, att_front, def_front, corner = row
    race = classify(fen).evidence.pawn
    assert (race.pawn, race.colour, race.promotion, race.steps) == (pawn, colour, promotion, steps)
    assert race.rook_pawn is rook
    assert (race.defender_inside_square, race.attacker_in_front, race.defender_in_front,
            race.defender_holds_the_corner) == (inside, att_front, def_front, corner)
    assert repr(race) == f"<PawnRace {pawn}>"


def test_pawn_race_sentence():
    race = classify("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1").evidence.pawn
    assert race.describe() == ("White's pawn on e2 is 5 moves from promoting on e8, and the defending king "
                               "is inside the square of the pawn.")
    race = classify("8/8/8/8/8/8/7p/K6k w - - 0 1").evidence.pawn
    assert race.describe() == ("Black's pawn on h2 is 1 moves from promoting on h1, and the defending king "
                               "is outside the square of the pawn.")


@pytest.mark.parametrize("fen", ["8/8/8/8/8/8/8/K6k w - - 0 1", "4k3/pp6/8/8/8/8/8/4K3 w - - 0 1"])
def test_no_race_unless_exactly_one_pawn(fen):
    assert classify(fen).evidence.pawn is None


BISHOP_TABLE = [
    # fen, opposite colours, same colour, wrong bishop, sentence
    ("2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", True, False, False,
     "The two bishops stand on opposite square colours and can never attack each other."),
    ("2b1k3/8/8/8/8/8/8/4KB2 w - - 0 1", False, True, False, "Every bishop on the board stands on one square colour."),
    ("4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", False, False, False, "The bishops on the board cover both square colours."),
    ("7k/8/7P/8/8/8/8/4KB2 w - - 0 1", False, True, True,
     "The bishop stands on the square colour its rook pawn does not promote on, so it can never cover the "
     "promotion square."),
    ("7k/8/7P/8/8/8/8/4K1B1 w - - 0 1", False, True, False, "Every bishop on the board stands on one square colour."),
    ("k7/8/p7/8/8/8/8/3bK3 w - - 0 1", False, True, True,
     "The bishop stands on the square colour its rook pawn does not promote on, so it can never cover the "
     "promotion square."),
    ("k7/8/p7/8/8/8/8/2b1K3 w - - 0 1", False, True, False, "Every bishop on the board stands on one square colour."),
]


@pytest.mark.parametrize("row", BISHOP_TABLE, ids=[r[0] for r in BISHOP_TABLE])
def test_bishops(row):
    fen, opposite, same, wrong, sentence = row
    b = classify(fen).evidence.bishops
    assert (b.opposite_colours, b.same_colour, b.wrong_bishop) == (opposite, same, wrong)
    assert b.describe() == sentence
    assert repr(b) == f"<Bishops opposite_colours={'true' if opposite else 'false'}>"


@pytest.mark.parametrize("fen,opposition", [
    ("8/8/4k3/8/4K3/8/8/8 w - - 0 1", True),
    ("8/8/4k3/4P3/4K3/8/8/8 w - - 0 1", False),
    ("8/8/6k1/8/4K3/8/8/8 w - - 0 1", True),
    ("4k3/8/8/8/4K3/8/8/8 w - - 0 1", False),
    ("8/8/8/8/k1K5/8/8/8 b - - 0 1", True),
    ("8/8/8/8/k2K4/8/8/8 b - - 0 1", False),
    ("8/8/5k2/8/4K3/8/8/8 w - - 0 1", False),  # a knight's step apart
])
def test_opposition(fen, opposition):
    evidence = classify(fen).evidence
    assert evidence.opposition is opposition
    assert repr(evidence) == f"<EndingEvidence opposition={'true' if opposition else 'false'}>"


@pytest.mark.parametrize("fen,sentence", [
    ("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "Nothing in this position changes what theory says about the ending."),
    ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "What theory says about this ending is read here against the pawn race."),
    ("8/8/4k3/8/4K3/8/8/2B5 w - - 0 1",
     "What theory says about this ending is read here against the bishops and the opposition the kings stand in."),
    ("8/8/4k3/8/4K3/8/P7/2B5 w - - 0 1",
     "What theory says about this ending is read here against the pawn race, the bishops and the opposition the "
     "kings stand in."),
])
def test_evidence_sentence(fen, sentence):
    assert classify(fen).evidence.describe() == sentence


# ---- The named values ----

def test_catalogues():
    classes, techniques = EndingClass.all(), EndingTechnique.all()
    assert len(classes) == 32 and classes[0] == "k_v_k" and classes[-1] == "not_an_ending"
    assert len(techniques) == 11 and techniques[0] == "none" and techniques[-1] == "wrong_rook_pawn"
    assert classes[0].describe() == "Only the two kings are left, so nothing can be won."
    assert techniques[4].describe() == (
        "The pawn queens if its own king reaches one of the key squares in front of it, so the defending king has "
        "to keep the attacking king off them.")
    assert classes[22].describe() == "Two bishops against a knight: a win, but one that can take more than fifty moves."
    assert len({c.describe() for c in classes}) == 32 and len({t.describe() for t in techniques}) == 11


@pytest.mark.parametrize("fen,sentence", [
    ("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "White wins this ending by force, against any defence."),
    ("4k3/8/8/8/8/8/q7/4K3 w - - 0 1", "Black wins this ending by force, against any defence."),
    ("4k3/8/8/8/8/8/p7/3QK3 w - - 0 1", "White usually wins this ending, though particular positions are drawn."),
    ("4k3/8/8/8/8/8/p7/2B1K3 w - - 0 1",
     "This ending is usually drawn, and the positions that are not are won by Black."),
    ("8/8/8/8/8/8/8/K6k w - - 0 1", "This ending is a draw against correct defence, whoever is to move."),
    ("4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1",
     "Theory gives this ending no single result; it has to be judged position by position."),
])
def test_verdict_sentences(fen, sentence):
    assert classify(fen).verdict.describe() == sentence


def test_named_values_compare_with_their_names_and_kind():
    white = classify("4k3/8/8/8/8/8/8/3QK3 w - - 0 1").verdict
    black = classify("4k3/8/8/8/8/8/q7/4K3 w - - 0 1").verdict
    assert white == "win" and "win" == black and white != "draw"
    assert white != black and not (white == black)
    assert white == classify("4k3/8/8/8/8/8/8/R3K3 w - - 0 1").verdict
    assert (str(white), repr(white), white.name) == ("win", "<EndingVerdict win>", "win")
    # Draws name no winner, so every draw is the same verdict.
    draws = [classify("8/8/8/8/8/8/8/K6k w - - 0 1").verdict, classify("4K3/8/8/8/8/8/8/3nk3 w - - 0 1").verdict]
    assert draws[0] == draws[1]
    e = classify("4k3/8/8/8/8/8/8/R3K3 w - - 0 1")
    assert (str(e.class_), repr(e.class_)) == ("kr_v_k", "<EndingClass kr_v_k>")
    assert (str(e.technique), repr(e.technique)) == ("box_method", "<EndingTechnique box_method>")
    assert e.class_ == EndingClass.all()[2] and e.class_ != EndingClass.all()[1]
    assert e.technique == EndingTechnique.all()[1]
    for value in (e.class_, e.technique, e.verdict):
        assert hash(value) == hash(value.name)
        assert value.name in {value} and value in {value.name}
        assert value != 1 and value != None and value != e  # noqa: E711
        assert e.class_ != e.technique.name
        with pytest.raises(TypeError):
            value < value  # noqa: B015


def test_usually_draw_verdicts_differ_by_winner():
    rook_side = classify("1n2k3/8/8/8/8/8/8/R3K3 w - - 0 1").verdict
    assert rook_side == classify("1n2k3/8/8/8/8/8/8/R3K3 b - - 0 1").verdict
    assert rook_side != classify("1N2K3/8/8/8/8/8/8/r3k3 w - - 0 1").verdict
    assert rook_side.winner == "white"


# ---- The Python surface ----

ENDING_CLASSES = [Ending, EndingClass, EndingVerdict, EndingTechnique, MaterialSignature, EndingEvidence, PawnRace,
                  Bishops]


@pytest.mark.parametrize("cls", ENDING_CLASSES, ids=lambda c: c.__name__)
def test_classes_live_in_varo_endings_without_constructor(cls):
    assert cls.__module__ == "varo.endings" and cls.__qualname__ == cls.__name__
    assert getattr(_varo, cls.__name__) is cls
    assert cls.__doc__
    with pytest.raises(TypeError):
        cls()


def test_registration_order():
    names = [n for n in vars(_varo) if not n.startswith("__")]
    endings = ["Ending", "EndingClass", "EndingVerdict", "EndingTechnique", "MaterialSignature", "EndingEvidence",
               "PawnRace", "Bishops", "endings_classify"]
    assert [n for n in names if n in endings] == endings
    assert names.index("Game") < names.index("Ending")
    assert names.index("endings_classify") < names.index("PgnGame")


def test_results_are_new_immutable_objects():
    e = classify("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")
    assert e.signature is not e.signature and e.evidence.pawn is not e.evidence.pawn
    for value in (e, e.signature, e.class_, e.verdict, e.technique, e.evidence, e.evidence.pawn):
        assert copy.copy(value) is value and copy.deepcopy(value) is value
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(value)
        with pytest.raises(AttributeError):
            value.describe = None


def test_endings_classify_takes_only_a_position():
    with pytest.raises(TypeError, match="position"):
        endings_classify("8/8/8/8/8/8/8/K6k w - - 0 1")
    with pytest.raises(TypeError):
        endings_classify()


def test_position_and_game_give_the_same_ending():
    fen = "1K1k4/1P6/8/8/8/8/r7/5R2 w - - 0 1"
    pos = Position.from_fen(fen)
    assert repr(pos.ending()) == repr(endings_classify(pos)) == "<Ending krp_v_kr>"
    game = Game.from_position(pos)
    assert game.ending().class_ == "krp_v_kr"
    game.play("f1d1")
    assert game.ending().evidence.pawn.attacker_in_front and game.ending().signature.text == "KRPvKR"
    assert Game().ending().class_ == "not_an_ending"


def test_philidor_with_the_defending_king_in_front():
    e = classify("4k3/r7/8/4P3/4K3/8/8/7R w - - 0 1")
    assert (e.class_, e.verdict, e.verdict.winner, e.technique) == ("krp_v_kr", "usually_draw", "white", "philidor")


@pytest.mark.parametrize("fen", [r[0] for r in CLASS_TABLE + THEORY_TABLE])
def test_classification_is_the_same_with_the_colours_swapped(fen):
    a, b = classify(fen), Position.from_fen(fen).mirrored().ending()
    assert (a.class_, a.verdict.name, a.technique, a.signature.text) == (
        b.class_, b.verdict.name, b.technique, b.signature.text)
    if a.verdict.winner is not None:
        assert {a.verdict.winner, b.verdict.winner} == {"white", "black"}


def test_every_position_of_a_game_collection_classifies(data_dir):
    counts = Counter()
    for pgn in pgn_read(data_dir / "pgn" / "capablanca.pgn"):
        for pos in pgn.game().positions:
            e = pos.ending()
            sig = e.signature
            for colour in ("w", "b"):
                for role in "pnbrqk":
                    assert sig.count(colour, role) == len(pos.by_piece(role, colour))
            assert e.describe() and e.verdict.describe() and e.evidence.describe() and sig.describe()
            counts[e.class_.name] += 1
    assert counts["not_an_ending"] > counts["pawns"] > 0
    assert set(counts) <= {c.name for c in EndingClass.all()}


# ---- Oracles ----

@lru_cache(maxsize=None)
def rank_text(cells: tuple) -> str:
    out, empty = "", 0
    for cell in cells:
        if cell is None:
            empty += 1
        else:
            out += (str(empty) if empty else "") + cell
            empty = 0
    return out + (str(empty) if empty else "")


def three_unit_positions(letter: str):
    """Every legal position of two kings and one more unit (a FEN letter), both sides to move."""
    for wk in range(64):
        for bk in range(64):
            if max(abs(wk % 8 - bk % 8), abs(wk // 8 - bk // 8)) <= 1:
                continue
            for sq in range(64):
                if sq in (wk, bk) or (letter in "Pp" and not 8 <= sq < 56):
                    continue
                board = [None] * 64
                board[wk], board[bk], board[sq] = "K", "k", letter
                placement = "/".join(rank_text(tuple(board[r * 8:r * 8 + 8])) for r in range(7, -1, -1))
                for side in "wb":
                    try:
                        yield Position.from_fen(f"{placement} {side} - - 0 1")
                    except FenError:  # the side not to move stands in check
                        pass


@pytest.mark.parametrize("letter", list("QRBNPqrbnp"))
def test_win_and_draw_verdicts_agree_with_the_tables(letter, gaviota):
    """Every three-unit position: a `win` is a mate for its winner in the tables, a `draw` a draw."""
    claims, seen = [], Counter()
    for pos in three_unit_positions(letter):
        verdict = pos.ending().verdict
        seen[verdict.name] += 1
        if verdict == "win":
            claims.append((pos, verdict.winner[0]))
        elif verdict == "draw":
            claims.append((pos, "d"))
    results = gaviota([" ".join(pos.fen.split()[:2]) for pos, _ in claims])
    assert len(results) == len(claims)
    wrong = [(pos.fen, claim, result) for (pos, claim), result in zip(claims, results) if claim != result]
    assert not wrong, f"{len(wrong)} of {len(claims)} verdicts disagree, for example {wrong[:5]}"
    # The check means something only if most positions carry a firm verdict (for the pawn,
    # those outside the square or in the rook pawn's corner).
    assert len(claims) > (0.45 if letter in "Pp" else 0.9) * sum(seen.values())


def random_positions(rng: random.Random, strong: str, count: int):
    """Legal positions of two kings and the units `strong` (FEN letters), pawns off the edge ranks."""
    made = 0
    while made < count:
        squares = rng.sample(range(64), len(strong) + 2)
        if any(letter in "Pp" and not 8 <= sq < 56 for letter, sq in zip(strong, squares[2:])):
            continue
        board = [None] * 64
        board[squares[0]], board[squares[1]] = "K", "k"
        for letter, sq in zip(strong, squares[2:]):
            board[sq] = letter
        placement = "/".join(rank_text(tuple(board[r * 8:r * 8 + 8])) for r in range(7, -1, -1))
        try:
            pos = Position.from_fen(f"{placement} {rng.choice('wb')} - - 0 1")
        except FenError:
            continue
        made += 1
        yield pos


@pytest.mark.parametrize("strong", ["QQ", "QR", "RR", "QP", "qr", "rr", "QRP", "QPP", "RRP", "rrp"])
def test_win_verdicts_are_mates_for_stockfish(strong, engine):
    """A sample of four- and five-unit positions with a `win` verdict: the search finds the
    mate, for the winner."""
    rng = random.Random(f"endings {strong}")
    checked = 0
    for pos in random_positions(rng, strong, 8):
        verdict = pos.ending().verdict
        if verdict != "win":
            continue
        mate = engine.mate_in(pos.fen, 24)
        winner_to_move = pos.side_to_move == verdict.winner
        assert mate is not None and (mate > 0 if winner_to_move else mate <= 0), (pos.fen, mate)
        checked += 1
    assert checked >= 4


def test_results_and_failures_leave_reference_counts_and_memory_where_they_were():
    import sys

    from test_memory import resident_bytes

    pos = Position.from_fen("7k/8/7P/8/8/8/8/4KB2 w - - 0 1")
    name, bad = "kbp_v_k", "x"
    refs = (sys.getrefcount(pos), sys.getrefcount(name), sys.getrefcount(bad))
    warm = resident_bytes()
    for _ in range(100_000):
        e = pos.ending()
        sig, ev = e.signature, e.evidence
        e.class_ == name and e.verdict == "draw" and hash(e.technique)
        sig.describe(), ev.describe(), ev.pawn.describe(), ev.bishops.describe(), e.verdict.winner
        try:
            sig.count(bad, "r")
        except varo.ParseError:
            pass
        try:
            endings_classify(bad)
        except TypeError:
            pass
    assert (sys.getrefcount(pos), sys.getrefcount(name), sys.getrefcount(bad)) == refs
    assert resident_bytes() - warm < 2 * 1024 * 1024
