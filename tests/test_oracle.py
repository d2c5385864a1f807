"""Legal moves and positions against a real engine, on random playouts."""

import random

import pytest

from varo import CHESS960, CLASSIC, Position

PLAYOUTS = 12
PLIES = 40


def same_state(ours: Position, theirs_fen: str) -> None:
    """Placement, side, castling and clocks agree (engines may omit an en-passant target)."""
    theirs = Position.from_fen(theirs_fen)
    a, b = ours.fen.split(), theirs.fen.split()
    assert (a[0], a[1], a[2], a[4], a[5]) == (b[0], b[1], b[2], b[4], b[5]), (ours.fen, theirs_fen)


def playout_positions(variant, rng):
    for game in range(PLAYOUTS):
        pos = variant.start_position(rng.randrange(960)) if variant is CHESS960 else variant.start_position()
        for _ in range(PLIES):
            moves = pos.legal_moves(variant=variant)
            if not moves:
                break
            yield pos, moves
            pos = pos.play(rng.choice(moves), variant=variant)


@pytest.mark.parametrize("variant", [CLASSIC, CHESS960], ids=["chess", "chess960"])
def test_legal_moves_and_successors_match_stockfish(engine, variant):
    rng = random.Random(960 if variant is CHESS960 else 1)
    engine.set_chess960(variant is CHESS960)
    checked = 0
    for pos, moves in playout_positions(variant, rng):
        ours = {pos.uci(m, variant=variant, castling="king_two_squares") for m in moves}
        assert ours == engine.perft1(pos.fen), pos.fen
        for m in rng.sample(moves, min(3, len(moves))):
            text = pos.uci(m, variant=variant, castling="king_two_squares")
            same_state(pos.play(m, variant=variant), engine.fen_after(pos.fen, text))
        checked += 1
    assert checked > 200
