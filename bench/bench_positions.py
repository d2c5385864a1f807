"""Per-call cost of the position API from Python.

Run: .venv/bin/python bench/bench_positions.py [--quick]
Prints ns per call for each operation, and its ratio to a trivial built-in method call
(`dict.get`) measured in the same run, so figures compare across machines.
"""

import sys
import timeit

from varo import Move, Position

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

start = Position.from_fen(START)
kiwipete = Position.from_fen(KIWIPETE)
e4 = Move.from_uci("e2e4")
legal_e4 = start.parse_uci("e2e4")
kiwi_move = kiwipete.parse_san("Qxf6")
d = {"a": 1}

CASES = [
    ("Position.from_fen(start)", lambda: Position.from_fen(START)),
    ("start.legal_moves()", lambda: start.legal_moves()),
    ("kiwipete.legal_moves() (48)", lambda: kiwipete.legal_moves()),
    ("start.play(move)", lambda: start.play(legal_e4)),
    ("start.play('e2e4')", lambda: start.play("e2e4")),
    ("start.san(move)", lambda: start.san(e4)),
    ("kiwipete.san(Qxf6)", lambda: kiwipete.san(kiwi_move)),
    ("start.parse_san('Nf3')", lambda: start.parse_san("Nf3")),
    ("kiwipete.parse_san('Qxf6')", lambda: kiwipete.parse_san("Qxf6")),
    ("start.polyglot_key", lambda: start.polyglot_key),
    ("start.fen", lambda: start.fen),
]


# --quick: a tenth of the calls, for a first look.
NUMBER = 20_000 if "--quick" in sys.argv[1:] else 200_000


def per_call(fn, number=NUMBER) -> float:
    return min(timeit.repeat(fn, number=number, repeat=5)) / number * 1e9


def main() -> None:
    empty = per_call(lambda: None)
    reference = per_call(lambda: d.get("a")) - empty
    print(f"reference dict.get: {reference:.1f} ns (lambda overhead {empty:.1f} ns removed from all)")
    print(f"{'operation':32} {'ns':>8} {'x dict.get':>10}")
    for name, fn in CASES:
        t = per_call(fn) - empty
        print(f"{name:32} {t:8.1f} {t / reference:10.1f}")


if __name__ == "__main__":
    main()
