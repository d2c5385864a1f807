"""SVG boards: well-formed, deterministic documents, argument errors, the notebook hooks, and
the picture a real browser draws from them, read pixel by pixel."""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import pytest

import varo
from conftest import live_blocks, require_program
from varo import Game, Position, SquareSet, svg
from varo.pgn import pgn_read_string

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
SVG = "{http://www.w3.org/2000/svg}"


def units_drawn(root: ET.Element) -> int:
    return sum(1 for g in root.iter(SVG + "g") if g.get("transform", "").startswith("translate"))


def fills(root: ET.Element) -> list[str]:
    return [e.get("fill") for e in root.iter(SVG + "rect")]


@pytest.mark.parametrize("fen, options", [
    (START, {}),
    (START, {"orientation": "black", "coordinates": False, "size": 100}),
    (FOOLS_MATE, {"last_move": "d8h4", "arrows": [("e2", "e4"), ("g1", "f3", "#c00")], "squares": ["a3", "B3"]}),
    ("8/8/8/8/8/8/8/K6k w - - 0 1", {"squares": SquareSet(["a1", "h8"]), "arrows": [("a1", "a1", "red")]}),
    ("4k3/8/8/8/8/8/8/4K2R w K - 0 1", {"last_move": varo.Move("e1", "h1", kind="castling")}),
])
def test_board_is_well_formed_svg_with_one_shape_per_unit(fen, options):
    position = Position.from_fen(fen)
    text = svg.board(position, **options)
    root = ET.fromstring(text.encode())
    size = options.get("size", 360)
    assert root.tag == SVG + "svg"
    assert (root.get("width"), root.get("height"), root.get("viewBox")) == (str(size), str(size), f"0 0 {size} {size}")
    assert units_drawn(root) == len(position.occupied)
    # 64 squares, a background with coordinates, one overlay per highlighted square.
    squares = options.get("squares") or []
    assert len(fills(root)) >= 64 + len(list(squares))


def test_board_marks_check_and_last_move_only_when_asked():
    mate = Position.from_fen(FOOLS_MATE)
    assert fills(ET.fromstring(svg.board(mate))).count(svg.CHECK) == 1
    assert svg.CHECK not in fills(ET.fromstring(svg.board(mate, check=False)))
    assert svg.CHECK not in fills(ET.fromstring(svg.board(Position.from_fen(START))))
    marked = fills(ET.fromstring(svg.board(mate, last_move="d8h4")))
    # d8 and h4 are both dark squares.
    assert (marked.count(svg.LAST_MOVE_DARK), marked.count(svg.LAST_MOVE_LIGHT)) == (2, 0)
    assert svg.LAST_MOVE_DARK not in fills(ET.fromstring(svg.board(mate)))


def test_board_is_the_same_bytes_every_time_and_in_every_process():
    options = dict(last_move="d8h4", arrows=[("e2", "e4")], squares=["c3"], orientation="b")
    text = svg.board(Position.from_fen(FOOLS_MATE), **options)
    assert svg.board(Position.from_fen(FOOLS_MATE), **options) == text
    script = (f"import varo.svg, varo; print(varo.svg.board(varo.Position.from_fen({FOOLS_MATE!r}), **{options!r}), "
              "end='')")
    other = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert other == text


@pytest.mark.parametrize("args, options, error, message", [
    ((START,), {}, TypeError, "position must be a Position"),
    ((), {"orientation": "red"}, ValueError, 'orientation must be "white" or "black"'),
    ((), {"orientation": None}, ValueError, "orientation"),
    ((), {"size": 0}, ValueError, "size must be from 16"),
    ((), {"size": 360.0}, TypeError, "size must be an int"),
    ((), {"size": True}, TypeError, "size must be an int"),
    ((), {"check": 1}, TypeError, "check must be a bool"),
    ((), {"coordinates": "no"}, TypeError, "coordinates must be a bool"),
    ((), {"last_move": "e9e4"}, varo.ParseError, 'not a move: "e9e4"'),
    ((), {"last_move": 12}, TypeError, "last_move must be a Move"),
    ((), {"arrows": "e2e4"}, TypeError, "arrows must be a sequence"),
    ((), {"arrows": [("e2",)]}, TypeError, "an arrow is"),
    ((), {"arrows": [("e2", "e9")]}, varo.ParseError, 'not a square: "e9"'),
    ((), {"arrows": [("e2", 12)]}, TypeError, "an arrow's destination must be a square name"),
    ((), {"arrows": [("e2", "e4", '"/><script/>')]}, ValueError, "is not a colour"),
    ((), {"squares": "e4"}, TypeError, "squares must be a SquareSet"),
    ((), {"squares": ["j1"]}, varo.ParseError, 'not a square: "j1"'),
])
def test_bad_arguments_raise_clear_errors(args, options, error, message):
    with pytest.raises(error, match=message):
        svg.board(*(args or (Position.from_fen(START),)), **options)


def test_notebook_hooks_draw_the_position_the_object_stands_for():
    position = Position.from_fen(FOOLS_MATE)
    assert position._repr_svg_() == svg.board(position)
    game = Game()
    assert game._repr_svg_() == svg.board(game.position)
    for uci in ["f2f3", "e7e5", "g2g4", "d8h4"]:
        game.play(uci)
    assert game._repr_svg_() == svg.board(position, last_move="d8h4")
    assert svg.LAST_MOVE_DARK in fills(ET.fromstring(game._repr_svg_()))


def test_pgn_nodes_draw_the_board_after_their_move_in_mainline_and_variations():
    pgn = next(pgn_read_string("1. e4 e5 (1... c5 2. Nf3 (2. c3 d5) d6) 2. Nf3 *"))
    mainline = pgn.mainline()
    after_e5 = Position.from_fen(START).play("e2e4").play("e7e5")
    assert mainline[1]._repr_svg_() == svg.board(after_e5, last_move="e7e5")
    sicilian = mainline[1].variations[0]
    c3 = sicilian[1].variations[0][0]
    after_c3 = Position.from_fen(START).play("e2e4").play("c7c5").play("c2c3")
    assert c3._repr_svg_() == svg.board(after_c3, last_move="c2c3")
    # A FEN tag set afterwards, in which the moves are not legal: the error of PgnGame.game().
    pgn.set_header("FEN", "4k3/8/8/8/8/8/8/4K3 w - - 0 1")
    with pytest.raises(ValueError, match="no such legal move: e4"):
        c3._repr_svg_()


# ---- The picture a browser draws ----

def read_png(data: bytes) -> tuple[int, int, list[bytes], int]:
    """Width, height, the unfiltered rows and the bytes per pixel of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = previous[i], previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows, bpp


def rgb(colour: str) -> tuple[int, int, int]:
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def blend(top: str, bottom: str, opacity: float) -> tuple[int, int, int]:
    return tuple(round(opacity * t + (1 - opacity) * b) for t, b in zip(rgb(top), rgb(bottom)))


SIZE = 360
# Four boards in a 2 x 2 grid: (left, top, fen, options).
BOARDS = {
    "start": (0, 0, START, {}),
    "check": (SIZE, 0, FOOLS_MATE, {"last_move": "d8h4"}),
    "flipped": (0, SIZE, START, {"orientation": "black"}),
    "arrows": (SIZE, SIZE, START, {"arrows": [("e2", "e4")], "squares": ["d4"]}),
}


@pytest.fixture(scope="module")
def screenshot(tmp_path_factory):
    """A function from (board, square, where) to the colour chromium drew there: `where` is
    "centre" or "corner" (a point an eighth of the way into the square from its top-left
    corner, which no unit's shape covers)."""
    chromium = require_program("chromium")
    folder = tmp_path_factory.mktemp("svg-screenshot")
    images = []
    for name, (left, top, fen, options) in BOARDS.items():
        (folder / f"{name}.svg").write_text(svg.board(Position.from_fen(fen), size=SIZE, **options))
        images.append(f'<img src="{name}.svg" style="position:absolute;left:{left}px;top:{top}px">')
    page = folder / "boards.html"
    page.write_text("<!DOCTYPE html><html><body style='margin:0;background:#fff'>" + "".join(images)
                    + "</body></html>")
    png = folder / "boards.png"
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--force-device-scale-factor=1", "--force-color-profile=srgb", f"--window-size={2 * SIZE},{2 * SIZE}",
                    f"--user-data-dir={folder / 'profile'}", f"--screenshot={png}", page.as_uri()],
                   capture_output=True, timeout=180, check=True)
    width, height, rows, bpp = read_png(png.read_bytes())
    assert width >= 2 * SIZE and height >= 2 * SIZE

    def colour(board: str, square: str, where: str = "centre") -> tuple[int, int, int]:
        left, top, _, options = BOARDS[board]
        margin, side = SIZE / 20, SIZE * 0.9 / 8
        file, rank = ord(square[0]) - ord("a"), int(square[1]) - 1
        column, row = (7 - file, rank) if options.get("orientation") == "black" else (file, 7 - rank)
        fraction = 0.5 if where == "centre" else 0.125
        x = int(left + margin + (column + fraction) * side)
        y = int(top + margin + (row + fraction) * side)
        return tuple(rows[y][x * bpp:x * bpp + 3])

    return colour


def near(seen, expected, tolerance=8) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(seen, expected))


SQUARES = [f + r for f in "abcdefgh" for r in "12345678"]


def square_colour(square: str) -> str:
    return svg.LIGHT if (ord(square[0]) - ord("a") + int(square[1])) % 2 == 0 else svg.DARK


@pytest.mark.parametrize("board", ["start", "flipped"])
def test_browser_draws_light_and_dark_squares_and_units_in_their_colours(screenshot, board):
    position = Position.from_fen(START)
    for square in SQUARES:
        assert near(screenshot(board, square, "corner"), rgb(square_colour(square))), square
        letter = position.piece_at(square)
        expected = square_colour(square) if letter is None else svg.WHITE_UNIT if letter.isupper() else svg.BLACK_UNIT
        assert near(screenshot(board, square), rgb(expected)), (square, letter)


def test_browser_draws_the_check_mark_and_the_last_move(screenshot):
    assert near(screenshot("check", "e1", "corner"), rgb(svg.CHECK))
    assert near(screenshot("check", "e1"), rgb(svg.WHITE_UNIT))  # the king over its mark
    assert near(screenshot("check", "d8"), rgb(svg.LAST_MOVE_DARK))  # the queen's square, empty now
    assert near(screenshot("check", "h4", "corner"), rgb(svg.LAST_MOVE_DARK))
    assert near(screenshot("check", "h4"), rgb(svg.BLACK_UNIT))
    assert near(screenshot("check", "e8", "corner"), rgb(svg.LIGHT))  # the other king: no mark


def test_browser_draws_arrows_and_highlighted_squares_over_the_board(screenshot):
    assert near(screenshot("arrows", "e3"), blend(svg.ARROW, svg.DARK, 0.8))
    assert near(screenshot("arrows", "d4"), blend(svg.HIGHLIGHT, svg.DARK, 0.45))
    assert near(screenshot("arrows", "c4"), rgb(svg.LIGHT))


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_notebook_hooks_leave_no_objects_behind():
    position = Position.from_fen(FOOLS_MATE)
    game = Game()
    for uci in ["f2f3", "e7e5", "g2g4", "d8h4"]:
        game.play(uci)
    pgn = next(pgn_read_string("1. e4 e5 (1... c5 2. Nf3) 2. Nf3 *"))
    node = pgn.mainline()[1].variations[0][1]
    broken = next(pgn_read_string("1. e4 e5 *"))
    broken_node = broken.mainline()[1]
    broken.set_header("FEN", "4k3/8/8/8/8/8/8/4K3 w - - 0 1")

    def round_of_work():
        position._repr_svg_()
        game._repr_svg_()
        node._repr_svg_()
        try:
            broken_node._repr_svg_()
        except ValueError:
            pass

    for _ in range(1000):  # until the interpreter's own caches have settled
        round_of_work()
    refs = [sys.getrefcount(o) for o in (position, game, node, broken_node)]
    blocks, resident = live_blocks(), resident_bytes()
    for _ in range(500):
        round_of_work()
    assert [sys.getrefcount(o) for o in (position, game, node, broken_node)] == refs
    # Small objects (a position, a move, an argument dict) show in the block count, the
    # documents themselves in resident memory.
    assert live_blocks() - blocks < 100
    assert resident_bytes() - resident < 4 * 1024 * 1024


def test_pgn_node_deep_in_nested_variations_draws_without_exhausting_the_stack():
    depth = 100_000
    pgn = next(pgn_read_string("1. e4 " + "(1. d4 " * depth + ")" * depth + " *"))
    node = pgn.mainline()[0]
    for _ in range(depth):
        node = node.variations[0][0]
    assert node._repr_svg_() == svg.board(Position.from_fen(START).play("d2d4"), last_move="d2d4")
