"""What the library makes of the CPU it runs on, checked on emulated x86-64 CPUs: qemu's
user-mode emulator answers CPUID as the named model would and refuses the instructions
that model lacks. PEXT slider lookups where PEXT is fast (Intel's CPUs with BMI2, AMD's from
Zen 3 on), magic ones elsewhere, the perft program's --backend forcing either; a CPU without POPCNT, which
x86-64 builds assume, gets a clear error instead of an illegal instruction."""

import platform
import subprocess
import sys

import pytest
from varo.__main__ import perft_program

from conftest import SANITIZED, require_program

pytestmark = [pytest.mark.heavy,
              pytest.mark.skipif(platform.machine() != "x86_64", reason="emulates x86-64 CPUs on x86-64"),
              pytest.mark.skipif(SANITIZED, reason="the emulator cannot load the sanitizer's runtime before the "
                                                   "interpreter it runs; the plain suite runs these")]

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def emulated(model: str, command: list[str]) -> subprocess.CompletedProcess:
    return subprocess.run([require_program("qemu-x86_64-static"), "-cpu", model, *command],
                          capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("model,forced,backend", [
    ("Haswell-noTSX", None, "pext"),    # Intel, BMI2
    ("EPYC", None, "magic"),            # AMD Zen 1: PEXT in microcode
    ("EPYC-Rome", None, "magic"),       # AMD Zen 2: PEXT in microcode
    ("EPYC-Milan", None, "pext"),       # AMD Zen 3
    ("Nehalem", None, "magic"),         # no BMI2
    ("EPYC", "pext", "pext"),
    ("Haswell-noTSX", "magic", "magic"),
    ("Nehalem", "pext", "magic"),       # cannot run PEXT at all
])
def test_slider_backend_follows_the_cpu_unless_forced(model, forced, backend):
    done = emulated(model, [str(perft_program()), "--show-backend", *(["--backend", forced] if forced else [])])
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [backend]


@pytest.mark.parametrize("model", ["EPYC", "EPYC-Milan", "Nehalem"])
def test_perft_counts_on_each_backend_a_cpu_picks(model):
    done = emulated(model, [str(perft_program()), START, "4"])
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("nodes 197281 ")


def test_import_on_a_cpu_without_popcnt_says_what_is_missing():
    done = emulated("core2duo", [sys.executable, "-c", "import varo"])
    assert done.returncode == 1, done.stderr
    assert done.stderr.splitlines()[-1] == (
        "ImportError: this build of varo needs a CPU with POPCNT, which this one lacks; build it for any "
        "x86-64 CPU with: pip install --no-binary varo --config-settings cmake.define.VARO_POPCNT=OFF varo")


def test_perft_program_on_a_cpu_without_popcnt_says_what_is_missing():
    done = emulated("core2duo", [str(perft_program()), START, "1"])
    assert done.returncode == 2
    assert done.stderr.splitlines()[-1] == "varo-perft: this build needs a CPU with POPCNT, which this one lacks"


def test_the_oldest_cpu_with_popcnt_imports_and_plays():
    done = emulated("Nehalem", [sys.executable, "-c", "import varo; p = varo.Position.from_fen("
                                "'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'); "
                                "print(len(p.legal_moves()), p.facts().material.pawns.white)"])
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["20", "8"]
