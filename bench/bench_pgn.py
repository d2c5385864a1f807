"""PGN reading from Python against `pgn-extract -r` on the same file, in the same run.

Run: .venv/bin/python bench/bench_pgn.py [--repeat N]
Builds bench/out/corpus.pgn from the collections in tests/data/pgn repeated N times
(25 by default: 21,200 games), then times, best of three:
  - pgn-extract -s -r (parses and checks every move; Debian package pgn-extract)
  - varo.pgn.pgn_count(path)
  - iterating varo.pgn.pgn_read(path), reading each game's headers and result
  - the same, replaying each main line with PgnGame.game()
and prints MB/s, games/s and the ratio of pgn-extract's time to varo's.

Then it reads one game of many tags, and one of four times as many, and prints the ratio
of the two times: about 4 when tag handling is linear (16 would be quadratic).

With --memory it instead streams a corpus of --repeat copies (use 400 or more for a few
hundred MB) through pgn_read and prints the resident memory every 100,000 games: it stays
flat, since games are read one at a time.
"""

import argparse
import shutil
import subprocess
import time
from pathlib import Path

from varo.pgn import pgn_count, pgn_read, pgn_read_string

ROOT = Path(__file__).resolve().parent.parent


def build_corpus(repeat: int) -> Path:
    out = ROOT / "bench" / "out"
    out.mkdir(parents=True, exist_ok=True)
    corpus = out / "corpus.pgn"
    parts = [p.read_bytes() for p in sorted((ROOT / "tests" / "data" / "pgn").glob("*.pgn"))]
    corpus.write_bytes(b"".join(b"\n".join(parts) + b"\n" for _ in range(repeat)))
    return corpus


def best_of(fn, runs: int = 3) -> tuple[float, object]:
    best, result = float("inf"), None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def headers_and_results(path):
    n = 0
    for g in pgn_read(path):
        g.headers
        g.result
        n += 1
    return n


def replay(path):
    n = 0
    for g in pgn_read(path):
        g.game()
        n += 1
    return n


def many_tags(n: int) -> str:
    return "".join(f'[Tag{i} "value {i}"]\n' for i in range(n)) + "\n1. e4 e5 *\n"


def tag_scaling(n: int) -> None:
    """Times reading a game of n tags and one of 4n tags, tree and count."""
    out = ROOT / "bench" / "out"
    print(f"{'one game of many tags':40} {'n':>8} {'4n':>8} {'ratio':>7}")
    small, large = many_tags(n), many_tags(4 * n)
    for name, fn in [("pgn_read_string: headers", lambda t, p: next(pgn_read_string(t)).headers),
                     ("pgn_count(path)", lambda t, p: pgn_count(p))]:
        times = []
        for text, file in [(small, out / "tags_small.pgn"), (large, out / "tags_large.pgn")]:
            file.write_text(text)
            t, _ = best_of(lambda: fn(text, file))
            times.append(t)
        print(f"{name:40} {times[0]:8.3f} {times[1]:8.3f} {times[1] / times[0]:6.1f}x")


def resident_mb() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 1e6


def memory(corpus: Path) -> None:
    print(f"streaming {corpus.stat().st_size / 1e6:.0f} MB; resident memory:")
    for n, g in enumerate(pgn_read(corpus), 1):
        g.headers
        if n % 100_000 == 0:
            print(f"  after {n} games: {resident_mb():.1f} MB")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=25)
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--tags", type=int, default=25_000, help="tags of the smaller many-tag game")
    args = parser.parse_args()
    corpus = build_corpus(args.repeat)
    if args.memory:
        memory(corpus)
        return
    mb = corpus.stat().st_size / 1e6
    extract = shutil.which("pgn-extract") or shutil.which("pgn-extract", path="/usr/games")
    reference = None
    if extract:
        reference, _ = best_of(lambda: subprocess.run([extract, "-s", "-r", str(corpus)], capture_output=True))
    print(f"corpus {corpus} ({mb:.1f} MB)")
    print(f"{'reader':40} {'time s':>8} {'MB/s':>7} {'games/s':>9} {'vs pgn-extract':>15}")
    if reference:
        print(f"{'pgn-extract -s -r':40} {reference:8.3f} {mb / reference:7.1f} {'':>9} {'1.0x':>15}")
    for name, fn in [("pgn_count(path)", lambda: pgn_count(corpus)),
                     ("pgn_read(path): headers and result", lambda: headers_and_results(corpus)),
                     ("pgn_read(path): PgnGame.game()", lambda: replay(corpus))]:
        t, games = best_of(fn)
        ratio = f"{reference / t:.1f}x" if reference else "-"
        print(f"{name:40} {t:8.3f} {mb / t:7.1f} {games / t:9.0f} {ratio:>15}")
    print()
    tag_scaling(args.tags)


if __name__ == "__main__":
    main()
