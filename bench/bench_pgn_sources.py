"""PGN readers over every kind of input, as ratios measured in one run.

Run: .venv/bin/python bench/bench_pgn_sources.py [--repeat N] [--runs N]
Builds bench/out/sources.pgn from the collections in tests/data/pgn repeated N times (25 by
default: 21,200 games) and its .gz and .zst twins (.zst only with the zstandard package),
then times, best of --runs (7 by default), and prints MB/s (of uncompressed PGN) and games/s:
  - pgn-extract -s -r against pgn_count(path), one thread, and pgn_count(path, threads=2)
    against both;
  - the headers-only reader (pgn_headers) against the checking one (pgn_read, each game's
    headers read), and against pgn_count;
  - pgn_count over the .gz and .zst files and over a binary stream, against the plain file;
  - pgn_read (every game built) with threads=2 against one thread, and against pgn-extract;
  - the Dask recipe (varo.dask on a LocalCluster of two worker processes, 4 MB parts):
    counts against pgn_count(threads=2), summary records against pgn_read(threads=2).
    Left out without dask[distributed].
"""

import argparse
import gzip
import io
import os
import shutil
import subprocess
from pathlib import Path

from bench_pgn import best_of
import varo.dask
from varo.pgn import pgn_count, pgn_headers, pgn_read

ROOT = Path(__file__).resolve().parent.parent


def build(repeat: int) -> dict[str, Path]:
    out = ROOT / "bench" / "out"
    out.mkdir(parents=True, exist_ok=True)
    parts = [p.read_bytes() for p in sorted((ROOT / "tests" / "data" / "pgn").glob("*.pgn"))]
    data = b"".join(b"\n".join(parts) + b"\n" for _ in range(repeat))
    files = {"plain": out / "sources.pgn", "gz": out / "sources.pgn.gz"}
    files["plain"].write_bytes(data)
    files["gz"].write_bytes(gzip.compress(data, 6))
    try:
        import zstandard

        files["zst"] = out / "sources.pgn.zst"
        files["zst"].write_bytes(zstandard.ZstdCompressor(level=3).compress(data))
    except ImportError:
        print("(no zstandard package: the .zst row is left out)")
    # The files just written go to disk now rather than under the first timings.
    os.sync()
    return files


def read_headers(path) -> int:
    n = 0
    for g in pgn_read(path):
        g.headers
        n += 1
    return n


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=25)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    def timed(fn):
        # The same number of runs on both sides of every ratio: the machines this runs on
        # are shared, and the best of three runs of a few milliseconds still varies by a
        # fifth from one run of the script to the next.
        return best_of(fn, args.runs)

    files = build(args.repeat)
    plain = files["plain"]
    mb = plain.stat().st_size / 1e6
    print(f"corpus {plain} ({mb:.1f} MB)")
    print(f"{'reader':44} {'time s':>8} {'MB/s':>7} {'games/s':>9} {'ratio':>22}")

    def row(name, t, games, ratio=""):
        print(f"{name:44} {t:8.3f} {mb / t:7.1f} {games / t:9.0f} {ratio:>22}")

    pgn_count(plain)  # untimed: a fresh process reads slower at first
    count_t, games = timed(lambda: pgn_count(plain))
    extract = shutil.which("pgn-extract") or shutil.which("pgn-extract", path="/usr/games")
    if extract:
        ref, _ = timed(lambda: subprocess.run([extract, "-s", "-r", str(plain)], capture_output=True))
        row("pgn-extract -s -r", ref, games)
        row("pgn_count(path), one thread", count_t, games, f"{ref / count_t:.1f}x pgn-extract")
    else:
        row("pgn_count(path), one thread", count_t, games)
    two_t, n = timed(lambda: pgn_count(plain, threads=2))
    assert n == games
    row("pgn_count(path, threads=2)", two_t, games, f"{count_t / two_t:.2f}x one thread")
    if extract:
        row("", two_t, games, f"{ref / two_t:.1f}x pgn-extract")

    checking_t, _ = timed(lambda: read_headers(plain))
    headers_t, n = timed(lambda: sum(1 for _ in pgn_headers(plain)))
    assert n == games
    row("pgn_read(path): headers of each game", checking_t, games)
    row("pgn_headers(path)", headers_t, games, f"{checking_t / headers_t:.1f}x pgn_read")
    row("", headers_t, games, f"{count_t / headers_t:.1f}x pgn_count")

    data = plain.read_bytes()
    t, _ = timed(lambda: pgn_count(io.BytesIO(data)))
    row("pgn_count(io.BytesIO)", t, games, f"{count_t / t:.2f}x plain file")
    for kind in ("gz", "zst"):
        if kind in files:
            t, n = timed(lambda: pgn_count(files[kind]))
            assert n == games
            row(f"pgn_count(.{kind} path)", t, games, f"{count_t / t:.2f}x plain file")

    read_t, n = timed(lambda: sum(1 for _ in pgn_read(plain, skip_errors=True)))
    read2_t, n2 = timed(lambda: sum(1 for _ in pgn_read(plain, threads=2, skip_errors=True)))
    assert n == n2 == games
    row("pgn_read(path), one thread", read_t, games, f"{ref / read_t:.1f}x pgn-extract" if extract else "")
    row("pgn_read(path, threads=2)", read2_t, games, f"{read_t / read2_t:.2f}x one thread")
    if extract:
        row("", read2_t, games, f"{ref / read2_t:.1f}x pgn-extract")

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("(no dask[distributed]: the Dask rows are left out)")
        return
    with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster):
            part = 4 << 20
            t, n = timed(lambda: varo.dask.counts([plain], part_bytes=part).sum().compute())
            assert n == games
            row("varo.dask.counts, 2 worker processes", t, games, f"{two_t / t:.2f}x pgn_count threads=2")
            t, n = timed(lambda: varo.dask.summaries([plain], part_bytes=part).count().compute())
            row("varo.dask.summaries, 2 worker processes", t, games, f"{read2_t / t:.2f}x pgn_read threads=2")


if __name__ == "__main__":
    main()
