"""Board hash, repetition key and Polyglot key."""

import pytest

from varo import Position

from conftest import DATA

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def published_keys():
    for line in (DATA / "polyglot-keys.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            fen, key = line.rsplit(";", 1)
            yield fen, int(key, 16)


PUBLISHED_LINES = [
    ["e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"],
    ["a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"],
]


def test_published_polyglot_keys_from_fen():
    keys = list(published_keys())
    assert keys
    for fen, key in keys:
        assert Position.from_fen(fen).polyglot_key == key, fen


def test_published_polyglot_keys_by_playing_moves():
    expected = dict(published_keys())
    by_fen = {Position.from_fen(fen).fen: key for fen, key in expected.items()}
    matched = set()
    for line in PUBLISHED_LINES:
        p = Position.from_fen(START)
        for uci in line:
            p = p.play(uci)
            if p.fen in by_fen:
                assert p.polyglot_key == by_fen[p.fen], p.fen
                matched.add(p.fen)
    assert len(matched) == len(by_fen) - 1  # every one but the start


def test_keys_ignore_clocks():
    a = Position.from_fen(START)
    b = Position.from_fen(START.replace(" 0 1", " 12 40"))
    assert (a.key, a.polyglot_key) == (b.key, b.polyglot_key)


def test_en_passant_in_keys():
    after_e4 = Position.from_fen(START).play("e2e4")
    no_ep = Position.from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")
    assert after_e4.polyglot_key == no_ep.polyglot_key == 0x823C9B50FD114196
    assert after_e4.key != no_ep.key
    # The f-file entry is in after 1. e4 d5 2. e5 f5: a white pawn stands beside f5.
    p = after_e4.play("d7d5").play("e4e5").play("f7f5")
    q = Position.from_fen(p.fen.replace(" f6 ", " - "))
    assert p.polyglot_key != q.polyglot_key
