"""Writes docs/features.md, the user description of the facts' JSON form, from the
catalogue the library itself carries.

Run: python tools/features_doc.py > docs/features.md
"""

import varo

TITLE = "# Position facts: the JSON form"

INTRODUCTION = """\
`Facts(fen)`, `Position.facts()` and `Game.facts()` describe one position in fourteen
groups of facts; `Position.annotated_moves()` and `Game.annotated_moves()` add what each
legal move does. Every group, every `MoveFacts` and the whole `Facts` have one plain form,
which `to_dict()` returns and which this page describes. The attributes of the Python
objects carry the same values, as `SquareSet`, `FileSet`, `ByColour` and tuples.

The JSON text is compact (no spaces, no line breaks). A `Facts` is an object whose keys
are the fourteen group keys below, in this order; a group, and a `MoveFacts`, is an object
with one key per field, in the order listed. The side to move and the variant are not part
of it.

"The side" is the colour a per-side entry belongs to and "the enemy" the other one. Ranks
counted from a side's own back rank run from 1 (its back rank) to 8 (its promotion rank).
Distances are Chebyshev distances. Counts held in 8 bits stop at 255.

## Value forms

| Type | JSON | Python attribute |
|---|---|---|
| `bool` | `true` or `false` | `bool` |
| `u8`, `u16`, `u32`, `i32` | a number | `int` |
| `f32` | the shortest decimal that reads back to the same 32-bit float, always with a decimal point or an exponent (`2.0`, never `2`) | `float`: the 32-bit value widened; it equals the JSON number read back at 32-bit precision |
| `Square` | its name, `"e4"` | `str` |
| `File` | its letter, `"e"` | `str` |
| `Role` | its letter: `"p"`, `"n"`, `"b"`, `"r"`, `"q"`, `"k"` | `str` |
| `CastledSide` | `"short"` or `"long"` | `str` |
| `Opposition` | `"direct"` or `"distant"` | `str` |
| `DrawishMaterial` | `"two_knights"`, `"wrong_bishop"` or `"opposite_bishops"` | `str` |
| `SquareSet` | an array of square names in ascending square order (a1, b1, …, h1, a2, …, h8); `[]` when empty | `SquareSet` |
| `FileSet` | an array of file letters, file a first | `FileSet` |
| `Option<T>` | `null` when absent, else T | `None` or T |
| `PerFile<T>` | an array of eight T, file a first | a tuple of eight |
| `PerRank<T>` | an array of eight T, rank 1 (counted from the side's own back rank) first | a tuple of eight |
| `[T; N]` | an array of N T, in the order the meaning states | a tuple of N |
| `ByColour<T>` | `{"white": T, "black": T}` | `ByColour` |
"""


def table(fields) -> str:
    rows = ["| Field | Type | Meaning |", "|---|---|---|"]
    for f in fields:
        rows.append(f"| `{f['name']}` | `{f['type']}` | {f['meaning']} |")
    return "\n".join(rows) + "\n"


def main() -> None:
    catalogue = varo.facts_catalogue()
    count = sum(len(g["fields"]) for g in catalogue)
    out = [TITLE, "", INTRODUCTION]
    out.append(f"## The groups\n\n{len(catalogue)} groups, {count} facts in all.\n")
    for g in catalogue:
        out.append(f"### `{g['name']}`\n\n{g['meaning']}\n")
        out.append(table(g["fields"]))
    moves = varo.move_facts_catalogue()
    out.append(f"## `MoveFacts`\n\nWhat one legal move does, beyond what the move itself says: {len(moves)} facts. "
               "The mover is the side to move; the enemy is the other side.\n")
    out.append(table(moves))
    print("\n".join(out), end="")


if __name__ == "__main__":
    main()
