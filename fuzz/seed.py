"""Writes the seed corpora of the fuzz targets from the test data.

Run from the repository root: `python fuzz/seed.py`. Files are named by the SHA-1 of their
content, as libFuzzer names what it finds, so running it again adds nothing twice.
"""

import hashlib
import re
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "tests" / "data"

# Keep in step with the position table of move_text.cpp: the first byte picks one.
MOVE_TEXT_POSITIONS = 16
# A real book, sliced into seeds when it is installed.
SYSTEM_BOOK = Path("/usr/share/games/gnuchess/book.bin")
BOOK_ENTRY = 16


def keep(target: str, data: bytes) -> None:
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def fens() -> list[str]:
    out = []
    for line in (DATA / "perft.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            out.append(line.split(";")[1])
    return out


def pgn_games(path: Path, count: int) -> list[bytes]:
    text = path.read_bytes()
    games = re.split(rb"\n(?=\[Event )", text)
    step = max(1, len(games) // count)
    return [g.strip() + b"\n" for g in games[::step][:count]]


def book_keys() -> dict[str, int]:
    keys = {}
    for line in (DATA / "polyglot-keys.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            fen, key = line.split(";")
            keys[fen] = int(key, 16)
    return keys


def move_bits(uci: str, promotion: int = 0) -> int:
    def square(s: str) -> int:
        return (ord(s[1]) - ord("1")) * 8 + ord(s[0]) - ord("a")
    return square(uci[2:4]) | square(uci[0:2]) << 6 | promotion << 12


def book(rows: list[tuple[int, int, int, int]]) -> bytes:
    return b"".join(struct.pack(">QHHI", *row) for row in rows)


def books() -> list[bytes]:
    start = book_keys()["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"]
    opening = [(start, move_bits(m), w, learn) for m, w, learn in
               [("e2e4", 100, 0), ("d2d4", 80, 1), ("g1f3", 80, 0), ("c2c4", 0, 2), ("e2e5", 5, 0), ("e1h1", 1, 0)]]
    out = [b"", book(opening), book(opening)[:-1], book(opening) + b"\0",
           book(sorted(opening, key=lambda r: -r[2])),  # out of key order is fine: one key
           book([(k, b, 0, 0) for k, b, _, _ in opening]),  # every weight 0
           book(opening + opening),  # the same moves twice: merged by the writer
           book([(start, move_bits("e2e4", p), 65535, p) for p in range(8)]),  # every promotion code
           book([(start, move_bits("e2e4"), 65535, 0), (start, move_bits("e2e4"), 65535, 0)]),  # saturates
           book([(k, move_bits("e2e4"), 1, 0) for k in sorted(book_keys().values())]),
           book([(k, 0x8000 | move_bits("a7a8", 4), 7, 1) for k in (5, 3, 1)]),  # out of order; bit 15 set
           book([(i, i * 257, i, i) for i in range(6)])]
    if SYSTEM_BOOK.exists():
        data = SYSTEM_BOOK.read_bytes()
        count = len(data) // BOOK_ENTRY
        at = [i * BOOK_ENTRY for i in range(count) if data[i * BOOK_ENTRY:i * BOOK_ENTRY + 8] == start.to_bytes(8, "big")]
        if at:
            out.append(data[at[0]:at[-1] + BOOK_ENTRY])
        for i in range(0, count, count // 12):
            out.append(data[i * BOOK_ENTRY:(i + 32) * BOOK_ENTRY])
    return out


def engine_lines() -> list[str]:
    lines = []
    for path in sorted((DATA / "uci").glob("*.txt")):
        lines += path.read_text().splitlines()
    for path in sorted((ROOT / "tests" / "engines").glob("*.py")):
        lines += [eval(m) for m in re.findall(r'say\(("[^"\n]*")\)', path.read_text())]
    return lines


def main() -> None:
    for fen in fens():
        keep("fen", fen.encode())
        keep("fen", " ".join(fen.split()[:4]).encode())
    for text in ["8/8/8/8/8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "K7/8/8/8/8/8/8/7k b - - 99 200"]:
        keep("fen", text.encode())

    # Facts: the same positions, and a few that load every group (pins, skewers, checks,
    # en passant, promotions, many queens, Chess960 rights).
    for fen in fens():
        keep("facts", fen.encode())
    for text in ["4r2k/8/8/8/8/8/4R3/4K3 w - - 0 1", "k7/8/8/4b3/r7/2n5/r7/Q4K2 w - - 0 1",
                 "4k3/8/8/8/8/5n2/4r3/4K3 w - - 0 1", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1",
                 "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "QQQQQQQQ/QQQQQQQ1/8/8/8/8/6pp/K6k b - - 0 1",
                 "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "4k3/8/8/8/8/8/8/4K2R w K -"]:
        keep("facts", text.encode())

    words = ["e4", "Nf3", "O-O", "0-0-0", "o-o", "exd6", "exd6e.p.", "Qxf7#", "Nbd7", "R1a3", "Ng1-f3", "bxa8=Q+",
             "a8=N", "e8Q", "Kxh1", "e2e4", "e1g1", "e1h1", "e1c1", "a7a8q", "A7A8Q", "b2a1n", "0000", "d5e6", "Qd1d2"]
    for i in range(MOVE_TEXT_POSITIONS * 2):
        for k in range(8):
            keep("move_text", bytes([i]) + words[(i * 3 + k) % len(words)].encode())

    for path in sorted((DATA / "pgn").glob("*.pgn")):
        for game in pgn_games(path, 12):
            keep("pgn", game)
    for text in ["1. e4 e5 2. Nf3 {a comment} (2. f4 exf4 $1) Nc6 *\n",
                 '[FEN "rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1"]\n[Variant "chess960"]\n\n1. O-O O-O-O *\n',
                 '[White "a \\"quoted\\" name"]\n\n; a line comment\n1. e4 ( 1. d4 d5 ( 1... Nf6 ) ) 1... c5 1/2-1/2\n',
                 "1. e4 {unterminated\n\n[Event \"x\"]\n\n1. d4 *\n"]:
        keep("pgn", text.encode())

    for text in ["e4", "H8", "a", "G", "p", "K", "w", "White", "BLACK", "b", "chess", "chess960", "\u00e9", "a\x00"]:
        keep("board_values", text.encode())

    for data in books():
        keep("polyglot_book", data)

    for line in engine_lines():
        keep("uci_line", line.encode())
    for line in ["option name Style type combo default Normal var Solid var Normal var Risky",
                 "option name Clear Hash type button", "option name Book File type string default <empty>",
                 "option name Ponder type check default false", "option name Skill type spin default -5 min -20 max 20",
                 "option name Odd type spin default 99999999999999999999 min 5 max 1",
                 "info depth 3 score mate -2 upperbound wdl 10 20 970 currline 1 e2e4 e7e5 refutation d1h5 g7g6",
                 "info currmove e2e4 currmovenumber 1 sbhits 3 cpuload 500 string a \u00e9 text  ",
                 "info time 18446744073709551615 depth 4294967296 score cp -2147483648",
                 "bestmove (none)", "bestmove e2e4 ponder", "  id  author  two  words ", "readyok extra",
                 "info pv e2e4\x00 e7e5\u2028nodes 5", "uciok\r"]:
        keep("uci_line", line.encode())


if __name__ == "__main__":
    main()
