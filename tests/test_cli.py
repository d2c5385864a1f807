"""The `varo` command line as a user runs it: real files, exit statuses, the lines printed,
`--help`, and the progress bar that appears on a terminal and nowhere else."""

import gzip
import json
import os
import pty
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from conftest import DATA
from varo import Position, svg
from varo.openings import openings_lookup
from varo.pgn import pgn_count
from varo.polyglot import PolyglotBook, PolyglotBuilder

CAPABLANCA = DATA / "pgn" / "capablanca.pgn"
LONDON = DATA / "pgn" / "london1851.pgn"
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
LUCENA = "1K1k4/1P6/8/8/8/8/r7/5R2 w - - 0 1"
SCRIPT = Path(sys.executable).with_name("varo")


def varo_run(*args, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "varo", *map(str, args)], capture_output=True, text=True,
                          timeout=120, cwd=cwd)


def one_error_line(run: subprocess.CompletedProcess, status: int) -> str:
    """The one line a failed command writes, with the exit status it must have."""
    assert run.returncode == status, (run.stdout, run.stderr)
    assert "Traceback" not in run.stderr
    lines = run.stderr.splitlines()
    assert len(lines) == 1, run.stderr
    return lines[0]


@pytest.fixture
def bad_pgn(tmp_path) -> Path:
    """A real file followed by three games: an illegal move, a broken tag pair, a good one."""
    path = tmp_path / "bad.pgn"
    path.write_bytes(LONDON.read_bytes() + b'\n[Event "illegal"]\n\n1. e4 e5 2. Ke3 *\n\n'
                     b'[Event "broken"]\n[Bad\n\n1. e4 *\n\n[Event "good"]\n\n1. d4 *\n')
    return path


# ---- help and usage ----

COMMANDS = [["demo"], ["perft"], ["count"], ["check"], ["book"], ["book", "build"], ["book", "show"], ["opening"],
            ["explain"], ["ending"], ["facts"], ["svg"]]


def test_help_lists_every_command():
    run = varo_run("--help")
    assert run.returncode == 0
    for name in ["demo", "perft", "count", "check", "book", "opening", "explain", "ending", "facts", "svg"]:
        assert re.search(rf"^\s+{name}\s", run.stdout, re.MULTILINE), name


@pytest.mark.parametrize("command", COMMANDS, ids=" ".join)
def test_every_command_has_help(command):
    run = varo_run(*command, "--help")
    assert run.returncode == 0 and run.stderr == ""
    assert run.stdout.startswith(f"usage: python -m varo {' '.join(command)}")


@pytest.mark.parametrize("args, message", [
    ([], "the following arguments are required: COMMAND"),
    (["bogus"], "invalid choice: 'bogus'"),
    (["count"], "the following arguments are required: FILE"),
    (["book", "build", str(CAPABLANCA)], "the following arguments are required: -o/--output"),
    (["book", "build", str(CAPABLANCA), "-o", "x.bin", "--max-ply", "-1"], "invalid non-negative integer value"),
    (["svg", START], "the following arguments are required: -o/--output"),
    (["perft", START, "three"], "invalid int value: 'three'"),
    (["check", "a.pgn", "b.pgn"], "unrecognized arguments: b.pgn"),
])
def test_bad_usage_is_one_line_and_status_2(args, message):
    line = one_error_line(varo_run(*args), 2)
    assert line.startswith("python -m varo") and ": error: " in line and message in line


@pytest.mark.parametrize("args, message", [
    (["count", "missing.pgn"], "No such file or directory: missing.pgn"),
    (["check", "missing.pgn"], "No such file or directory: missing.pgn"),
    (["book", "build", "missing.pgn", "-o", "out.bin"], "No such file or directory: missing.pgn"),
    (["book", "show", "missing.bin"], "No such file or directory: missing.bin"),
    (["book", "show", str(CAPABLANCA)], "a book is a whole number of 16-byte entries"),
    (["explain", "8/8/8 w - - 0 1"], "invalid placement field: \"8/8/8 w - - 0 1\""),
    (["ending", "not a fen"], 'a FEN has four or six fields: "not a fen"'),
    (["opening", "e4", "e5", "Ke3"], 'move 2: no such legal move: "Ke3"'),
    (["svg", "8/8/8/8/8/8/8/8 w - - 0 1", "-o", "x.svg"], "not a legal position: \"8/8/8/8/8/8/8/8 w - - 0 1\""),
    (["svg", START, "-o", "x.svg", "--arrow", "e2e9"], 'not a square: "e9"'),
    (["svg", START, "-o", "x.svg", "--last-move", "e2"], 'not a move: "e2"'),
    (["svg", START, "-o", "no/such/folder/x.svg"], "No such file or directory: no/such/folder/x.svg"),
])
def test_bad_input_is_one_line_and_status_1(tmp_path, args, message):
    line = one_error_line(varo_run(*args, cwd=tmp_path), 1)
    assert line.startswith("python -m varo: error: ") and message in line


def test_console_script_runs_from_another_directory(tmp_path):
    assert SCRIPT.exists(), "the console script is installed beside the interpreter"
    run = subprocess.run([str(SCRIPT), "count", str(CAPABLANCA)], capture_output=True, text=True, cwd=tmp_path,
                         timeout=60)
    assert run.returncode == 0 and run.stdout.startswith(f"{CAPABLANCA}: 597 games")
    bad = subprocess.run([str(SCRIPT), "nothing"], capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert bad.returncode == 2 and bad.stderr.startswith("varo: error: ")


# ---- the commands ----

def test_count_prints_games_errors_and_speed_per_file_and_a_total(bad_pgn):
    run = varo_run("count", CAPABLANCA, LONDON, bad_pgn)
    assert run.returncode == 0 and run.stderr == ""
    lines = run.stdout.splitlines()
    expected = [(CAPABLANCA, pgn_count(CAPABLANCA), 0), (LONDON, pgn_count(LONDON), 0), (bad_pgn, pgn_count(bad_pgn), 2)]
    assert len(lines) == 4
    for line, (path, games, errors) in zip(lines, expected):
        assert re.fullmatch(rf"{re.escape(str(path))}: {games} games, {errors} errors, \d+\.\d MB/s", line), line
    total = sum(games for _, games, _ in expected)
    assert re.fullmatch(rf"total: {total} games, 2 errors, \d+\.\d MB/s", lines[3])


def test_check_names_every_bad_game_with_line_and_column(bad_pgn):
    run = varo_run("check", bad_pgn)
    assert run.returncode == 1 and run.stderr == ""
    first = LONDON.read_bytes().count(b"\n") + 2  # the line of the first game added
    assert run.stdout.splitlines() == [
        f"{bad_pgn}:{first + 2}:13: no such legal move: Ke3",
        f"{bad_pgn}:{first + 5}:1: malformed tag pair",
        f"{bad_pgn}: {pgn_count(LONDON) + 1} good games, 2 bad",
    ]


def test_check_of_a_good_file_exits_0():
    run = varo_run("check", CAPABLANCA)
    assert run.returncode == 0
    assert run.stdout == f"{CAPABLANCA}: 597 good games, 0 bad\n"


@pytest.mark.parametrize("options", [[], ["--max-ply", "12"], ["--max-ply", "30", "--min-count", "3"]])
def test_book_build_writes_the_book_the_builder_writes(tmp_path, options):
    book = tmp_path / "cli.bin"
    run = varo_run("book", "build", CAPABLANCA, LONDON, "-o", book, *options)
    assert run.returncode == 0, run.stderr
    values = dict(zip(options[::2], map(int, options[1::2])))
    builder = PolyglotBuilder(max_ply=values.get("--max-ply"), min_count=values.get("--min-count", 1))
    games = builder.add_pgn(CAPABLANCA) + builder.add_pgn(LONDON)
    builder.write(tmp_path / "api.bin")
    assert book.read_bytes() == (tmp_path / "api.bin").read_bytes()
    assert run.stdout == f"{book}: {len(book.read_bytes()) // 16} entries from {games} games\n"


def test_book_show_lists_moves_by_weight_with_san(tmp_path):
    book = tmp_path / "book.bin"
    builder = PolyglotBuilder(max_ply=10)
    builder.add_pgn(CAPABLANCA)
    builder.write(book)
    after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
    for args, fen in [((), START), ((after_e4,), after_e4)]:
        run = varo_run("book", "show", book, *args)
        assert run.returncode == 0
        position = Position.from_fen(fen)
        entries = sorted(PolyglotBook(book).entries(position), key=lambda e: -e.weight)
        assert len(entries) > 2
        rows = [line.split() for line in run.stdout.splitlines()]
        assert [(r[0], r[1], int(r[3])) for r in rows] == [(position.san(e.move), e.move.uci(), e.weight)
                                                           for e in entries]
        assert abs(sum(float(r[4].rstrip("%")) for r in rows) - 100) < 0.5
    empty = varo_run("book", "show", book, "4k3/8/8/8/8/8/8/4K3 w - - 0 1")
    assert (empty.returncode, empty.stdout) == (0, "no book moves for this position\n")


@pytest.mark.parametrize("args, expected", [
    (["c4", "e6", "g3", "Nf6", "d4", "d5", "Bg2", "Bb4+", "Kf1"], "E01 Catalan Opening: Open Defense"),
    (["1. e4 e5 2. Nf3"], "C40 King's Knight Opening"),
    (["e2e4", "e7e5"], "C20 King's Pawn Game"),
    (["rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"], "C20 King's Pawn Game"),
    (["4k3/8/8/8/8/8/8/4K3 w - - 0 1"], "no named opening"),
])
def test_opening_names_positions_and_move_sequences(args, expected):
    run = varo_run("opening", *args)
    assert (run.returncode, run.stdout) == (0, expected + "\n")
    if "/" in args[0] and expected != "no named opening":
        assert str(openings_lookup(Position.from_fen(args[0]))) == expected


def test_explain_prints_the_sentences_of_the_position():
    run = varo_run("explain", "4k3/8/8/8/8/5r1n/8/4K2R w K - 0 1")
    assert run.returncode == 0
    lines = run.stdout.splitlines()
    assert lines[0] == "White cannot castle short: the enemy covers f1 and g1, which the king must cross or land on."
    assert "No pawn has just advanced two squares, so no en-passant capture is on offer." in lines
    pin_fen = "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1"
    expected = [p.describe() for p in Position.from_fen(pin_fen).pins("white")]
    assert expected and all(sentence in varo_run("explain", pin_fen).stdout.splitlines() for sentence in expected)
    stalemate = varo_run("explain", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1").stdout
    assert "stalemate" in stalemate.lower()


def test_ending_prints_class_verdict_and_technique():
    run = varo_run("ending", LUCENA)
    assert run.returncode == 0
    lines = run.stdout.splitlines()
    assert lines[:3] == ["This is the KRPvKR ending.", "class: krp_v_kr", "verdict: usually_win for white"]
    assert lines[3].startswith("technique: lucena: The Lucena position:")


def test_facts_prints_the_json_form():
    run = varo_run("facts", LUCENA)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == json.loads(json.dumps(Position.from_fen(LUCENA).facts().to_dict()))


def test_svg_writes_the_board_document(tmp_path):
    run = varo_run("svg", LUCENA, "-o", "board.svg", "--orientation", "black", "--last-move", "f1f8", "--arrow", "b7b8",
                   "--size", "200", cwd=tmp_path)
    assert (run.returncode, run.stdout, run.stderr) == (0, "", "")
    text = (tmp_path / "board.svg").read_text()
    assert text == svg.board(Position.from_fen(LUCENA), orientation="black", last_move="f1f8",
                             arrows=[("b7", "b8")], size=200)
    assert ET.fromstring(text.encode()).get("width") == "200"
    to_stdout = varo_run("svg", START, "-o", "-", "--no-coordinates")
    assert to_stdout.stdout == svg.board(Position.from_fen(START), coordinates=False)


# ---- progress ----

def run_with_terminal_stderr(args, cwd) -> tuple[int, str, str]:
    """Runs the command with standard error on a pseudo-terminal: (status, stdout, what the
    terminal received)."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([sys.executable, "-m", "varo", *map(str, args)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=terminal, cwd=cwd)
    os.close(terminal)
    received = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO: the child has closed the terminal
            break
        if not chunk:
            break
        received += chunk
    os.close(controller)
    out = process.stdout.read().decode()
    process.stdout.close()
    return process.wait(timeout=60), out, received.decode()


SIZE_MB = f"{(CAPABLANCA.stat().st_size + LONDON.stat().st_size) / 1e6:.1f}"


@pytest.mark.parametrize("args", [
    ["count", CAPABLANCA, LONDON],
    ["check", CAPABLANCA],
    ["book", "build", CAPABLANCA, LONDON, "-o", "book.bin", "--max-ply", "16"],
])
def test_progress_bar_appears_on_a_terminal_and_not_in_a_pipe(tmp_path, args):
    status, out, terminal = run_with_terminal_stderr(args, tmp_path)
    assert status == 0, terminal
    frames = [f for f in terminal.split("\r") if "games/s" in f]
    assert frames, terminal
    total = SIZE_MB if LONDON in args else f"{CAPABLANCA.stat().st_size / 1e6:.1f}"
    assert re.search(rf"\] {total}/{total} MB +\d+ games +[\d,]+ games/s", frames[-1]), frames[-1]
    assert terminal.endswith("games/s\x1b[K\r\x1b[K")  # the bar's line is cleared at the end
    piped = varo_run(*args, cwd=tmp_path)
    speeds = re.compile(r"\d+\.\d MB/s")
    assert (piped.returncode, speeds.sub("", piped.stdout), piped.stderr) == (0, speeds.sub("", out), "")


def test_progress_of_a_plain_file_rises_to_its_size_without_proc(monkeypatch):
    from varo.__main__ import read_games

    def no_proc(path):
        raise FileNotFoundError(path)

    monkeypatch.setattr(os, "listdir", no_proc)
    done = [offset for _, offset in read_games(str(CAPABLANCA), skip_errors=False)]
    assert done == sorted(done) and 0 < done[0] < done[-1] == CAPABLANCA.stat().st_size


def test_progress_of_a_compressed_file_counts_its_compressed_bytes(tmp_path):
    from varo.__main__ import read_games

    packed = tmp_path / "capablanca.pgn.gz"
    packed.write_bytes(gzip.compress(CAPABLANCA.read_bytes()))
    done = [offset for _, offset in read_games(str(packed), skip_errors=False)]
    assert done == sorted(done) and 0 < done[0] and done[-1] == packed.stat().st_size


def test_book_built_on_a_terminal_is_the_book_built_in_a_pipe(tmp_path):
    args = ["book", "build", CAPABLANCA, LONDON, "--max-ply", "24", "--min-count", "2", "-o"]
    status, out, _ = run_with_terminal_stderr(args + ["terminal.bin"], tmp_path)
    assert status == 0
    assert varo_run(*args, "pipe.bin", cwd=tmp_path).returncode == 0
    assert (tmp_path / "terminal.bin").read_bytes() == (tmp_path / "pipe.bin").read_bytes()
