"""Files in the repository written by a tool are what that tool writes today."""

import pathlib
import re
import subprocess
import sys
import unicodedata

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def test_alnum_ranges_are_what_their_generator_writes():
    target = (ROOT / "src/pgn/alnum_ranges.inc").read_text()
    version = re.search(r"Unicode (\d+\.\d+)", target).group(1)
    if not unicodedata.unidata_version.startswith(version + "."):
        pytest.skip(f"this Python's Unicode tables are {unicodedata.unidata_version}, the file's {version}")
    written = subprocess.run([sys.executable, str(ROOT / "tools/alnum_ranges.py")], check=True,
                             capture_output=True, text=True).stdout
    assert written == target


def test_features_doc_is_what_its_generator_writes_from_the_catalogue():
    written = subprocess.run([sys.executable, str(ROOT / "tools/features_doc.py")], check=True,
                             capture_output=True, text=True).stdout
    assert written == (ROOT / "docs/features.md").read_text()


def test_rated_sample_dump_is_what_its_generator_writes():
    written = subprocess.run([sys.executable, str(ROOT / "tools/rated_sample.py")], check=True,
                             capture_output=True, text=True).stdout
    assert written == (ROOT / "tests/data/dump/rated-sample.pgn").read_text()
