import os
import shutil
from pathlib import Path

import pytest

DATA = Path(__file__).parent / "data"


def find_program(name: str) -> str | None:
    """A program on PATH, or in /usr/games where Debian puts game programs."""
    return shutil.which(name) or shutil.which(name, path="/usr/games")


def oracle_program(name: str) -> str:
    """The path of an oracle program; the test skips where it is missing, or fails under CI=true."""
    path = find_program(name)
    if path is None:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{name} is not installed")
        pytest.skip(f"{name} is not installed")
    return path


@pytest.fixture(scope="session")
def pgn_extract() -> str:
    return oracle_program("pgn-extract")

def oracle_missing(what: str):
    """Skips a test whose oracle is not installed; under CI=true fails it instead."""
    if os.environ.get("CI") == "true":
        pytest.fail(f"{what} is not installed", pytrace=False)
    pytest.skip(f"{what} is not installed")


@pytest.fixture(scope="session")
def data_dir() -> Path:
    return DATA


@pytest.fixture(scope="session")
def engine():
    """A Stockfish process for differential tests; skips where it is not installed."""
    import stockfish

    sf = stockfish.start()
    if sf is None:
        oracle_missing("stockfish")
    yield sf
    sf.close()
