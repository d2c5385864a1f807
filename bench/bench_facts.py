"""Per-position cost of the facts from Python, over real game positions.

Run: .venv/bin/python bench/bench_facts.py [--quick]
Prints µs per position for `Position.facts()`, for writing the JSON form (measured as
`hash(facts)`, which writes the whole record's JSON text and hashes it), for `to_dict()`
(the JSON text read back by `json.loads`) and for reading every attribute of every group,
each with its ratio to `Position.legal_moves()` on the same positions, measured in the
same run, so figures compare across machines.
"""

import sys
import time
from pathlib import Path

import varo
from varo.pgn import pgn_read

CORPUS = Path(__file__).resolve().parent.parent / "tests" / "data" / "pgn" / "capablanca.pgn"
QUICK = "--quick" in sys.argv[1:]
POSITIONS = 2_000 if QUICK else 20_000
REPEAT = 3


def corpus():
    positions = []
    for game in pgn_read(CORPUS):
        positions.extend(game.game().positions)
        if len(positions) >= POSITIONS:
            break
    return positions[:POSITIONS]


def per_position(fn, items) -> float:
    best = float("inf")
    for _ in range(REPEAT):
        start = time.perf_counter()
        for item in items:
            fn(item)
        best = min(best, time.perf_counter() - start)
    return best / len(items) * 1e6


def every_attribute(facts):
    for name in facts.groups():
        group = getattr(facts, name)
        for field in FIELDS[name]:
            getattr(group, field)


FIELDS = {g["name"]: [f["name"] for f in g["fields"]] for g in varo.facts_catalogue()}


def main() -> None:
    positions = corpus()
    facts = [p.facts() for p in positions]
    reference = per_position(lambda p: p.legal_moves(), positions)
    print(f"{len(positions)} positions; reference Position.legal_moves(): {reference:.2f} µs")
    cases = [
        ("Position.facts()", lambda p: p.facts(), positions),
        ("JSON text (hash(facts))", hash, facts),
        ("Facts.to_dict()", lambda f: f.to_dict(), facts),
        ("every attribute of every group", every_attribute, facts),
    ]
    print(f"{'operation':34} {'µs':>9} {'x legal_moves':>14}")
    for name, fn, items in cases:
        t = per_position(fn, items)
        print(f"{name:34} {t:9.2f} {t / reference:14.1f}")


if __name__ == "__main__":
    main()
