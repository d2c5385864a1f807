"""The package as a user installs it. From source: `python -m build` makes the sdist, a
fresh virtual environment installs it with a plain `pip install` (which compiles the
extension once more), and the installation works from any directory: `import varo`, the
`varo` console script, the files it ships, and a smoke subset of this suite run against
it. From the binary wheels `make wheel` leaves in dist/: each installs alone into a fresh
environment of its Python, without an index or a compiler, and runs the examples of the
package's description (README.pypi.md)."""

import email
import os
import re
import shutil
import subprocess
import sys
import tarfile
import venv
import zipfile
from pathlib import Path

import pytest

from conftest import SANITIZED, oracles_required
from test_docs import blocks_of, differs

pytestmark = [pytest.mark.heavy,
              pytest.mark.skipif(SANITIZED, reason="builds and installs a plain release; run by the plain suite, "
                                                   "the sanitizer run has no use for a second compile")]

ROOT = Path(__file__).resolve().parents[1]
PYTHONS = ["3.10", "3.11", "3.12", "3.13"]
# The oldest glibc the wheels' symbols allow: GCC 12's libstdc++ (std::condition_variable's
# wait, GLIBCXX_3.4.30) first ships with glibc 2.35's distributions.
WHEEL_PLATFORM = "manylinux_2_35_x86_64"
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
    # pip unpacks and builds the sdist in a folder of the checkout's build folder: a compiler
    # cache based on the checkout (CCACHE_BASEDIR, as make and CI set it) then finds the
    # objects of the core it compiled for the checkout's own build.
    unpacked = ROOT / "build" / "sdist-install"
    shutil.rmtree(unpacked, ignore_errors=True)
    unpacked.mkdir(parents=True)
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "2"), TMPDIR=str(unpacked))
    run([python, "-m", "pip", "install", "--quiet", sdists[0]], cwd=folder, env=env, timeout=1200)
    shutil.rmtree(unpacked, ignore_errors=True)
    run([python, "-m", "pip", "install", "--quiet", "pytest"], cwd=folder, timeout=300)
    return environment / "bin"


def test_sdist_holds_the_license_and_the_description_users_see(installed):
    sdist = next((installed.parent.parent / "dist").glob("varo-*.tar.gz"))
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
        assert {"LICENSE", "README.pypi.md", "pyproject.toml"} <= names
        info = email.message_from_bytes(archive.extractfile(f"{sdist.name[:-7]}/PKG-INFO").read())
    assert info.get_payload().startswith("# varo\n")
    assert "pip install varo" in info.get_payload().split("```python")[0]
    assert "Topic :: Games/Entertainment :: Board Games" in info.get_all("Classifier")
    assert "Typing :: Typed" in info.get_all("Classifier")
    assert {f"Programming Language :: Python :: {v}" for v in PYTHONS} <= set(info.get_all("Classifier"))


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


# ---- The binary wheels ----

def wheel_for(version: str) -> Path:
    """The wheel `make wheel` built for a Python version; missing, it skips the test (fails under CI)."""
    tag = "cp" + version.replace(".", "")
    wheels = sorted((ROOT / "dist").glob(f"varo-*-{tag}-{tag}-*.whl"))
    if not wheels:
        if oracles_required():
            pytest.fail(f"no wheel for Python {version} in dist/: run `make wheel`", pytrace=False)
        pytest.skip(f"no wheel for Python {version} in dist/ (`make wheel`)")
    return wheels[-1]


def interpreter(version: str) -> str:
    done = subprocess.run([ROOT / "tools" / "python_of.sh", version], capture_output=True, text=True)
    if done.returncode != 0:
        if oracles_required():
            pytest.fail(done.stderr, pytrace=False)
        pytest.skip(done.stderr.strip())
    return done.stdout.strip()


def elf_sections(data: bytes) -> set[str]:
    """The section names of a 64-bit little-endian ELF file."""
    assert data[:6] == b"\x7fELF\x02\x01"
    shoff = int.from_bytes(data[0x28:0x30], "little")
    size, count, names = (int.from_bytes(data[o:o + 2], "little") for o in (0x3A, 0x3C, 0x3E))
    headers = [data[shoff + i * size:shoff + (i + 1) * size] for i in range(count)]
    table = int.from_bytes(headers[names][0x18:0x20], "little")
    return {data[table + int.from_bytes(h[:4], "little"):].split(b"\0", 1)[0].decode() for h in headers}


@pytest.mark.parametrize("version", PYTHONS)
def test_wheel_is_tagged_for_the_oldest_glibc_it_allows_and_ships_stripped_binaries(version):
    wheel = wheel_for(version)
    assert wheel.name.endswith(f"-{WHEEL_PLATFORM}.whl"), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        binaries = [n for n in names if re.fullmatch(r"varo/_varo\..*\.so|varo/bin/varo_perft", n)]
        assert len(binaries) == 2, names
        for name in binaries:
            assert ".symtab" not in elf_sections(archive.read(name)), f"{name} is not stripped"
        assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names)
        assert not any(n.startswith("varo.libs/") for n in names), "libraries grafted into the wheel"


@pytest.mark.parametrize("version", PYTHONS)
def test_wheel_installs_alone_and_runs_the_description_examples(version, tmp_path):
    wheel, python = wheel_for(version), interpreter(version)
    environment = tmp_path / "venv"
    run([python, "-m", "venv", environment])
    bin_dir = environment / "bin"
    # No index: nothing but the wheel can be installed, and no source can be compiled.
    run([bin_dir / "python", "-m", "pip", "install", "--quiet", "--no-index", "--only-binary", ":all:", wheel])
    listed = run([bin_dir / "python", "-m", "pip", "list", "--format=freeze", "--exclude", "pip",
                  "--exclude", "setuptools"]).stdout.split()
    assert listed == ["varo==0.4.0"]

    blocks = blocks_of((ROOT / "README.pypi.md").read_text())
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    for block in blocks:
        if block.language == "python":
            (scratch / "example.py").write_text(block.code)
            printed = run([bin_dir / "python", "-X", "dev", "example.py"], cwd=scratch, env=env).stdout
            assert differs(block.expected, printed) is None, printed
        else:
            command, *expected = block.code.splitlines()
            printed = run(command.removeprefix("$ ").split(), cwd=scratch, env=env).stdout
            assert differs("\n".join(expected) + "\n", printed) is None, printed
    assert {b.language for b in blocks} == {"python", "console"}
