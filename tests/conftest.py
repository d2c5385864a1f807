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
