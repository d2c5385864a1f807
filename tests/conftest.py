import os
import shutil
from pathlib import Path

import pytest

DATA = Path(__file__).parent / "data"


def find_program(name: str) -> str | None:
    """A program on PATH, or in /usr/games where Debian puts game programs."""
    return shutil.which(name) or shutil.which(name, path="/usr/games")


def require_program(name: str) -> str:
    """An oracle program's path; skips where it is missing, but fails under CI=true."""
    path = find_program(name)
    if path is None:
        message = f"{name} is not installed"
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    return path


@pytest.fixture(scope="session")
def data_dir() -> Path:
    return DATA


@pytest.fixture(scope="session")
def engine():
    """A Stockfish process for differential tests; skips where it is not installed."""
    import stockfish

    sf = stockfish.Stockfish(require_program("stockfish"))
    yield sf
    sf.close()
