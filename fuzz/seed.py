"""Writes the seed corpora of the fuzz targets from the test data.

Run from the repository root: `python fuzz/seed.py`. Files are named by the SHA-1 of their
content, as libFuzzer names what it finds, so running it again adds nothing twice.
"""

import hashlib
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "tests" / "data"

# Keep in step with the position table of move_text.cpp: the first byte picks one.
MOVE_TEXT_POSITIONS = 16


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


def main() -> None:
    for fen in fens():
        keep("fen", fen.encode())
        keep("fen", " ".join(fen.split()[:4]).encode())
    for text in ["8/8/8/8/8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "K7/8/8/8/8/8/8/7k b - - 99 200"]:
        keep("fen", text.encode())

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


if __name__ == "__main__":
    main()
