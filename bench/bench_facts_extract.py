"""Positions per second from a PGN file to arrays of every fact.

Run: .venv/bin/python bench/bench_facts_extract.py [--quick]
Each way reads the same games (the first games of capablanca.pgn, about 10,000 positions;
1,000 with --quick) and builds one array per fact of the layout for every position of
their main lines, each position's facts read with the plies before it:

- the reference: each game replayed into a `Game`, `Game.facts()` at every ply, its
  `to_dict()` read through the layout's kind trees into one `array.array` per fact (what a
  caller does without `FactsExtractor`);
- `FactsExtractor.iter_pgn(path)` with threads=1 and threads=2: straight from the file to
  arrays in C++, without the interpreter lock;
- `FactsExtractor.from_positions` over the games' positions (threads=1 and 2), the bare
  positions without their history, for comparison.

Prints positions per second for each and its ratio to the reference measured in the
same run.
"""

import array
import sys
import tempfile
import time
from pathlib import Path

import varo
from varo import Game
from varo.pgn import pgn_read

CORPUS = Path(__file__).resolve().parent.parent / "tests" / "data" / "pgn" / "capablanca.pgn"
QUICK = "--quick" in sys.argv[1:]
POSITIONS = 1_000 if QUICK else 10_000
LAYOUT = varo.facts_layout()
SQUARES = [f + r for r in "12345678" for f in "abcdefgh"]
TYPECODES = {"bool": "B", "uint8": "B", "uint16": "H", "uint32": "I", "int8": "b", "int16": "h",
             "int32": "i", "float32": "f"}


def first_games(path: Path) -> bytes:
    """The first games of the corpus holding at least POSITIONS positions, as PGN text."""
    data = path.read_bytes()
    positions, cut = 0, 0
    for game in pgn_read(path):
        positions += len(game.mainline()) + 1
        cut = data.find(b"\n[Event ", cut + 1)
        if positions >= POSITIONS or cut < 0:
            break
    return data if cut < 0 else data[: cut + 1]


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


def by_objects(path):
    def run():
        arrays = {e["name"]: array.array(TYPECODES[e["dtype"]]) for e in LAYOUT}
        n = 0
        for pgn_game in pgn_read(path):
            played = pgn_game.game()
            game = Game.from_position(played.start_position, variant=played.variant)
            for ply in range(len(played.moves) + 1):
                data = game.facts().to_dict()
                for entry in LAYOUT:
                    group, field = entry["name"].split(".")
                    elements(entry["kind"], data[group][field], arrays[entry["name"]])
                if ply < len(played.moves):
                    game.play(played.moves[ply])
                n += 1
        return n

    return run


def by_pgn(path, threads):
    extractor = varo.FactsExtractor(threads=threads)

    def run():
        return sum(len(batch["ply"]) for batch in extractor.iter_pgn(path))

    return run


def by_positions(path, threads):
    extractor = varo.FactsExtractor(threads=threads)

    def run():
        positions = [p for game in pgn_read(path) for p in game.game().positions]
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
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "games.pgn"
        path.write_bytes(first_games(CORPUS))
        reference = rate(by_objects(path))
        n = by_pgn(path, 1)()
        print(f"{n} positions of the first games of {CORPUS.name}")
        print(f"{'Game.facts() objects (reference)':40} {reference:10.0f} positions/s  1.00x")
        for threads in (1, 2):
            r = rate(by_pgn(path, threads))
            print(f"{f'iter_pgn, threads={threads}':40} {r:10.0f} positions/s  {r / reference:.2f}x")
        for threads in (1, 2):
            r = rate(by_positions(path, threads))
            print(f"{f'from_positions, no history, threads={threads}':40} {r:10.0f} positions/s  {r / reference:.2f}x")


if __name__ == "__main__":
    main()
