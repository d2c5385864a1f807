"""Replaying real games move by move through Game.play.

Run: .venv/bin/python bench/bench_game.py [N_GAMES]
Reads the main lines of the collections in tests/data/pgn (repeated to reach N_GAMES,
1000 by default), then times replaying every game with Game.play given UCI text and given
Move objects, and Position.play alone for comparison. Prints ns per move.
"""

import re
import sys
import time
from pathlib import Path

from varo import Game

DATA = Path(__file__).resolve().parent.parent / "tests" / "data" / "pgn"
TOKEN = re.compile(r"\{[^}]*\}|;[^\n]*|\$\d+|\d+\.(?:\.\.)?|1-0|0-1|1/2-1/2|\*|[()]|[^\s(){};]+")


def main_lines(text: str):
    """The SAN main line of each game, skipping comments and variations."""
    for game in re.split(r"\n\s*\n(?=\[)", text):
        movetext = "\n".join(line for line in game.splitlines() if not line.startswith("["))
        depth, moves = 0, []
        for tok in TOKEN.findall(movetext):
            if tok == "(":
                depth += 1
            elif tok == ")":
                depth -= 1
            elif depth == 0 and tok[0] not in "{;$*" and not tok[0].isdigit():
                moves.append(tok)
        if moves:
            yield moves


def load_games(count: int):
    sans = []
    for path in sorted(DATA.glob("*.pgn")):
        sans.extend(main_lines(path.read_text(encoding="latin-1")))
    games = []
    for san_line in sans:
        g = Game()
        try:
            for san in san_line:
                g.play_san(san)
        except ValueError:
            continue
        games.append(g.moves)
    return [games[i % len(games)] for i in range(count)]


def timed(fn) -> float:
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    games = load_games(count)
    texts = [[m.uci() for m in moves] for moves in games]
    plies = sum(len(m) for m in games)

    def replay(lines):
        for line in lines:
            g = Game()
            for mv in line:
                g.play(mv)

    def replay_positions():
        for line in games:
            pos = Game().position
            for mv in line:
                pos = pos.play(mv)

    print(f"{len(games)} games, {plies} moves")
    for name, fn in [("Game.play(uci text)", lambda: replay(texts)),
                     ("Game.play(Move)", lambda: replay(games)),
                     ("Position.play(Move)", replay_positions)]:
        t = timed(fn)
        print(f"{name:24} {t / plies * 1e9:8.1f} ns/move  {plies / t / 1e6:6.2f} M moves/s")


if __name__ == "__main__":
    main()
