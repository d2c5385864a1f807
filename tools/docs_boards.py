"""Boards in the documentation pages, drawn by `varo.svg` when the site is built.

A page writes a fenced block of the language `board`, one `key: value` per line:

    ```board
    fen: r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4
    last_move: h5f7
    arrows: c4f7 h5f7:red
    squares: e8
    orientation: black
    caption: Scholar's mate
    ```

Only `fen` is required. `arrows` are `origin+destination[:colour]` words, `squares` square
names. MkDocs runs `on_page_markdown` as a hook (mkdocs.yml); the test suite renders every
block of every page through `render` too, so a bad board fails `make test`.
"""

from __future__ import annotations

import base64
import html
import re

from varo import Position, SquareSet, svg

BLOCK = re.compile(r"^```board[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)
KEYS = {"fen", "last_move", "arrows", "squares", "orientation", "caption", "size"}


def parse(body: str) -> dict[str, str]:
    """The `key: value` lines of one block."""
    fields: dict[str, str] = {}
    for line in body.splitlines():
        if not line.strip():
            continue
        key, sep, value = line.partition(":")
        key = key.strip()
        if not sep or key not in KEYS:
            raise ValueError(f"board block: unknown line {line!r}")
        fields[key] = value.strip()
    if "fen" not in fields:
        raise ValueError("board block: no fen line")
    return fields


def render(body: str) -> str:
    """The HTML figure for one block's text: the board as an SVG image, and its caption."""
    fields = parse(body)
    position = Position.from_fen(fields["fen"])
    arrows = []
    for word in fields.get("arrows", "").split():
        squares, _, colour = word.partition(":")
        arrows.append((squares[:2], squares[2:4], colour) if colour else (squares[:2], squares[2:4]))
    squares = fields.get("squares")
    picture = svg.board(
        position,
        orientation=fields.get("orientation", "white"),
        last_move=fields.get("last_move") or None,
        arrows=arrows,
        squares=SquareSet(squares.split()) if squares else None,
        size=int(fields.get("size", "280")),
    )
    data = base64.b64encode(picture.encode()).decode("ascii")
    alt = html.escape(fields.get("caption") or fields["fen"], quote=True)
    caption = f"<figcaption>{html.escape(fields['caption'])}</figcaption>" if "caption" in fields else ""
    return f'<figure class="board"><img alt="{alt}" src="data:image/svg+xml;base64,{data}">{caption}</figure>'


def blocks(markdown: str) -> list[str]:
    """The bodies of the page's board blocks."""
    return [m.group(1) for m in BLOCK.finditer(markdown)]


def on_page_markdown(markdown: str, **_: object) -> str:
    return BLOCK.sub(lambda m: render(m.group(1)), markdown)
