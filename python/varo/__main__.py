"""Command line.

    python -m varo demo                          a short tour of the library on real data
    python -m varo perft FEN DEPTH [--chess960]  count the legal move tree in C++, with speed
"""

import argparse
import os
import sys
from pathlib import Path


def perft_program() -> Path:
    """The stand-alone C++ perft counter installed with the package."""
    return Path(__file__).parent / "bin" / "varo_perft"


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m varo", description="varo's command line.")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("demo", help="show what the library does, on real data")
    perft = commands.add_parser("perft", help="count the legal move tree of a position in C++")
    perft.add_argument("fen")
    perft.add_argument("depth", type=int)
    perft.add_argument("--chess960", action="store_true", help="Chess960 rules")
    args = parser.parse_args(argv)
    if args.command == "demo":
        from varo import demo

        demo.run()
        return 0
    command = [str(perft_program()), args.fen, str(args.depth)]
    if args.chess960:
        command.append("--chess960")
    sys.stdout.flush()
    os.execv(command[0], command)
    return 1  # not reached


if __name__ == "__main__":
    sys.exit(main())
