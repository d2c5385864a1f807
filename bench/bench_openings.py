"""Cost of the opening-name index: its one-time build and a lookup.

Run: .venv/bin/python bench/bench_openings.py
The build happens at the first lookup or count of a process, so each sample runs in a
fresh interpreter. References measured in the same runs: as many `Position.from_fen`
calls as the catalogue has rows, and the same catalogue replayed from Python with
`parse_san` and `play` (what the index build does in C++).
"""

import statistics
import subprocess
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parents[1] / "src" / "openings" / "data"

SAMPLE = r"""
import sys, time
from pathlib import Path
from varo import Position
from varo.openings import openings_count, openings_lookup

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
rows = [line.split("\t")[2] for v in "abcde"
        for line in (Path(sys.argv[1]) / f"{v}.tsv").read_text(encoding="utf-8").splitlines()[1:]]

t0 = time.perf_counter()
count = openings_count()
build = time.perf_counter() - t0

t0 = time.perf_counter()
for _ in rows:
    Position.from_fen(START)
from_fen = time.perf_counter() - t0

t0 = time.perf_counter()
finals = []
for text in rows:
    pos = Position.from_fen(START)
    for token in text.split():
        if not token[0].isdigit():
            pos = pos.play(pos.parse_san(token))
    finals.append(pos)
replay = time.perf_counter() - t0

t0 = time.perf_counter()
for pos in finals:
    openings_lookup(pos)
lookup = (time.perf_counter() - t0) / len(finals)
print(count, len(rows), build, from_fen, replay, lookup)
"""


def main(samples: int = 7) -> None:
    runs = []
    for _ in range(samples):
        out = subprocess.run([sys.executable, "-c", SAMPLE, str(DATA)], check=True, capture_output=True, text=True)
        runs.append([float(x) for x in out.stdout.split()])
    count, rows = int(runs[0][0]), int(runs[0][1])
    build, from_fen, replay, lookup = (statistics.median(r[i] for r in runs) for i in range(2, 6))
    print(f"{rows} catalogue rows, {count} named positions; medians of {samples} fresh processes")
    print(f"index build (first openings_count):  {build * 1e3:7.2f} ms")
    print(f"{rows} x Position.from_fen:          {from_fen * 1e3:7.2f} ms   build / this = {build / from_fen:.2f}")
    print(f"same catalogue replayed from Python: {replay * 1e3:7.2f} ms   build / this = {build / replay:.3f}")
    print(f"openings_lookup per call:            {lookup * 1e9:7.0f} ns")


if __name__ == "__main__":
    main()
