"""The examples of the documentation pages run against the installed package.

Each page's ```python blocks run in order in one namespace, in a scratch directory where
`tests/data` is reachable under the same relative path, so the pages may use the test
games. A ```text block right after a python block is that block's expected standard
output (`...` matches anything, and runs of white space compare equal, as in doctest). A
block with a `title="name.py"` is a whole program: it is written to that file and run as
a process of its own, its output compared the same way. ```console blocks hold `$ ` command
lines, each followed by its expected output, run through the shell with the installed
`varo` command on PATH. Pages whose code names Stockfish need it (a missing one fails
under CI=true), and get its folder (Debian's /usr/games) on PATH. Every ```board block
must draw.
"""

from __future__ import annotations

import contextlib
import doctest
import gc
import importlib.util
import io
import os
import re
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

from conftest import find_program, oracle_missing

pytestmark = pytest.mark.heavy

ROOT = Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
PAGES = sorted(p for p in DOCS.rglob("*.md"))
FENCE = re.compile(r"^```(\w[\w-]*)?([^\n]*)\n(.*?)^```[ \t]*$", re.M | re.S)
TITLE = re.compile(r'title="([\w.-]+\.py)"')
CHECKER = doctest.OutputChecker()
FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


@dataclass
class Block:
    language: str
    code: str
    line: int
    expected: str | None = None
    program: str | None = None  # a whole program, run as its own process under this file name


def blocks_of(text: str) -> list[Block]:
    """The page's python and console blocks, each python block with the text block that
    follows it as its expected output."""
    found: list[Block] = []
    previous_end = None
    for m in FENCE.finditer(text):
        language = m.group(1) or ""
        line = text.count("\n", 0, m.start()) + 1
        if language == "text" and found and previous_end is not None and not text[previous_end:m.start()].strip():
            if found[-1].language == "python" and found[-1].expected is None:
                found[-1].expected = m.group(3)
        elif language in ("python", "console"):
            title = TITLE.search(m.group(2))
            found.append(Block(language, m.group(3), line, program=title.group(1) if title else None))
        previous_end = m.end()
    return found


EXAMPLE_PAGES = [page for page in PAGES if blocks_of(page.read_text())]


def load_boards():
    found = importlib.util.spec_from_file_location("docs_boards", ROOT / "tools" / "docs_boards.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def differs(expected: str, got: str) -> str | None:
    if CHECKER.check_output(expected, got, FLAGS):
        return None
    return CHECKER.output_difference(doctest.Example("", expected), got, FLAGS)


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    (tmp_path / "tests").symlink_to(ROOT / "tests", target_is_directory=True)
    monkeypatch.chdir(tmp_path)
    return tmp_path


def needs_peers(blocks: list[Block], monkeypatch) -> None:
    """Put Stockfish on PATH for pages that run it, and require Dask for pages that use it."""
    if any("stockfish" in b.code for b in blocks):
        path = find_program("stockfish")
        if path is None:
            oracle_missing("stockfish")
        monkeypatch.setenv("PATH", os.path.dirname(path) + os.pathsep + os.environ.get("PATH", ""))
    if any("dask" in b.code for b in blocks) and importlib.util.find_spec("distributed") is None:
        oracle_missing("dask[distributed]")


def run_python(block: Block, namespace: dict, page: str) -> None:
    if block.program:
        Path(block.program).write_text(block.code)
        run = subprocess.run([sys.executable, "-X", "dev", block.program], capture_output=True, text=True,
                             timeout=300)
        assert run.returncode == 0, f"{page}:{block.line}: {block.program} failed:\n{run.stderr}"
        printed = run.stdout
    else:
        out = io.StringIO()
        code = compile(block.code, f"{page}:{block.line}", "exec")
        with contextlib.redirect_stdout(out):
            exec(code, namespace)
        printed = out.getvalue()
    if block.expected is not None:
        difference = differs(block.expected, printed)
        assert difference is None, f"{page}:{block.line}: the output differs from the page:\n{difference}"


def run_console(block: Block, page: str) -> None:
    env = dict(os.environ, PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", ""),
               COLUMNS="80")
    commands: list[tuple[str, list[str]]] = []
    for line in block.code.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
    assert commands, f"{page}:{block.line}: a console block without a $ line"
    for command, lines in commands:
        run = subprocess.run(command, shell=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=env, timeout=120)
        expected = "\n".join(lines) + "\n" if lines else ""
        difference = differs(expected, run.stdout)
        assert difference is None, f"{page}:{block.line}: `{command}` printed otherwise:\n{difference}"


@pytest.mark.parametrize("page", EXAMPLE_PAGES, ids=lambda p: str(p.relative_to(DOCS)))
def test_page_examples_print_what_the_page_shows(page, scratch, monkeypatch):
    blocks = blocks_of(page.read_text())
    needs_peers(blocks, monkeypatch)
    name = str(page.relative_to(ROOT))
    namespace: dict = {"__name__": "__main__"}
    try:
        for block in blocks:
            if block.language == "python":
                run_python(block, namespace, name)
            else:
                run_console(block, name)
    finally:
        # The page's functions hold the namespace and the namespace them: free the
        # cycle now, not at some later collection inside another test's counts.
        namespace.clear()
        gc.collect()


def test_every_board_of_every_page_draws():
    boards = load_boards()
    drawn = 0
    for page in PAGES:
        for body in boards.blocks(page.read_text()):
            assert boards.render(body).startswith('<figure class="board"><img alt='), page
            drawn += 1
    assert drawn > 0


@pytest.mark.parametrize(
    "page, fault",
    [
        ("```python\nprint(1 + 1)\n```\n\n```text\n3\n```\n", "differs"),
        ("```python\nraise ValueError('boom')\n```\n", "boom"),
        ("```console\n$ echo two\none\n```\n", "printed otherwise"),
    ],
)
def test_the_runner_fails_a_page_whose_example_is_wrong(page, fault, scratch):
    with pytest.raises((AssertionError, ValueError), match=fault):
        for block in blocks_of(page):
            if block.language == "python":
                run_python(block, {}, "page.md")
            else:
                run_console(block, "page.md")


def test_a_bad_board_block_fails():
    boards = load_boards()
    with pytest.raises(ValueError):
        boards.render("fen: not a fen\n")
    with pytest.raises(ValueError, match="unknown line"):
        boards.render("fen: 8/8/8/8/8/8/8/K6k w - - 0 1\ncolour: red\n")


def test_every_page_is_in_the_site_navigation():
    nav = (ROOT / "mkdocs.yml").read_text()
    for page in PAGES:
        assert str(page.relative_to(DOCS)) in nav, f"{page} is not in mkdocs.yml's nav"
