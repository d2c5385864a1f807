"""The C++ move generator through the stand-alone perft program.

Node counts are checked against the published figures in tests/data/perft.txt, and the
per-move counts of a shallow perft against Stockfish's own `go perft` when it is installed.
"""
import glob
import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PERFT_FILE = os.path.join(ROOT, "tests", "data", "perft.txt")


def find_binary():
    hits = glob.glob(os.path.join(ROOT, "build", "**", "varo_perft"), recursive=True)
    return sorted(hits)[0] if hits else None


BINARY = find_binary()
STOCKFISH = shutil.which("stockfish") or ("/usr/games/stockfish" if os.path.exists("/usr/games/stockfish") else None)

pytestmark = pytest.mark.skipif(BINARY is None, reason="varo_perft not built")


def perft_lines():
    out = []
    with open(PERFT_FILE) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                variant, fen, *counts = line.strip().split(";")
                out.append((variant, fen, counts))
    return out


@pytest.mark.parametrize("backend", ["magic", "pext"])
def test_every_listed_depth_matches(backend):
    # pext falls back to magic on CPUs without BMI2, so both runs are always meaningful.
    run = subprocess.run([BINARY, "--file", PERFT_FILE, "--backend", backend], capture_output=True, text=True)
    assert "MISMATCH" not in run.stdout, run.stdout
    assert run.returncode == 0, run.stdout + run.stderr


def varo_divide(fen, depth, chess960):
    args = [BINARY, fen, str(depth), "--divide"] + (["--chess960"] if chess960 else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return dict((m, int(n)) for m, n in (l.split(": ") for l in out.splitlines() if ": " in l and not l.startswith("Nodes")))


@pytest.fixture(scope="module")
def stockfish():
    if STOCKFISH is None:
        pytest.skip("stockfish not installed")
    p = subprocess.Popen([STOCKFISH], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        p.stdin.write(line + "\n")
        p.stdin.flush()

    def divide(fen, depth, chess960):
        send("setoption name UCI_Chess960 value %s" % ("true" if chess960 else "false"))
        send("position fen " + fen)
        send("go perft %d" % depth)
        moves = {}
        for line in iter(p.stdout.readline, ""):
            if line.startswith("Nodes searched"):
                return moves
            if ": " in line and not line.startswith("info"):
                m, n = line.strip().split(": ")
                moves[m] = int(n)
        raise RuntimeError("stockfish exited")

    send("uci")
    yield divide
    send("quit")
    p.wait()


@pytest.mark.parametrize("variant,fen", [(v, f) for v, f, _ in perft_lines()])
def test_divide_agrees_with_stockfish(stockfish, variant, fen):
    chess960 = variant == "chess960"
    assert varo_divide(fen, 2, chess960) == stockfish(fen, 2, chess960)
