#!/usr/bin/env python3
"""Facts per second from C++ on every position of the test games, against perft 2 of the
same positions in the same run.

Run: .venv/bin/python bench/bench_facts_core.py [--rounds N]
Configures and builds varo_facts_bench (bench/facts_bench.cpp) under build/bench with the
cmake and ninja of this interpreter's environment, then runs it on tests/data/pgn/*.pgn:
compute without a sink (Position.facts), with a sink (annotated moves), and perft 2 as the
reference, each best of N rounds on one core. The goal for the facts without a sink is
100,000 positions per second or more.
"""

import argparse
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"


def tool(name: str) -> str:
    beside = Path(sys.executable).parent / name
    found = str(beside) if beside.exists() else shutil.which(name)
    if not found:
        sys.exit(f"{name} not found: run `make build` first")
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    cmake = tool("cmake")
    subprocess.run([cmake, "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={tool('ninja')}",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVARO_PYTHON=OFF", "-DVARO_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(BUILD), "--target", "varo_facts_bench", "-j", "2"], check=True,
                   stdout=subprocess.DEVNULL)
    games = sorted(str(p) for p in (ROOT / "tests" / "data" / "pgn").glob("*.pgn"))
    return subprocess.run([str(BUILD / "varo_facts_bench"), "--rounds", str(args.rounds), *games]).returncode


if __name__ == "__main__":
    sys.exit(main())
