"""facts_layout(): the tensor layout of every fact, checked against a reader of the type
grammar written here from its rules, and against the library's own square and file sets."""

import json
import random
import struct
import subprocess
import sys
import textwrap

import pytest

import varo
from varo import _varo
from conftest import live_blocks

GROUPS = ["placement", "state", "history", "material", "pawns", "pieces", "king", "mobility", "attacks",
          "exchange", "threats", "tactics", "endgame", "maps"]
MINUS = "\u2212"
FILES = "abcdefgh"
SQUARES = [f"{FILES[i % 8]}{i // 8 + 1}" for i in range(64)]
NAMED = {
    "Role": list("pnbrqk"),
    "File": list(FILES),
    "Square": SQUARES,
    "CastledSide": ["short", "long"],
    "Opposition": ["direct", "distant"],
    "DrawishMaterial": ["two_knights", "wrong_bishop", "opposite_bishops"],
}
ORDERS = {"per_file": "file a first, through file h", "per_rank": "rank 1 first, through rank 8",
          "array": "the order the fact's meaning states"}
ALLOWED_SHAPES = [[], [2], [3], [8], [64], [2, 2], [2, 3], [2, 6], [2, 8], [2, 64]]


# ---- An independent reader of the type grammar ----

def read_type(text: str) -> dict:
    """The kind tree a type string declares (white space ignored)."""
    t = "".join(text.split())
    if t == "bool":
        return {"kind": "bool"}
    if t in ("u8", "u16", "u32", "i8", "i16", "i32"):
        return {"kind": "int", "signed": t[0] == "i", "bits": int(t[1:])}
    if t == "f32":
        return {"kind": "float"}
    if t in NAMED:
        return {"kind": "named", "type": t, "codes": NAMED[t]}
    if t == "SquareSet":
        return {"kind": "square_set"}
    if t == "FileSet":
        return {"kind": "file_set"}
    for prefix, make in (
        ("ByColour<", lambda item: {"kind": "by_colour", "item": item}),
        ("Option<", lambda item: {"kind": "optional", "item": item}),
        ("PerFile<", lambda item: {"kind": "fixed", "len": 8, "run": "per_file", "order": ORDERS["per_file"],
                                   "item": item}),
        ("PerRank<", lambda item: {"kind": "fixed", "len": 8, "run": "per_rank", "order": ORDERS["per_rank"],
                                   "item": item}),
    ):
        if t.startswith(prefix) and t.endswith(">"):
            return make(read_type(t[len(prefix):-1]))
    if t.startswith("[") and t.endswith("]"):
        item, _, n = t[1:-1].rpartition(";")
        return {"kind": "fixed", "len": int(n), "run": "array", "order": ORDERS["array"], "item": read_type(item)}
    raise ValueError(f"no rule for {text!r}")


def innermost(kind: dict) -> dict:
    return innermost(kind["item"]) if "item" in kind else kind


def dtype_of(kind: dict) -> str:
    k = kind["kind"]
    if k in ("bool", "square_set", "file_set"):
        return "bool"
    if k == "int":
        return ("int" if kind["signed"] else "uint") + str(kind["bits"])
    if k == "float":
        return "float32"
    if k == "named":
        return "uint8"
    if k == "optional":
        return "int16"
    return dtype_of(kind["item"])


def shape_of(kind: dict) -> list[int]:
    k = kind["kind"]
    if k == "square_set":
        return [64]
    if k == "file_set":
        return [8]
    if k == "by_colour":
        return [2] + shape_of(kind["item"])
    if k == "fixed":
        return [kind["len"]] + shape_of(kind["item"])
    if k == "optional":
        return shape_of(kind["item"])
    return []


def axis_notes(kind: dict) -> list[str]:
    notes = []
    while True:
        k = kind["kind"]
        what = {"by_colour": "white, black", "square_set": "the 64 squares, a1 first, then b1 through h1, then a2",
                "file_set": "the eight files, file a first"}.get(k) or kind.get("order")
        if what and k != "optional":
            notes.append(f"axis {len(notes) + 1}: {what}")
        if "item" not in kind:
            return notes
        kind = kind["item"]


def encoding_of(kind: dict) -> str | None:
    k = kind["kind"]
    if k == "named":
        codes = ", ".join(f"{i} = {c}" for i, c in enumerate(kind["codes"]))
        return f"{kind['type']} as its code: {codes}"
    if k == "optional":
        inner = encoding_of(kind["item"])
        return f"{MINUS}1 where the value is absent" + (f", otherwise {inner}" if inner else "")
    if k in ("fixed", "by_colour"):
        return encoding_of(kind["item"])
    return None


def packed_of(kind: dict) -> tuple[str, list[int] | None]:
    shape = shape_of(kind)
    leaf = innermost(kind)["kind"]
    if leaf == "bool":
        return "uint8", None
    if leaf == "square_set":
        return "uint64", shape[:-1]
    if leaf == "file_set":
        return "uint8", shape[:-1]
    return dtype_of(kind), shape


@pytest.fixture(scope="module")
def layout():
    return varo.facts_layout()


def test_the_layout_has_221_entries_named_group_field_in_group_order(layout):
    assert len(layout) == 221
    assert [e["name"] for e in layout] == [f"{e['group']}.{e['field']}" for e in layout]
    assert len({e["name"] for e in layout}) == 221
    seen = [g for i, g in enumerate(e["group"] for e in layout) if i == 0 or layout[i - 1]["group"] != g]
    assert seen == GROUPS


def test_every_entry_agrees_with_an_independent_reading_of_its_declared_type(layout):
    for e in layout:
        kind = read_type(e["declared"])
        expected = {
            "dtype": dtype_of(kind),
            "shape": shape_of(kind),
            "order": "; ".join(axis_notes(kind)),
            "encoding": encoding_of(kind),
            "packed_dtype": packed_of(kind)[0],
            "packed_shape": packed_of(kind)[1],
            "kind": kind,
        }
        assert {k: e[k] for k in expected} == expected, e["name"]
        assert e["shape"] in ALLOWED_SHAPES, e["name"]


def test_entry_keys_and_kind_trees_come_out_sorted(layout):
    def sorted_throughout(value):
        if isinstance(value, dict):
            return list(value) == sorted(value) and all(map(sorted_throughout, value.values()))
        if isinstance(value, list):
            return all(map(sorted_throughout, value))
        return True

    keys = ["declared", "dtype", "encoding", "field", "group", "kind", "meaning", "name", "order", "packed_dtype",
            "packed_shape", "shape"]
    for e in layout:
        assert list(e) == keys
        assert sorted_throughout(e), e["name"]


def test_meanings_are_trimmed_and_present(layout):
    for e in layout:
        assert e["meaning"] and e["meaning"] == e["meaning"].strip(), e["name"]


EDGE_ENTRIES = [
    ("king.shield", {"declared": "ByColour<[Option<u8>; 3]>", "dtype": "int16", "shape": [2, 3],
                     "order": "axis 1: white, black; axis 2: the order the fact's meaning states",
                     "encoding": f"{MINUS}1 where the value is absent", "packed_dtype": "int16",
                     "packed_shape": [2, 3]}),
    ("placement.units", {"dtype": "bool", "shape": [2, 64], "packed_dtype": "uint64", "packed_shape": [2]}),
    ("state.en_passant", {"dtype": "int16", "shape": [], "order": "",
                          "encoding": f"{MINUS}1 where the value is absent, otherwise File as its code: 0 = a, "
                                      "1 = b, 2 = c, 3 = d, 4 = e, 5 = f, 6 = g, 7 = h"}),
    ("state.in_check", {"dtype": "bool", "shape": [], "packed_dtype": "uint8", "packed_shape": None,
                        "encoding": None, "kind": {"kind": "bool"}}),
    ("pawns.open_files", {"dtype": "bool", "shape": [8], "packed_dtype": "uint8", "packed_shape": []}),
    ("king.square", {"dtype": "uint8", "shape": [2], "packed_dtype": "uint8", "packed_shape": [2]}),
    ("king.tropism", {"dtype": "float32", "kind": {"kind": "by_colour", "item": {"kind": "float"}}}),
    ("history.material_trend", {"kind": {"bits": 32, "kind": "int", "signed": True}}),
    ("endgame.opposition", {"kind": {"item": {"codes": ["direct", "distant"], "kind": "named",
                                              "type": "Opposition"}, "kind": "optional"}}),
]


@pytest.mark.parametrize("name,expected", EDGE_ENTRIES, ids=[n for n, _ in EDGE_ENTRIES])
def test_entries_of_the_edge_cases(layout, name, expected):
    entry = next(e for e in layout if e["name"] == name)
    assert {k: entry[k] for k in expected} == expected


# ---- Packing: sets and booleans as bits, bit i being element i, little-endian ----

FORMATS = {"int8": "b", "uint8": "B", "int16": "h", "uint16": "H", "int32": "i", "uint32": "I",
           "float32": "f", "uint64": "Q"}


def product(dims):
    n = 1
    for d in dims:
        n *= d
    return n


def has_option(kind: dict) -> bool:
    return kind["kind"] == "optional" or ("item" in kind and has_option(kind["item"]))


def random_element(entry, rng: random.Random):
    leaf = innermost(entry["kind"])
    if entry["dtype"] == "bool":
        return rng.random() < 0.5
    if entry["dtype"] == "float32":
        return struct.unpack("<f", struct.pack("<f", rng.uniform(-100, 100)))[0]
    if has_option(entry["kind"]):
        high = len(leaf["codes"]) - 1 if leaf["kind"] == "named" else 255
        return rng.randint(-1, high)
    if leaf["kind"] == "named":
        return rng.randrange(len(leaf["codes"]))
    bits = leaf["bits"]
    return rng.randint(-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if leaf["signed"] else rng.getrandbits(bits)


def pack(entry, flat: list) -> bytes:
    """The flat array (row-major over `shape`) in its packed form."""
    leaf = innermost(entry["kind"])["kind"]
    if leaf in ("square_set", "file_set"):
        width = entry["shape"][-1]
        words = [sum(1 << i for i, bit in enumerate(flat[at:at + width]) if bit) for at in range(0, len(flat), width)]
        return b"".join(w.to_bytes(width // 8, "little") for w in words)
    if leaf == "bool":
        bits = sum(1 << i for i, bit in enumerate(flat) if bit)
        return bits.to_bytes((len(flat) + 7) // 8, "little")
    return struct.pack(f"<{len(flat)}{FORMATS[entry['packed_dtype']]}", *flat)


def unpack(entry, data: bytes) -> list:
    n = product(entry["shape"])
    leaf = innermost(entry["kind"])["kind"]
    if leaf in ("square_set", "file_set", "bool"):
        bits = int.from_bytes(data, "little")
        return [bool(bits >> i & 1) for i in range(n)]
    return list(struct.unpack(f"<{n}{FORMATS[entry['packed_dtype']]}", data))


def test_packing_then_unpacking_gives_back_every_fact(layout):
    rng = random.Random(20261212)
    for entry in layout:
        for _ in range(20):
            flat = [random_element(entry, rng) for _ in range(product(entry["shape"]))]
            packed = pack(entry, flat)
            if entry["packed_shape"] is not None:
                itemsize = struct.calcsize(FORMATS[entry["packed_dtype"]])
                assert len(packed) == product(entry["packed_shape"]) * itemsize, entry["name"]
            assert unpack(entry, packed) == flat, entry["name"]


def test_a_packed_square_set_is_the_sets_own_bits_and_a_file_set_a_byte_of_files(layout):
    rng = random.Random(7)
    squares_axis = next(e for e in layout if e["declared"] == "SquareSet" or e["shape"] == [2, 64])
    files_axis = next(e for e in layout if e["declared"] == "FileSet")
    assert squares_axis["order"].endswith("the 64 squares, a1 first, then b1 through h1, then a2")
    for _ in range(200):
        names = rng.sample(SQUARES, rng.randrange(65))
        booleans = [name in names for name in SQUARES]  # the axis order of the layout
        word = int.from_bytes(pack({**squares_axis, "shape": [64]}, booleans), "little")
        assert word == varo.SquareSet(names).bits
        files = rng.sample(FILES, rng.randrange(9))
        fileset = varo.FileSet(files)
        byte = pack({**files_axis, "shape": [8]}, [f in fileset for f in FILES])
        assert len(byte) == 1 and [f for i, f in enumerate(FILES) if byte[0] >> i & 1] == fileset.files
    assert varo.SquareSet(["b1"]).bits == 1 << SQUARES.index("b1")


# ---- The Python function ----

def test_every_call_returns_new_lists_a_caller_may_change():
    first = varo.facts_layout()
    pristine = json.dumps(first)
    first[0]["shape"].append(99)
    first[0]["kind"]["kind"] = "changed"
    first.pop()
    second = varo.facts_layout()
    assert json.dumps(second) == pristine
    assert second is not first and second[1] is not first[1] and second[1]["shape"] is not first[1]["shape"]


def test_calls_from_eight_threads_at_first_use_agree():
    script = textwrap.dedent("""
        import json, threading
        from varo import facts_layout
        start = threading.Barrier(8)
        results = [None] * 8
        def run(i):
            start.wait()
            results[i] = [json.dumps(facts_layout()) for _ in range(5)]
        threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        texts = {text for r in results for text in r}
        print(len(texts), len(json.loads(texts.pop())))
    """)
    done = subprocess.run([sys.executable, "-X", "dev", "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["1", "221"]
    assert done.stderr == ""


def test_repeated_calls_keep_reference_counts_flat():
    import json as json_module

    varo.facts_layout()
    before = (sys.getrefcount(json_module), sys.getrefcount(json_module.loads))
    blocks = live_blocks()
    for _ in range(300):
        varo.facts_layout()
    assert (sys.getrefcount(json_module), sys.getrefcount(json_module.loads)) == before
    assert live_blocks() - blocks < 1000


def test_docstring_signature_and_registration_place():
    assert _varo.facts_layout.__doc__ == (
        "The tensor layout: one entry per fact, in the order the groups declare\n"
        "them.\n\n"
        "Each entry carries the array's `name` (`group.field`), its `dtype` and\n"
        "`shape` with the batch axis left off, an `order` note naming every axis,\n"
        "the `packed_dtype` and `packed_shape` of the packed form, the fact's\n"
        "`meaning`, and the `kind` tree of the type it was declared with.")
    assert _varo.facts_layout.__text_signature__ == "()"
    with pytest.raises(TypeError):
        _varo.facts_layout(1)
    names = list(vars(_varo))
    assert names.index("endings_classify") < names.index("facts_layout") < names.index("PgnGame")
    assert varo.facts_layout is _varo.facts_layout
