"""Command line: `python -m varo demo` shows the library at work."""

import argparse
import sys

from varo import demo


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m varo", description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("demo", help="show what the library does, on real data")
    args = parser.parse_args(argv)
    if args.command == "demo":
        demo.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
