"""The package as a user installs it: `python -m build` makes the sdist, a fresh virtual
environment installs it with a plain `pip install` (which compiles the extension once
more), and the installation works from any directory: `import varo`, the `varo` console
script, the files it ships, and a smoke subset of this suite run against it."""

import os
import subprocess
import sys
import venv
from pathlib import Path

import pytest

from conftest import SANITIZED

pytestmark = pytest.mark.skipif(SANITIZED, reason="builds and installs a plain release; run by the plain suite, "
                                                  "the sanitizer run has no use for a second compile")

ROOT = Path(__file__).resolve().parents[1]
SMOKE = ["tests/test_cli.py", "tests/test_demo.py", "tests/test_svg.py", "tests/test_perft.py::test_perft_command",
         "tests/test_openings.py::test_lookup_of_catalogue_lines"]
# Files the wheel must hold beside the modules, relative to the package.
SHIPPED = ["_varo.pyi", "py.typed", "bin/varo_perft", "data/capablanca.pgn", "svg.py", "__main__.py"]


def run(command, **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, f"{command}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}"
    return done


@pytest.fixture(scope="module")
def installed(tmp_path_factory) -> Path:
    """The bin folder of a fresh environment that has installed the sdist."""
    folder = tmp_path_factory.mktemp("packaging")
    run([sys.executable, "-m", "build", "--sdist", "--outdir", folder / "dist", ROOT], timeout=300)
    sdists = list((folder / "dist").glob("varo-*.tar.gz"))
    assert len(sdists) == 1
    environment = folder / "venv"
    venv.create(environment, with_pip=True)
    python = environment / "bin" / "python"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "2"))
    run([python, "-m", "pip", "install", "--quiet", sdists[0]], cwd=folder, env=env, timeout=1200)
    run([python, "-m", "pip", "install", "--quiet", "pytest"], cwd=folder, timeout=300)
    return environment / "bin"


def test_sdist_installs_and_imports_from_another_directory(installed, tmp_path):
    done = run([installed / "python", "-c", "import varo, varo.openings; print(varo.__file__, varo.__version__, "
                "varo.openings.openings_count())"], cwd=tmp_path)
    location, version, openings = done.stdout.split()
    assert Path(location).is_relative_to(installed.parent) and not Path(location).is_relative_to(ROOT)
    assert version == "0.4.0" and int(openings) > 3000


def test_wheel_built_from_the_sdist_ships_stubs_data_and_programs(installed):
    done = run([installed / "python", "-c", "from importlib.metadata import files; "
                "print('\\n'.join(str(f) for f in files('varo')))"])
    recorded = set(done.stdout.split())
    for name in SHIPPED:
        assert f"varo/{name}" in recorded, name
    assert any(f.startswith("varo/_varo.") and f.endswith(".so") for f in recorded)
    assert any(f.endswith("/bin/varo") for f in recorded), "the console script"


def test_console_script_works_from_any_directory(installed, tmp_path):
    book = tmp_path / "book.bin"
    run([installed / "varo", "book", "build", ROOT / "tests/data/pgn/capablanca.pgn", "-o", book, "--max-ply", "8"],
        cwd=tmp_path)
    shown = run([installed / "varo", "book", "show", book], cwd=tmp_path)
    assert shown.stdout.split()[:2] == ["d4", "d2d4"]
    perft = run([installed / "varo", "perft", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "3"],
                cwd=tmp_path)
    assert "8902" in perft.stdout


def test_smoke_subset_of_the_suite_passes_against_the_installation(installed, tmp_path):
    # From a folder outside the checkout, so only the installed package can be imported.
    done = subprocess.run([installed / "python", "-X", "dev", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           *[str(ROOT / s) for s in SMOKE]],
                          capture_output=True, text=True, cwd=tmp_path, timeout=600)
    assert done.returncode == 0, done.stdout[-5000:] + done.stderr[-2000:]
    assert " passed" in done.stdout and " failed" not in done.stdout
