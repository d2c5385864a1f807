"""Oracle programs: where one is missing its tests skip, except under CI, where they fail."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from conftest import find_program, require_program

MISSING = "varo-no-such-oracle"
TESTS = Path(__file__).parent


@pytest.mark.parametrize("ci, outcome", [
    (None, pytest.skip.Exception),
    ("", pytest.skip.Exception),
    ("false", pytest.skip.Exception),
    ("true", pytest.fail.Exception),
    ("1", pytest.fail.Exception),
])
def test_a_missing_program_skips_or_fails_under_ci(monkeypatch, ci, outcome):
    if ci is None:
        monkeypatch.delenv("CI", raising=False)
    else:
        monkeypatch.setenv("CI", ci)
    with pytest.raises(outcome, match=MISSING):
        require_program(MISSING)


def test_a_present_program_is_found_under_ci(monkeypatch):
    monkeypatch.setenv("CI", "true")
    assert require_program("sh") == find_program("sh")


@pytest.mark.parametrize("ci, status, summary", [(None, 0, "1 skipped"), ("true", 1, "1 failed")])
def test_a_run_with_an_oracle_missing_fails_under_ci(tmp_path, ci, status, summary):
    (tmp_path / "test_needs_oracle.py").write_text(textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(TESTS)!r})
        from conftest import require_program

        def test_needs_oracle():
            require_program({MISSING!r})
    """))
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci is not None:
        env["CI"] = ci
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(tmp_path)],
                         cwd=tmp_path, env=env, capture_output=True, text=True)
    assert run.returncode == status, run.stdout + run.stderr
    assert summary in run.stdout
