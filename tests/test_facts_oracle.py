"""Move-driven facts against Stockfish: for every legal move, whether it checks, mates or
stalemates, read from `go perft 1` and `d` after the move; the tactics group and the
annotated moves must count the same."""

import random

import pytest

from varo import CHESS960, CLASSIC, Position

PLAYOUTS = 8
PLIES = 90

# Positions where a move mates or stalemates, which random playouts seldom reach.
FIXED = [
    "7k/8/5K2/8/8/8/8/6Q1 w - - 0 1",
    "k7/8/1K6/8/8/8/8/7R w - - 0 1",
    "k7/8/8/8/8/8/8/KQ6 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "8/8/8/8/8/5k2/4p3/4K3 b - - 0 1",
    "4k3/4P3/4K3/8/8/8/8/8 w - - 0 1",
    "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
]


def playout_positions(variant, rng):
    """Positions along random games; captures are preferred half the time, so the games
    thin out into endings where mates and stalemates in one occur."""
    for _ in range(PLAYOUTS):
        pos = variant.start_position(rng.randrange(960)) if variant is CHESS960 else variant.start_position()
        for _ in range(PLIES):
            moves = pos.legal_moves(variant=variant)
            if not moves:
                break
            yield pos
            captures = [m for m in moves if m.is_capture]
            pos = pos.play(rng.choice(captures if captures and rng.random() < 0.5 else moves), variant=variant)


def engine_counts(engine, fen):
    """Legal moves, checking moves, and whether one mates and one stalemates, by Stockfish."""
    moves = engine.perft1(fen)
    checks, mate, stalemate = 0, False, False
    for mv in moves:
        after, checkers = engine.after(fen, mv)
        stuck = not engine.perft1(after)
        checks += bool(checkers)
        mate |= bool(checkers) and stuck
        stalemate |= not checkers and stuck
    return len(moves), checks, mate, stalemate


def check_position(engine, pos, variant):
    legal, checks, mate, stalemate = engine_counts(engine, pos.fen)
    side = pos.side_to_move
    tactics = pos.facts(variant=variant).tactics
    assert getattr(tactics.legal_move_count, side) == legal, pos.fen
    assert getattr(tactics.check_count, side) == checks, pos.fen
    assert getattr(tactics.mate_in_1, side) == mate, pos.fen
    assert getattr(tactics.stalemate_in_1, side) == stalemate, pos.fen
    annotated = pos.annotated_moves(variant=variant)
    assert len(annotated) == legal, pos.fen
    assert sum(a.facts.gives_check for a in annotated) == checks, pos.fen


@pytest.mark.parametrize("variant", [CLASSIC, CHESS960], ids=["chess", "chess960"])
def test_checks_mates_and_stalemates_in_one_match_stockfish_on_playouts(engine, variant):
    rng = random.Random(1015 if variant is CHESS960 else 15)
    engine.set_chess960(variant is CHESS960)
    for pos in playout_positions(variant, rng):
        check_position(engine, pos, variant)


@pytest.mark.parametrize("fen", FIXED)
def test_checks_mates_and_stalemates_in_one_match_stockfish_where_they_occur(engine, fen):
    engine.set_chess960(False)
    check_position(engine, Position.from_fen(fen), CLASSIC)
