"""The fuzz targets' kept inputs (seed corpora and every input that once failed) replay
cleanly through the targets' checks, built as plain programs under ASan and UBSan
(`make fuzz-replay`, which `make test` runs first)."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
FUZZ = ROOT / "fuzz"
PROGRAMS = ROOT / "build" / "fuzz-replay" / "fuzz"
TARGETS = ["fen", "move_text", "pgn", "board_values", "polyglot_book", "uci_line", "facts"]


def program(target: str) -> Path:
    path = PROGRAMS / f"fuzz_{target}"
    if not path.exists():
        if os.environ.get("CI") == "true":
            pytest.fail(f"{path} is missing: run `make fuzz-replay`")
        pytest.skip(f"{path} is not built (`make fuzz-replay`)")
    return path


def kept_inputs(target: str) -> list[Path]:
    return [p for kind in ("corpus", "regressions") for p in sorted((FUZZ / kind / target).glob("*"))
            if p.is_file()]


def test_every_target_has_a_program_source_and_a_seed_corpus():
    sources = {p.stem for p in FUZZ.glob("*.cpp")} - {"replay_main"}
    assert sources == set(TARGETS)
    for target in TARGETS:
        assert (FUZZ / "corpus" / target).is_dir() and any((FUZZ / "corpus" / target).iterdir())


@pytest.mark.parametrize("target", TARGETS)
def test_kept_inputs_replay_without_a_failed_check_or_sanitizer_report(target):
    inputs = kept_inputs(target)
    run = subprocess.run([program(target), FUZZ / "corpus" / target, FUZZ / "regressions" / target],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-4000:]
    assert run.stdout.strip() == f"replayed {len(inputs)} inputs"


def test_replay_program_refuses_an_input_that_does_not_exist(tmp_path):
    run = subprocess.run([program("fen"), tmp_path / "absent"], capture_output=True, text=True, timeout=60)
    assert run.returncode == 2
    assert "no such input" in run.stderr
