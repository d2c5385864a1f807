"""PGN against pgn-extract: the same files read by both give the same games, move for move."""

import random
import re
import subprocess

import pytest

from conftest import DATA
from varo import CLASSIC, Game
from varo.pgn import pgn_read

COLLECTIONS = sorted((DATA / "pgn").glob("*.pgn"))


def extract_games(program: str, path) -> list[tuple[dict[str, str], list[str]]]:
    """Each game pgn-extract reads: its tags and its main line in UCI text (no comments,
    glyphs, variations, move numbers or results; one line of movetext)."""
    run = subprocess.run([program, "-s", "-Wuci", "-C", "-N", "-V", "--nomovenumbers", "--noresults",
                          "-w", "1000000", str(path)], capture_output=True, text=True, check=True)
    games = []
    for line in run.stdout.splitlines():
        # Each game starts with its tags, Event first.
        if line.startswith('[Event "'):
            games.append(({}, []))
        if line.startswith("[") and line.endswith('"]'):
            name, _, value = line[1:-2].partition(' "')
            games[-1][0][name] = value
        else:
            games[-1][1].extend(m.lower() for m in line.split())
    return games


def varo_games(path) -> list[tuple[dict[str, str], list[str]]]:
    return [(g.headers, [m.uci(castling="king_two_squares") for m in g.game().moves]) for g in pgn_read(path)]


def assert_same_games(ours, theirs) -> None:
    assert len(ours) == len(theirs)
    for number, ((our_tags, our_moves), (their_tags, their_moves)) in enumerate(zip(ours, theirs), 1):
        who = (their_tags.get("White"), their_tags.get("Black"), their_tags.get("Round"))
        assert (our_tags.get("White"), our_tags.get("Black"), our_tags.get("Round")) == who, f"game {number}"
        assert our_moves == their_moves, f"game {number} {who}"


@pytest.mark.parametrize("path", COLLECTIONS, ids=lambda p: p.name)
def test_collection_main_lines_agree_with_pgn_extract(pgn_extract, path):
    ours = varo_games(path)
    assert len(ours) > 200
    assert_same_games(ours, extract_games(pgn_extract, path))


def random_game(rng: random.Random, plies: int) -> Game:
    game = Game()
    for _ in range(plies):
        moves = game.legal_moves()
        if not moves or game.outcome() is not None:
            break
        # Promotions and captures are taken more often than chance, so long games reach them.
        keen = [m for m in moves if m.promotion is not None or game.position.piece_at(m.destination) is not None]
        game.play(rng.choice(keen if keen and rng.random() < 0.5 else moves))
    return game


def test_games_written_by_varo_read_the_same_in_pgn_extract(pgn_extract, tmp_path):
    rng = random.Random(8)
    games = [random_game(rng, 300) for _ in range(60)]
    path = tmp_path / "random.pgn"
    text = "\n".join(g.to_pgn().to_string() for g in games)
    path.write_text(text)
    # The games must give the writer its hard cases: castling, promotion, checkmate, and
    # moves that need the origin's file or rank.
    for needed in ("O-O", "=Q", "=N", "#"):
        assert needed in text
    assert re.search(r"\b[NBRQ][a-h]x?[a-h][1-8]", text) and re.search(r"\b[NBRQ][1-8]x?[a-h][1-8]", text)
    theirs = extract_games(pgn_extract, path)
    ours = [(g.to_pgn().headers, [m.uci(castling="king_two_squares") for m in g.moves]) for g in games]
    assert_same_games(ours, theirs)
