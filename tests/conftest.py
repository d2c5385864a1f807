import gc
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

import pytest

# A suite started in the background by a shell without job control inherits an ignored
# SIGINT, and the interpreter then installs no handler of its own; the Ctrl-C tests need it.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

DATA = Path(__file__).parent / "data"

# Under the sanitizer run (fuzz/sanitized.sh) the ASan runtime is preloaded into this
# interpreter. Child interpreters that load the extension need it too, but the oracle
# programs the tests start (compilers, engines' references, book builders) are not built
# for it and must not inherit it: they would report their own leaks and abort.
SANITIZED = bool(os.environ.get("VARO_SANITIZED"))
SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")

if SANITIZED:
    _popen_init = subprocess.Popen.__init__

    # This interpreter, and the console script that runs it, load the extension.
    _interpreters = {sys.executable, os.path.join(os.path.dirname(sys.executable), "varo")}

    def _popen_init_without_sanitizer(self, args, *rest, env=None, **kwargs):
        program = args[0] if isinstance(args, (list, tuple)) else args
        if os.fspath(program) not in _interpreters:
            env = {k: v for k, v in (os.environ if env is None else env).items() if k not in SANITIZER_VARIABLES}
        _popen_init(self, args, *rest, env=env, **kwargs)

    subprocess.Popen.__init__ = _popen_init_without_sanitizer


# Tests that ask a real program (an engine, the endgame tables, pgn-extract, polyglot, a
# browser, an emulator) or that build the package check the same C++ core whatever the
# interpreter: they are marked `heavy`, and CI runs them under one interpreter (the rest
# under every one). A test is heavy when it uses one of these fixtures, or when its
# module says so.
ORACLE_FIXTURES = {"engine", "gaviota", "pgn_extract", "polyglot_program", "screenshot"}


def pytest_configure(config):
    config.addinivalue_line("markers", "heavy: asks a real program or builds the package; CI runs it under one "
                                       "interpreter only")


def pytest_collection_modifyitems(items):
    for item in items:
        if ORACLE_FIXTURES & set(getattr(item, "fixturenames", ())):
            item.add_marker(pytest.mark.heavy)


def find_program(name: str) -> str | None:
    """A program on PATH, or in /usr/games where Debian puts game programs."""
    return shutil.which(name) or shutil.which(name, path="/usr/games")


def oracles_required() -> bool:
    """Under CI (CI=true) every oracle program must be installed."""
    return os.environ.get("CI", "").strip().lower() in ("1", "true", "yes")


def oracle_missing(what: str):
    """Skips a test whose oracle (a program or a data file) is not installed, except under
    CI, where it fails: a run there must not pass by checking less."""
    if oracles_required():
        pytest.fail(f"{what} is not installed, and CI=true requires every oracle", pytrace=False)
    pytest.skip(f"{what} is not installed")


def require_program(name: str) -> str:
    """The path of an oracle program the calling test needs (see `oracle_missing`)."""
    path = find_program(name)
    if path is None:
        oracle_missing(name)
    return path


def live_blocks() -> int:
    """The interpreter's allocated blocks once garbage is collected. A collection empties
    the free lists of tuples, lists, dicts and frames, hundreds of blocks in all; without
    one at both ends of a leak check, the count depends on when the collector last ran,
    not on what the checked code kept."""
    gc.collect()
    return sys.getallocatedblocks()


@pytest.fixture(scope="session")
def data_dir() -> Path:
    return DATA


@pytest.fixture(scope="session")
def engine():
    """A Stockfish process for differential tests."""
    import stockfish

    sf = stockfish.Stockfish(require_program("stockfish"))
    yield sf
    sf.close()


@pytest.fixture(scope="session")
def pgn_extract() -> str:
    """The path of pgn-extract, the PGN reader used as an oracle."""
    return require_program("pgn-extract")
GAVIOTA_TABLES = Path("/usr/share/gaviotatb/gtb4")
GAVIOTA_HEADER = Path("/usr/include/gtb-probe.h")


@pytest.fixture(scope="session")
def gaviota(tmp_path_factory):
    """The Gaviota endgame tables (Debian gaviotatb, probed through libgaviotatb-dev): a
    function from FEN placement-and-side lines to results, "w" or "b" (that side mates),
    "d" (draw) or "?" (no table)."""
    if not GAVIOTA_TABLES.is_dir() or not GAVIOTA_HEADER.is_file():
        oracle_missing("gaviotatb with libgaviotatb-dev")
    cc = require_program("cc")
    exe = tmp_path_factory.mktemp("gaviota") / "gaviota_probe"
    source = Path(__file__).parent / "oracles" / "gaviota_probe.c"
    subprocess.run([cc, "-O2", "-o", str(exe), str(source), "-lgaviotatb"], check=True)

    def probe(lines: list[str]) -> list[str]:
        done = subprocess.run([str(exe), str(GAVIOTA_TABLES)], input="".join(f"{line}\n" for line in lines),
                              capture_output=True, text=True, check=True)
        return done.stdout.split()

    return probe
