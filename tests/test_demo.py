"""The demo runs from the installed package."""

import subprocess
import sys


def test_demo_runs():
    run = subprocess.run([sys.executable, "-m", "varo", "demo"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "14 groups, 221 facts" in run.stdout and "annotated moves" in run.stdout
    assert "as arrays for learning: " in run.stdout
    assert "597 games" in run.stdout and "threefold_repetition" in run.stdout
    assert "transposes to: E00 Catalan Opening" in run.stdout
    assert "the final board as SVG, last move marked:" in run.stdout
    assert "a line drawn by weight" in run.stdout
    assert "This is the KRPvKR ending. White usually wins" in run.stdout
    assert "White cannot castle long: the enemy covers c1, which the king must cross or land on." in run.stdout
