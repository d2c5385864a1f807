"""Round trip of one search: Engine.play at `go depth 1` against Stockfish, next to the same
loop written directly over subprocess pipes in Python (position, go, read to bestmove).

Run: .venv/bin/python bench/bench_uci.py [ROUNDS]
Prints microseconds per round trip for each, and their ratio (varo / subprocess).
"""

import shutil
import subprocess
import sys
import time

import varo
from varo.uci import Engine, Limits

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
STOCKFISH = shutil.which("stockfish") or shutil.which("stockfish", path="/usr/games")


def game_of(moves):
    game = varo.Game()
    for m in moves:
        game.play(m)
    return game


MOVES = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"]
GAME = game_of(MOVES)
POSITION = "position startpos moves " + " ".join(MOVES)


def with_varo(rounds):
    with Engine(STOCKFISH) as engine:
        engine.handshake()
        engine.set_option("Threads", 1)
        engine.is_ready()
        limits = Limits(depth=1)
        engine.play(GAME, limits)
        t0 = time.perf_counter()
        for _ in range(rounds):
            engine.play(GAME, limits)
        return (time.perf_counter() - t0) / rounds


def with_subprocess(rounds):
    proc = subprocess.Popen([STOCKFISH], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    send, read = proc.stdin.write, proc.stdout.readline
    send("uci\n")
    while read().strip() != "uciok":
        pass
    send("setoption name Threads value 1\nisready\n")
    while read().strip() != "readyok":
        pass

    def one():
        send(POSITION + "\n")
        send("go depth 1\n")
        while not read().startswith("bestmove"):
            pass

    one()
    t0 = time.perf_counter()
    for _ in range(rounds):
        one()
    elapsed = (time.perf_counter() - t0) / rounds
    send("quit\n")
    proc.wait()
    return elapsed


def main():
    if STOCKFISH is None:
        sys.exit("stockfish is not installed")
    results = {"varo": [], "subprocess": []}
    for _ in range(3):  # interleaved, best of three
        results["varo"].append(with_varo(ROUNDS))
        results["subprocess"].append(with_subprocess(ROUNDS))
    ours, theirs = min(results["varo"]), min(results["subprocess"])
    print(f"{'round trip':28} {'us':>9}")
    print(f"{'Engine.play (varo)':28} {ours * 1e6:9.1f}")
    print(f"{'subprocess pipes (Python)':28} {theirs * 1e6:9.1f}")
    print(f"ratio varo / subprocess: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
