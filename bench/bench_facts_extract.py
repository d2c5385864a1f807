"""Positions per second from a PGN file to arrays of every fact.

Run: .venv/bin/python bench/bench_facts_extract.py [--quick]
Each way reads the games of one PGN file, replays them into positions and builds one
array per fact of the layout for every position:

- the reference: `Position.facts()` per position, its `to_dict()` read through the
  layout's kind trees into one `array.array` per fact (what a caller does without
  `FactsExtractor`);
- `FactsExtractor(threads=1)` and `FactsExtractor(threads=2)` over the same positions.

Prints positions per second for each and its ratio to the reference measured in the
same run.
"""

import array
import sys
import time
from pathlib import Path

import varo
from varo.pgn import pgn_read

CORPUS = Path(__file__).resolve().parent.parent / "tests" / "data" / "pgn" / "capablanca.pgn"
QUICK = "--quick" in sys.argv[1:]
POSITIONS = 1_000 if QUICK else 10_000
LAYOUT = varo.facts_layout()
SQUARES = [f + r for r in "12345678" for f in "abcdefgh"]
TYPECODES = {"bool": "B", "uint8": "B", "uint16": "H", "uint32": "I", "int8": "b", "int16": "h",
             "int32": "i", "float32": "f"}


def positions_of_pgn():
    positions = []
    for game in pgn_read(CORPUS):
        positions.extend(game.game().positions)
        if len(positions) >= POSITIONS:
            break
    return positions[:POSITIONS]


def elements(kind, value, out):
    k = kind["kind"]
    if k == "named":
        out.append(kind["codes"].index(value))
    elif k == "square_set":
        out.extend(name in value for name in SQUARES)
    elif k == "file_set":
        out.extend(f in value for f in "abcdefgh")
    elif k == "optional":
        if value is None:
            out.append(-1)
        else:
            elements(kind["item"], value, out)
    elif k == "fixed":
        for item in value:
            elements(kind["item"], item, out)
    elif k == "by_colour":
        elements(kind["item"], value["white"], out)
        elements(kind["item"], value["black"], out)
    else:
        out.append(value)


def by_objects():
    positions = positions_of_pgn()
    arrays = {e["name"]: array.array(TYPECODES[e["dtype"]]) for e in LAYOUT}
    for position in positions:
        data = position.facts().to_dict()
        for entry in LAYOUT:
            group, field = entry["name"].split(".")
            elements(entry["kind"], data[group][field], arrays[entry["name"]])
    return len(positions)


def by_extractor(threads):
    extractor = varo.FactsExtractor(threads=threads)

    def run():
        positions = positions_of_pgn()
        extractor.from_positions(positions)
        return len(positions)

    return run


def rate(fn) -> float:
    best = float("inf")
    for _ in range(2 if QUICK else 3):
        start = time.perf_counter()
        n = fn()
        best = min(best, time.perf_counter() - start)
    return n / best


def main() -> None:
    reference = rate(by_objects)
    print(f"{POSITIONS} positions of {CORPUS.name}")
    print(f"{'per-position objects (reference)':36} {reference:10.0f} positions/s  1.00x")
    for threads in (1, 2):
        r = rate(by_extractor(threads))
        print(f"{f'FactsExtractor(threads={threads})':36} {r:10.0f} positions/s  {r / reference:.2f}x")


if __name__ == "__main__":
    main()
