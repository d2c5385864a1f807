"""varo.svg: boards drawn as standalone SVG documents.

`board(position)` gives the text of an SVG document: the squares, the units drawn as this
module's own vector shapes (no font is needed for them), and optionally the last move, a
check, arrows and highlighted squares. The same arguments always give the same bytes.

Geometry, for readers of the picture: the document is `size` pixels square. With
`coordinates`, a margin of `size / 20` on every side holds the file letters and rank
digits; the eight squares share the rest equally.
"""

from __future__ import annotations

import re
from collections.abc import Iterable, Sequence

from varo._varo import Move, Position, SquareSet

__all__ = ["board", "LIGHT", "DARK", "LAST_MOVE_LIGHT", "LAST_MOVE_DARK", "CHECK", "HIGHLIGHT", "ARROW",
           "WHITE_UNIT", "BLACK_UNIT"]

LIGHT = "#dcd0ae"
DARK = "#8c6f4e"
LAST_MOVE_LIGHT = "#d4d96a"
LAST_MOVE_DARK = "#a5a83a"
CHECK = "#e0392b"
HIGHLIGHT = "#4f86c6"
ARROW = "#2e8b57"
WHITE_UNIT = "#fbfbf8"
BLACK_UNIT = "#232323"
_OUTLINE = {"white": "#1e1e1e", "black": "#000000"}
_DETAIL = {"white": "#1e1e1e", "black": "#e8e8e8"}
_COORDINATE = "#4a4a4a"

# The units in a 100 x 100 box, drawn filled with the unit's colour and outlined. Every
# shape covers the box's centre, so a unit always shows its colour there.
_BASE = '<rect x="22" y="80" width="56" height="10" rx="3"/>'
_SHAPES = {
    "p": '<circle cx="50" cy="33" r="13"/><path d="M38 80L43 46H57L62 80Z"/>' + _BASE,
    "n": '<path d="M30 80L34 58L24 52L28 40L44 24L49 12L56 22L68 30L75 52L72 80Z"/>' + _BASE,
    "b": '<circle cx="50" cy="13" r="5"/>'
         '<path d="M50 19C64 31 68 45 62 60L61 80H39L38 60C32 45 36 31 50 19Z"/>' + _BASE,
    "r": '<path d="M27 18H37V25H44V18H56V25H63V18H73V36H27Z"/><rect x="31" y="36" width="38" height="44"/>'
         + _BASE,
    "q": '<path d="M24 80L27 38L38 56L44 26L50 44L56 26L62 56L73 38L76 80Z"/>'
         '<circle cx="27" cy="34" r="5"/><circle cx="44" cy="22" r="5"/>'
         '<circle cx="56" cy="22" r="5"/><circle cx="73" cy="34" r="5"/>' + _BASE,
    "k": '<rect x="46" y="10" width="8" height="28"/><rect x="38" y="17" width="24" height="8"/>'
         '<path d="M30 80L31 52Q50 36 69 52L70 80Z"/>' + _BASE,
}
# Lines drawn over a shape in a contrasting colour.
_DETAILS = {
    "n": '<circle cx="52" cy="31" r="3"/>',
    "b": '<path d="M45 40H55M50 35V45" fill="none" stroke-width="3"/>',
}

_COLOUR_TEXT = re.compile(r"#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,30}")
_ORIENTATIONS = {"white": "white", "w": "white", "black": "black", "b": "black"}


def _number(x: float) -> str:
    """A coordinate as short, fixed text: at most two decimals, no trailing zeros."""
    text = f"{x:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def _square_name(square: object, what: str) -> str:
    if not isinstance(square, str):
        raise TypeError(f"{what} must be a square name such as \"e4\", not {type(square).__name__}")
    return SquareSet([square]).squares[0]


def _colour(value: object, what: str) -> str:
    if not isinstance(value, str) or not _COLOUR_TEXT.fullmatch(value):
        raise ValueError(f"{what} is not a colour (\"#rrggbb\" or a name such as \"red\"): {value!r}")
    return value


class _Geometry:
    def __init__(self, size: int, coordinates: bool, flipped: bool):
        self.margin = size / 20 if coordinates else 0.0
        self.square = (size - 2 * self.margin) / 8
        self.flipped = flipped

    def corner(self, name: str) -> tuple[float, float]:
        """The top-left corner of a square."""
        file, rank = ord(name[0]) - ord("a"), int(name[1]) - 1
        column, row = (7 - file, rank) if self.flipped else (file, 7 - rank)
        return self.margin + column * self.square, self.margin + row * self.square

    def centre(self, name: str) -> tuple[float, float]:
        x, y = self.corner(name)
        return x + self.square / 2, y + self.square / 2


def _rect(x: float, y: float, side: float, fill: str, extra: str = "") -> str:
    return (f'<rect x="{_number(x)}" y="{_number(y)}" width="{_number(side)}" height="{_number(side)}" '
            f'fill="{fill}"{extra}/>')


def _arrow(g: _Geometry, origin: str, destination: str, colour: str) -> str:
    (x0, y0), (x1, y1) = g.centre(origin), g.centre(destination)
    dx, dy = x1 - x0, y1 - y0
    length = (dx * dx + dy * dy) ** 0.5
    width = g.square / 6
    head = g.square / 2.4
    if length == 0:  # an arrow from a square to itself: a ring
        return (f'<circle cx="{_number(x0)}" cy="{_number(y0)}" r="{_number(g.square * 0.42)}" fill="none" '
                f'stroke="{colour}" stroke-width="{_number(width / 1.5)}" opacity="0.8"/>')
    ux, uy = dx / length, dy / length
    # The shaft stops where the head begins; the tip stops short of the centre.
    tip_x, tip_y = x1 - ux * g.square * 0.2, y1 - uy * g.square * 0.2
    base_x, base_y = tip_x - ux * head, tip_y - uy * head
    px, py = -uy * head * 0.55, ux * head * 0.55
    points = [(tip_x, tip_y), (base_x + px, base_y + py), (base_x - px, base_y - py)]
    shaft = (f'<line x1="{_number(x0)}" y1="{_number(y0)}" x2="{_number(base_x)}" y2="{_number(base_y)}" '
             f'stroke="{colour}" stroke-width="{_number(width)}" stroke-linecap="round"/>')
    polygon = '<polygon points="' + " ".join(f"{_number(x)},{_number(y)}" for x, y in points) + f'" fill="{colour}"/>'
    return f'<g opacity="0.8">{shaft}{polygon}</g>'


def _unit(g: _Geometry, name: str, letter: str) -> str:
    colour = "white" if letter.isupper() else "black"
    role = letter.lower()
    x, y = g.corner(name)
    scale = g.square / 100
    fill = WHITE_UNIT if colour == "white" else BLACK_UNIT
    detail = _DETAILS.get(role, "")
    if detail:
        detail = f'<g fill="{_DETAIL[colour]}" stroke="{_DETAIL[colour]}">{detail}</g>'
    return (f'<g transform="translate({_number(x)} {_number(y)}) scale({_scale(scale)})" '
            f'fill="{fill}" stroke="{_OUTLINE[colour]}" stroke-width="2.5" stroke-linejoin="round">'
            f"{_SHAPES[role]}{detail}</g>")


def _scale(scale: float) -> str:
    return f"{scale:.5f}".rstrip("0").rstrip(".")


def _arrows(arrows: object) -> list[tuple[str, str, str]]:
    if isinstance(arrows, (str, bytes)) or not isinstance(arrows, Iterable):
        raise TypeError("arrows must be a sequence of (origin, destination[, colour]) tuples")
    result = []
    for arrow in arrows:
        if isinstance(arrow, (str, bytes)) or not isinstance(arrow, Sequence) or len(arrow) not in (2, 3):
            raise TypeError(f"an arrow is (origin, destination) or (origin, destination, colour), not {arrow!r}")
        colour = _colour(arrow[2], "an arrow's colour") if len(arrow) == 3 else ARROW
        result.append((_square_name(arrow[0], "an arrow's origin"), _square_name(arrow[1], "an arrow's destination"),
                       colour))
    return result


def board(position: Position, *, orientation: str = "white", last_move: Move | str | None = None,
          check: bool = True, arrows: Iterable[Sequence[str]] = (), squares: SquareSet | Iterable[str] | None = None,
          coordinates: bool = True, size: int = 360) -> str:
    """The SVG document of `position`'s board, seen from `orientation`'s side.

    `last_move` (a `Move` or UCI text) tints its two squares; with `check`, the king of the
    side to move has its square marked when in check; `arrows` are (origin, destination)
    or (origin, destination, colour) tuples of square names; `squares` (a `SquareSet` or
    square names) are highlighted; `coordinates` adds file letters and rank digits in a
    margin; `size` is the document's width and height in pixels.
    """
    if not isinstance(position, Position):
        raise TypeError(f"position must be a Position, not {type(position).__name__}")
    if not isinstance(orientation, str) or orientation.lower() not in _ORIENTATIONS:
        raise ValueError(f'orientation must be "white" or "black", not {orientation!r}')
    flipped = _ORIENTATIONS[orientation.lower()] == "black"
    if isinstance(size, bool) or not isinstance(size, int):
        raise TypeError(f"size must be an int, not {type(size).__name__}")
    if not 16 <= size <= 100_000:
        raise ValueError(f"size must be from 16 to 100000 pixels, not {size}")
    for name, flag in (("check", check), ("coordinates", coordinates)):
        if not isinstance(flag, bool):
            raise TypeError(f"{name} must be a bool, not {type(flag).__name__}")
    if last_move is None:
        marked: tuple[str, ...] = ()
    else:
        move = Move.from_uci(last_move) if isinstance(last_move, str) else last_move
        if not isinstance(move, Move):
            raise TypeError(f"last_move must be a Move, UCI text or None, not {type(last_move).__name__}")
        marked = (move.origin, move.destination)
    if squares is None:
        highlighted: list[str] = []
    elif isinstance(squares, SquareSet):
        highlighted = squares.squares
    elif isinstance(squares, (str, bytes)) or not isinstance(squares, Iterable):
        raise TypeError("squares must be a SquareSet or a sequence of square names")
    else:
        highlighted = SquareSet([_square_name(s, "a highlighted square") for s in squares]).squares
    drawn_arrows = _arrows(arrows)

    g = _Geometry(size, coordinates, flipped)
    checked = position.king_of(position.side_to_move) if check and position.in_check else None
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>\n',
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{size}" height="{size}" '
        f'viewBox="0 0 {size} {size}">',
        f"<desc>{position.fen}</desc>",
    ]
    if coordinates:
        out.append(f'<rect x="0" y="0" width="{size}" height="{size}" fill="#f4f1ea"/>')
    for rank in "12345678":
        for file in "abcdefgh":
            name = file + rank
            light = (ord(file) - ord("a") + int(rank)) % 2 == 0
            if name in marked:
                fill = LAST_MOVE_LIGHT if light else LAST_MOVE_DARK
            else:
                fill = LIGHT if light else DARK
            x, y = g.corner(name)
            out.append(_rect(x, y, g.square, fill))
    for name in highlighted:
        x, y = g.corner(name)
        out.append(_rect(x, y, g.square, HIGHLIGHT, ' opacity="0.45"'))
    if checked is not None:
        x, y = g.corner(checked)
        out.append(_rect(x, y, g.square, CHECK))
    for rank in "12345678":
        for file in "abcdefgh":
            letter = position.piece_at(file + rank)
            if letter is not None:
                out.append(_unit(g, file + rank, letter))
    for origin, destination, colour in drawn_arrows:
        out.append(_arrow(g, origin, destination, colour))
    if coordinates:
        font = _number(g.margin * 0.7)
        for i, file in enumerate("abcdefgh"):
            x, _ = g.centre(file + "1")
            out.append(f'<text x="{_number(x)}" y="{_number(size - g.margin * 0.3)}" font-size="{font}" '
                       f'font-family="sans-serif" text-anchor="middle" fill="{_COORDINATE}">{file}</text>')
        for rank in "12345678":
            _, y = g.centre("a" + rank)
            out.append(f'<text x="{_number(g.margin / 2)}" y="{_number(y + g.margin * 0.25)}" font-size="{font}" '
                       f'font-family="sans-serif" text-anchor="middle" fill="{_COORDINATE}">{rank}</text>')
    out.append("</svg>\n")
    return "".join(out)
