"""Readers given arbitrary text fail only with the library's own errors."""

import string

from hypothesis import given, settings
from hypothesis import strategies as st

import varo
from varo import CHESS960, Move, Position

FEN_ALPHABET = "pnbrqkPNBRQK12345678/ wb-KQkqabcdefghABCDEFGH0+9é\u00a0\t"
KIWIPETE = Position.from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
SAN_ALPHABET = "NBRQKabcdefgh12345678xX=+#!?-O0o " + "é\x00"


@settings(max_examples=400)
@given(st.text(alphabet=FEN_ALPHABET, max_size=90))
def test_fen_reader_never_crashes(text):
    try:
        p = Position.from_fen(text)
    except varo.FenError:
        return
    assert Position.from_fen(p.fen) == p


@settings(max_examples=400)
@given(st.text(alphabet=SAN_ALPHABET, max_size=10))
def test_san_and_uci_readers_never_crash(text):
    for variant in (None, CHESS960):
        for read in (KIWIPETE.parse_san, KIWIPETE.parse_uci):
            try:
                m = read(text, variant=variant)
            except varo.MoveParseError:
                continue
            assert m in KIWIPETE.legal_moves(variant=variant)
    try:
        Move.from_uci(text)
    except varo.ParseError:
        pass


@settings(max_examples=200)
@given(st.text(alphabet=string.printable + "é\ud800", max_size=12))
def test_board_value_parsers_never_crash(text):
    for parse in (lambda t: varo.SquareSet([t]), lambda t: varo.FileSet([t]),
                  lambda t: varo.ByColour(0, 1).of(t), lambda t: varo.Variant.named(t)):
        try:
            parse(text)
        except varo.ParseError as e:
            assert str(e).startswith("not a ")
