"""Writes src/pgn/alnum_ranges.inc: the code points above U+007F that are letters or numbers
(general category L* or N*), as inclusive ranges, from the Unicode tables of the Python
that runs it (the file records their version).

    python3 tools/alnum_ranges.py > src/pgn/alnum_ranges.inc
"""

import sys
import unicodedata

WIDTH = 96


def ranges():
    start = None
    for cp in range(0x80, sys.maxunicode + 2):
        member = cp <= sys.maxunicode and unicodedata.category(chr(cp))[0] in "LN"
        if member and start is None:
            start = cp
        elif not member and start is not None:
            yield start, cp - 1
            start = None


def main():
    out = [
        "// Code points above U+007F that are letters or numbers (Unicode "
        f"{unicodedata.unidata_version.rsplit('.', 1)[0]}), as inclusive",
        "// ranges in ascending order. Written by tools/alnum_ranges.py; do not edit by hand.",
        "// clang-format off",
    ]
    line = ""
    for first, last in ranges():
        entry = f"{{0x{first:X}, 0x{last:X}}},"
        if line and len(line) + 1 + len(entry) > WIDTH:
            out.append(line)
            line = ""
        line = f"{line} {entry}" if line else entry
    out.append(line)
    out.append("// clang-format on")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
