"""A short tour of the library, printed by `python -m varo demo`."""

import varo


def section(title: str) -> None:
    print()
    print(f"== {title} ==")


def board_values() -> None:
    section("Board values")
    light = varo.SquareSet(["e4", "d5", "c6"])
    print("squares:", light, "files:", light.files)
    print("complement has", len(~light), "members")
    pair = varo.ByColour(white=39, black=38)
    print("material:", pair, "black's:", pair["b"])


def run() -> None:
    print(f"varo {varo.__version__}")
    board_values()
