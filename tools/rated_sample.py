"""Writes tests/data/dump/rated-sample.pgn to standard output: Capablanca's games from
tests/data/pgn/capablanca.pgn in the form of an online database's monthly dump, with
made-up but fixed ratings, time controls and events, for the examples that filter a dump
by rating and time control.

    python tools/rated_sample.py > tests/data/dump/rated-sample.pgn
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "tests" / "data" / "pgn" / "capablanca.pgn"
CONTROLS = [("Rated Bullet game", "60+0"), ("Rated Blitz game", "180+0"), ("Rated Blitz game", "300+3"),
            ("Rated Rapid game", "600+5"), ("Rated Classical game", "1800+20")]


def main() -> None:
    games = re.split(r"\n\n(?=\[Event )", SOURCE.read_text().strip())
    out = []
    for i, game in enumerate(games):
        event, control = CONTROLS[(i * 7) % len(CONTROLS)]
        white, black = 1200 + (i * 389) % 1500, 1200 + (i * 547 + 211) % 1500
        game = re.sub(r'^\[Event "[^"]*"\]', f'[Event "{event}"]', game, count=1, flags=re.M)
        game = re.sub(r'^\[WhiteElo "[^"]*"\]', f'[WhiteElo "{white}"]', game, count=1, flags=re.M)
        game = re.sub(r'^\[BlackElo "[^"]*"\]', f'[BlackElo "{black}"]\n[TimeControl "{control}"]', game,
                      count=1, flags=re.M)
        out.append(game)
    sys.stdout.write("\n\n".join(out) + "\n")


if __name__ == "__main__":
    main()
