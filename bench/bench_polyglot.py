"""Polyglot books: building against `polyglot make-book`, lookups, and a build's memory.

Run: .venv/bin/python bench/bench_polyglot.py [--repeat N] [--memory-games N] [--no-memory]
  1. Building: the collections in tests/data/pgn repeated N times (25 by default: 21,200
     games) made into a book by `polyglot make-book -min-game 1` (Debian package polyglot)
     and by PolyglotBuilder.add_pgn + write, at -max-ply 40 and for whole games; best of
     three, with the ratio of polyglot's time to varo's.
  2. Lookups: PolyglotBook.entries(position) per call over every position reachable in the
     gnuchess book (Debian package gnuchess-book; a book built in step 1 where it is
     missing), against Position.legal_moves() on the same positions, which every decoding
     lookup also runs.
  3. Memory: a synthetic corpus of --memory-games games of 40 plies (2,000,000 by default;
     written once under bench/out/ by bench/polyglot/make_corpus.cpp, which is compiled
     against build/*/libvaro_core.a) built with max_ply 40 in a fresh process; prints the
     peak resident memory, the distinct (position, move) pairs and bytes per pair. With
     --memory-reference, polyglot make-book builds the same corpus too.
"""

import argparse
import glob
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench_pgn import ROOT, best_of, build_corpus

from varo import CLASSIC
from varo.polyglot import PolyglotBook, PolyglotBuilder

GNUCHESS_BOOK = Path("/usr/share/games/gnuchess/book.bin")


def find_polyglot() -> str | None:
    return shutil.which("polyglot") or shutil.which("polyglot", path="/usr/games")


def reference_build(program: str, corpus: Path, max_ply: int | None, out: Path) -> None:
    cmd = [program, "make-book", "-pgn", str(corpus), "-bin", str(out), "-min-game", "1"]
    if max_ply is not None:
        cmd += ["-max-ply", str(max_ply)]
    subprocess.run(cmd, cwd=out.parent, check=True, capture_output=True)


def varo_build(corpus: Path, max_ply: int | None, out: Path) -> int:
    builder = PolyglotBuilder(max_ply=max_ply)
    games = builder.add_pgn(corpus)
    builder.write(out)
    return games


def building(corpus: Path, tmp: Path) -> Path:
    program = find_polyglot()
    print(f"corpus {corpus} ({corpus.stat().st_size / 1e6:.1f} MB)")
    print(f"{'build':34} {'time s':>8} {'games/s':>9} {'vs polyglot':>12}")
    book = tmp / "varo-40.bin"
    for max_ply in (40, None):
        label = f"max_ply {max_ply}" if max_ply else "whole games"
        reference = None
        if program:
            reference, _ = best_of(lambda: reference_build(program, corpus, max_ply, tmp / "reference.bin"))
            print(f"{'polyglot make-book, ' + label:34} {reference:8.3f} {'':>9} {'1.0x':>12}")
        out = tmp / f"varo-{max_ply}.bin"
        t, games = best_of(lambda: varo_build(corpus, max_ply, out))
        ratio = f"{reference / t:.1f}x" if reference else "-"
        print(f"{'PolyglotBuilder, ' + label:34} {t:8.3f} {games / t:9.0f} {ratio:>12}")
    return book


def reachable(book: PolyglotBook) -> list:
    """Every position reachable from the start through the book's moves."""
    start = CLASSIC.start_position()
    seen = {start.polyglot_key}
    stack, out = [start], []
    while stack:
        pos = stack.pop()
        out.append(pos)
        for entry in book.entries(pos):
            child = pos.play(entry.move)
            if child.polyglot_key not in seen and book.raw_entries(child.polyglot_key):
                seen.add(child.polyglot_key)
                stack.append(child)
    return out


def lookups(fallback: Path) -> None:
    path = GNUCHESS_BOOK if GNUCHESS_BOOK.exists() else fallback
    book = PolyglotBook(path)
    positions = reachable(book)
    n = len(positions)

    def entries():
        for p in positions:
            book.entries(p)

    def legal():
        for p in positions:
            p.legal_moves()

    reference, _ = best_of(legal)
    t, _ = best_of(entries)
    print(f"\nbook {path} ({len(book)} entries), {n} reachable positions")
    print(f"{'per call':34} {'us':>8} {'vs legal_moves':>15}")
    print(f"{'Position.legal_moves()':34} {reference / n * 1e6:8.2f} {'1.0x':>15}")
    print(f"{'PolyglotBook.entries(position)':34} {t / n * 1e6:8.2f} {t / reference:14.2f}x")


MEMORY_SCRIPT = """
import resource, sys, time
from varo.polyglot import PolyglotBuilder
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
b = PolyglotBuilder(max_ply=40)
t0 = time.perf_counter()
games = b.add_pgn(sys.argv[1])
t1 = time.perf_counter()
b.write(sys.argv[2])
t2 = time.perf_counter()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(games, len(b), base * 1024, peak * 1024, t1 - t0, t2 - t1)
"""


def synthetic_corpus(games: int) -> Path:
    out = ROOT / "bench" / "out"
    out.mkdir(parents=True, exist_ok=True)
    corpus = out / f"synthetic-{games}.pgn"
    if corpus.exists():
        return corpus
    libs = glob.glob(str(ROOT / "build" / "*" / "libvaro_core.a"))
    if not libs:
        sys.exit("build varo first (make build): bench/polyglot/make_corpus.cpp links libvaro_core.a")
    tool = out / "make_corpus"
    subprocess.run(["g++", "-std=c++20", "-O2", f"-I{ROOT / 'src'}", str(ROOT / "bench" / "polyglot" / "make_corpus.cpp"),
                    libs[0], "-o", str(tool)], check=True)
    with open(corpus, "wb") as f:
        subprocess.run([str(tool), str(games), "40", "1"], stdout=f, check=True)
    return corpus


def memory(games: int, with_reference: bool, tmp: Path) -> None:
    corpus = synthetic_corpus(games)
    print(f"\nsynthetic corpus {corpus} ({corpus.stat().st_size / 1e6:.0f} MB)")
    out = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, str(corpus), str(tmp / "synthetic.bin")],
                         check=True, capture_output=True, text=True).stdout.split()
    counted, pairs, base, peak = (int(x) for x in out[:4])
    count_s, write_s = float(out[4]), float(out[5])
    print(f"PolyglotBuilder(max_ply=40): {counted} games, {pairs} distinct pairs, "
          f"count {count_s:.1f} s, write {write_s:.1f} s")
    print(f"  peak resident {peak / 1e6:.0f} MB ({base / 1e6:.0f} MB after import): "
          f"{(peak - base) / pairs:.1f} bytes per pair")
    program = find_polyglot()
    if with_reference and program:
        # Measured from a wrapper process of its own, so that no earlier child counts.
        wrapper = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, capture_output=True);"
                   " print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        cmd = [program, "make-book", "-pgn", str(corpus), "-bin", str(tmp / "synthetic-reference.bin"),
               "-min-game", "1", "-max-ply", "40"]
        t0 = time.perf_counter()
        rss = int(subprocess.run([sys.executable, "-c", wrapper, *cmd], cwd=tmp, check=True, capture_output=True,
                                 text=True).stdout)
        t = time.perf_counter() - t0
        print(f"polyglot make-book -max-ply 40: {t:.1f} s, peak resident {rss * 1024 / 1e6:.0f} MB")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=25)
    parser.add_argument("--memory-games", type=int, default=2_000_000)
    parser.add_argument("--memory-reference", action="store_true")
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        book = building(build_corpus(args.repeat), tmp)
        lookups(book)
        if not args.no_memory:
            memory(args.memory_games, args.memory_reference, tmp)


if __name__ == "__main__":
    main()
