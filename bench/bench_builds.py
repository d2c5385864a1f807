"""Two builds of varo side by side: perft (with the slider lookups the CPU gets, and with the
magic ones), `Position.facts()` and `pgn_count`, each timed in turn for the two builds in
the same run, with the ratio new/old of the medians.

Run: python bench/bench_builds.py OLD NEW [--rounds N]
OLD and NEW are folders the two builds were installed into, for instance
    git worktree add /tmp/old main && pip install --no-deps --target /tmp/old-site /tmp/old
    pip install --no-deps --target /tmp/new-site .
Each measurement runs in a process of its own with the folder first on sys.path and
prints the best of its repeats; the table shows the median over --rounds (5) such
processes per build, alternating old and new so that drift in the machine's speed falls
on both alike.
"""

import argparse
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

PERFT = """
import subprocess, sys, varo
from pathlib import Path
program = Path(varo.__file__).parent / "bin" / "varo_perft"
out = subprocess.run([program, {fen!r}, "5", "--backend", {backend!r}], capture_output=True, text=True).stdout
print(out.split()[3])  # nodes N time T s ...
"""

FACTS = """
import time
from varo.pgn import pgn_read
positions = [p for g in pgn_read({pgn!r}) for p in g.game().positions][:20000]
times = []
for _ in range(3):
    start = time.perf_counter()
    for p in positions:
        p.facts()
    times.append(time.perf_counter() - start)
print(min(times))
"""

PGN_COUNT = """
import time
from varo.pgn import pgn_count
times = []
for _ in range(3):
    start = time.perf_counter()
    pgn_count({path!r})
    times.append(time.perf_counter() - start)
print(min(times))
"""


def sources_file() -> Path:
    """The test collections repeated 25 times, as bench_pgn_sources.py makes it."""
    path = ROOT / "bench" / "out" / "builds.pgn"
    if not path.exists():
        path.parent.mkdir(exist_ok=True)
        text = "".join(p.read_text(encoding="latin-1") + "\n\n" for p in sorted((ROOT / "tests/data/pgn").glob("*.pgn")))
        path.write_text(text * 25, encoding="latin-1")
    return path


def seconds(site: str, code: str) -> float:
    done = subprocess.run([sys.executable, "-c", f"import sys; sys.path.insert(0, {site!r})\n{code}"],
                          capture_output=True, text=True, check=True)
    return float(done.stdout.split()[-1])


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    pgn = str(ROOT / "tests/data/pgn/capablanca.pgn")
    cases = [
        ("perft 5 kiwipete, chosen lookups", PERFT.format(fen=KIWIPETE, backend="auto")),
        ("perft 5 kiwipete, magic lookups", PERFT.format(fen=KIWIPETE, backend="magic")),
        ("Position.facts(), 20,000 positions", FACTS.format(pgn=pgn)),
        ("pgn_count, 21,200 games", PGN_COUNT.format(path=str(sources_file()))),
    ]
    print(f"{'':38} {'old s':>9} {'new s':>9} {'new/old':>8}")
    for name, code in cases:
        old, new = [], []
        for _ in range(args.rounds):
            old.append(seconds(args.old, code))
            new.append(seconds(args.new, code))
        a, b = statistics.median(old), statistics.median(new)
        print(f"{name:38} {a:9.4f} {b:9.4f} {b / a:8.3f}")


if __name__ == "__main__":
    main()
