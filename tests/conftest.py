import shutil
from pathlib import Path

import pytest

DATA = Path(__file__).parent / "data"


def find_program(name: str) -> str | None:
    """A program on PATH, or in /usr/games where Debian puts game programs."""
    return shutil.which(name) or shutil.which(name, path="/usr/games")


@pytest.fixture(scope="session")
def data_dir() -> Path:
    return DATA


@pytest.fixture(scope="session")
def engine():
    """A Stockfish process for differential tests; skips where it is not installed."""
    import stockfish

    sf = stockfish.start()
    if sf is None:
        pytest.skip("stockfish is not installed")
    yield sf
    sf.close()


@pytest.fixture(scope="session")
def pgn_extract() -> str:
    """The pgn-extract program for differential tests; skips where it is not installed."""
    path = find_program("pgn-extract")
    if path is None:
        pytest.skip("pgn-extract is not installed")
    return path
