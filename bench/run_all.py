#!/usr/bin/env python3
"""Runs every benchmark in bench/ in turn, each in its own interpreter.

Run: .venv/bin/python bench/run_all.py [--full] [NAME ...]
Quick by default: each script known here gets arguments that make it short (a shallower
perft, a smaller corpus, fewer games or calls); --full runs each with its own defaults.
NAMEs pick scripts by file name (`perft_vs_stockfish`, `bench_pgn.py`, ...). A script added
to bench/ later runs too, with no arguments. Exit status 1 if any script failed.
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent

# The arguments that make each script quick.
QUICK = {
    "perft_vs_stockfish.py": ["--quick"],
    "bench_positions.py": ["--quick"],
    "bench_facts.py": ["--quick"],
    "bench_facts_extract.py": ["--quick"],
    "bench_binding.py": ["--quick"],
    "bench_game.py": ["200"],
    "bench_pgn.py": ["--repeat", "5"],
    "bench_pgn_sources.py": ["--repeat", "5"],
    "bench_polyglot.py": ["--repeat", "5", "--no-memory"],
    "bench_uci.py": ["200"],
    "bench_cli.py": ["--repeat", "2"],
    "bench_facts_core.py": ["--rounds", "1"],
}


def scripts() -> list[Path]:
    return sorted(p for p in BENCH.glob("*.py") if p.name != Path(__file__).name)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--full", action="store_true", help="each script with its own default sizes")
    parser.add_argument("names", nargs="*", help="run only these scripts")
    args = parser.parse_args()
    chosen = scripts()
    if args.names:
        wanted = {n if n.endswith(".py") else n + ".py" for n in args.names}
        unknown = wanted - {p.name for p in chosen}
        if unknown:
            parser.error("no such benchmark: " + ", ".join(sorted(unknown)))
        chosen = [p for p in chosen if p.name in wanted]
    failed = []
    for script in chosen:
        command = [sys.executable, str(script)] + ([] if args.full else QUICK.get(script.name, []))
        print(f"== {script.name} {' '.join(command[2:])}".rstrip(), flush=True)
        start = time.perf_counter()
        status = subprocess.run(command, cwd=BENCH.parent).returncode
        print(f"== {script.name}: {'ok' if status == 0 else f'FAILED ({status})'} in "
              f"{time.perf_counter() - start:.1f} s\n", flush=True)
        if status:
            failed.append(script.name)
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
