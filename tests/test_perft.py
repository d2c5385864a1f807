"""Move generation counted against published perft figures, in C++ and through Python."""

import subprocess
import sys

import pytest

import varo
from varo import CHESS960, CLASSIC, Position
from varo.__main__ import perft_program

from conftest import DATA


def perft_lines():
    for line in (DATA / "perft.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            variant, fen, *counts = line.split(";")
            yield variant, fen, [int(c.split()[1]) for c in counts]


@pytest.mark.parametrize("backend", ["magic", "pext"])
def test_cpp_perft_matches_every_listed_count(backend):
    # Where the CPU lacks BMI2 the PEXT run falls back to magic, so both runs always count.
    run = subprocess.run([str(perft_program()), "--file", str(DATA / "perft.txt"), "--backend", backend],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "all counts match" in run.stdout


def varo_divide(fen: str, depth: int, chess960: bool) -> dict[str, int]:
    command = [str(perft_program()), fen, str(depth), "--divide"] + (["--chess960"] if chess960 else [])
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    pairs = (line.split(": ") for line in out.splitlines() if ": " in line and not line.startswith("Nodes"))
    return {move: int(count) for move, count in pairs}


@pytest.mark.parametrize("variant,fen,counts", list(perft_lines()))
def test_divide_agrees_with_stockfish(engine, variant, fen, counts):
    engine.set_chess960(variant == "chess960")
    assert varo_divide(fen, 2, variant == "chess960") == engine.divide(fen, 2)


def test_perft_command():
    fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    run = subprocess.run([sys.executable, "-m", "varo", "perft", fen, "4"], capture_output=True,
                         text=True, check=True)
    assert "nodes 197281 " in run.stdout and "nps" in run.stdout


def python_perft(pos, depth, variant):
    if depth == 1:
        return len(pos.legal_moves(variant=variant))
    return sum(python_perft(pos.play(m, variant=variant), depth - 1, variant)
               for m in pos.legal_moves(variant=variant))


@pytest.mark.parametrize("variant,fen,counts", list(perft_lines()))
def test_python_perft_to_depth_2(variant, fen, counts):
    rules = CHESS960 if variant == "chess960" else CLASSIC
    pos = Position.from_fen(fen)
    assert python_perft(pos, 2, rules) == counts[1]


@pytest.mark.parametrize("variant,fen,counts", list(perft_lines()))
def test_notation_and_fen_round_trips(variant, fen, counts):
    rules = CHESS960 if variant == "chess960" else CLASSIC
    root = Position.from_fen(fen)
    for pos in [root] + [root.play(m, variant=rules) for m in root.legal_moves(variant=rules)]:
        assert Position.from_fen(pos.fen) == pos
        for m in pos.legal_moves(variant=rules):
            san = pos.san(m, variant=rules)
            assert pos.parse_san(san, variant=rules) == m
            assert pos.parse_uci(pos.uci(m, variant=rules), variant=rules) == m
            assert pos.parse_uci(pos.uci(m, variant=rules, castling="king_two_squares"), variant=rules) == m


# Chess960 castlings the generator and the SAN reader must settle alike: the castling rook
# and the king are lifted off before the king's squares are judged, the king may already
# stand on its destination or land on the rook's square, and both units' paths must be empty.
CHESS960_CASTLINGS = [
    # a1's rook attacks c1 through b1 once the castling rook leaves it
    ("4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", set()),
    # the king stays on c1, which the b1 rook alone shields
    ("4k3/8/8/8/8/8/8/rRK5 w B - 0 1", set()),
    ("4k3/8/8/8/8/8/8/RK6 w A - 0 1", {"O-O-O"}),
    ("2r1k3/8/8/8/8/8/8/RK6 w A - 0 1", set()),
    ("4k3/8/8/8/8/8/8/6KR w H - 0 1", {"O-O"}),
    ("4k3/8/8/8/8/8/8/5KR1 w G - 0 1", {"O-O"}),
    # the king would land on g1, the rook's square, which h2's bishop covers
    ("4k3/8/8/8/8/8/7b/5KR1 w G - 0 1", set()),
    ("4k3/8/8/8/8/8/8/1R1NK3 w B - 0 1", set()),
    # e8's rook covers e1 once the short castling rook leaves it
    ("rk2r3/8/8/8/8/8/8/RK2R3 w AEae - 0 1", {"O-O-O"}),
    ("Rr1k4/8/8/8/8/8/8/4K3 b b - 0 1", set()),
    ("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", {"O-O-O"}),
    ("qr1k2r1/8/8/8/8/8/8/QR1K2R1 w GBgb - 0 1", {"O-O-O+"}),
    ("4k3/8/8/8/8/8/8/2KR3r w D - 0 1", set()),
]


@pytest.mark.parametrize("fen,castlings", CHESS960_CASTLINGS)
def test_chess960_castling_agrees_with_stockfish_and_the_san_reader(engine, fen, castlings):
    engine.set_chess960(True)
    pos = Position.from_fen(fen)
    legal = pos.legal_moves(variant=CHESS960)
    assert {pos.san(m, variant=CHESS960) for m in legal if m.kind == "castling"} == castlings
    assert {pos.uci(m, variant=CHESS960) for m in legal} == engine.perft1(fen)
    assert varo_divide(fen, 3, True) == engine.divide(fen, 3)
    for text in ["O-O", "O-O-O"]:
        if text in {san.rstrip("+#") for san in castlings}:
            assert pos.parse_san(text, variant=CHESS960).kind == "castling"
        else:
            with pytest.raises(varo.MoveParseError, match="no such legal move"):
                pos.parse_san(text, variant=CHESS960)
