"""The `varo` command line and SVG boards against the library calls they rest on, in the
same run.

Run: .venv/bin/python bench/bench_cli.py [--repeat N]
Builds bench/out/cli-corpus.pgn from the collections in tests/data/pgn repeated N times
(10 by default: 8,480 games), then times, best of three:
  - `varo count FILE` (a whole process: games and bad games, read game by game) against
    `pgn_count(path)` in this process, and against starting `python -c "import varo"`
  - `varo book build FILE -o BOOK` against PolyglotBuilder.add_pgn + write in this process
  - varo.svg.board(position) per call against Position.from_fen per call
and prints each time and the ratio to its reference.
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

from varo import Position, svg
from varo.pgn import pgn_count
from varo.polyglot import PolyglotBuilder

ROOT = Path(__file__).resolve().parent.parent


def best_of(runs: int, work) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def command(*args: str) -> None:
    subprocess.run([sys.executable, "-m", "varo", *args], check=True, stdout=subprocess.DEVNULL)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=10)
    args = parser.parse_args()
    out = ROOT / "bench" / "out"
    out.mkdir(exist_ok=True)
    corpus = out / "cli-corpus.pgn"
    with corpus.open("wb") as f:
        for _ in range(args.repeat):
            for source in sorted((ROOT / "tests" / "data" / "pgn").glob("*.pgn")):
                f.write(source.read_bytes())
                f.write(b"\n")
    size = corpus.stat().st_size / 1e6
    games = pgn_count(corpus)
    print(f"corpus: {games} games, {size:.1f} MB")

    startup = best_of(3, lambda: subprocess.run([sys.executable, "-c", "import varo"], check=True))
    counted = best_of(3, lambda: command("count", str(corpus)))
    library = best_of(3, lambda: pgn_count(corpus))
    print(f"interpreter start and import varo: {startup * 1000:.0f} ms")
    print(f"varo count: {counted:.3f} s ({size / counted:.1f} MB/s); pgn_count: {library:.3f} s "
          f"({size / library:.1f} MB/s); ratio {counted / library:.1f}, "
          f"{(counted - startup) / library:.1f} without the start")

    book = out / "cli-book.bin"

    def build_in_process() -> None:
        builder = PolyglotBuilder(max_ply=30)
        builder.add_pgn(corpus)
        builder.write(book)

    built = best_of(3, lambda: command("book", "build", str(corpus), "-o", str(book), "--max-ply", "30"))
    in_process = best_of(3, build_in_process)
    print(f"varo book build: {built:.3f} s; PolyglotBuilder: {in_process:.3f} s; ratio {built / in_process:.1f}, "
          f"{(built - startup) / in_process:.1f} without the start")

    position = Position.from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
    calls = 2000
    drawn = best_of(3, lambda: [svg.board(position, last_move="e1h1", arrows=[("e5", "f7")]) for _ in range(calls)])
    fen = position.fen
    read = best_of(3, lambda: [Position.from_fen(fen) for _ in range(calls)])
    print(f"svg.board: {drawn / calls * 1e6:.0f} us per board; from_fen: {read / calls * 1e6:.2f} us; "
          f"ratio {drawn / read:.0f}")
    book.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
