"""FactsExtractor: the arrays of a batch hold, field by field, what the per-position
`Facts` objects say, read through `facts_layout()`, in the plain and the packed form and
from both perspectives; bad input; thread counts; the layout version."""

import struct
import sys
from pathlib import Path

import pytest

import varo
from varo import FactsExtractor, Position
from varo.pgn import pgn_read

DATA = Path(__file__).parent / "data"
STEP = 17
SQUARES = [f + r for r in "12345678" for f in "abcdefgh"]
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
LAYOUT = {entry["name"]: entry for entry in varo.facts_layout()}


@pytest.fixture(scope="module")
def positions():
    out = []
    for path in sorted((DATA / "pgn").glob("*.pgn")):
        for game in pgn_read(path):
            out.extend(game.game().positions[::STEP])
    assert len(out) > 300
    return out


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def elements(kind, value):
    """The plain-form elements of one JSON value, in row-major order, read from its kind tree."""
    k = kind["kind"]
    if k in ("bool", "int"):
        return [value]
    if k == "float":
        return [f32(value)]
    if k == "named":
        return [kind["codes"].index(value)]
    if k == "square_set":
        return [name in value for name in SQUARES]
    if k == "file_set":
        return [f in value for f in "abcdefgh"]
    if k == "optional":
        return [-1] if value is None else elements(kind["item"], value)
    if k == "fixed":
        return [e for item in value for e in elements(kind["item"], item)]
    assert k == "by_colour"
    return elements(kind["item"], value["white"]) + elements(kind["item"], value["black"])


def innermost(kind):
    while "item" in kind:
        kind = kind["item"]
    return kind["kind"]


def packed_elements(entry, plain):
    """The packed form of one row, from its plain elements as the layout describes it."""
    if entry["packed_shape"] is None:
        padded = plain + [False] * (-len(plain) % 8)
        return [sum(bit << i for i, bit in enumerate(padded[j : j + 8])) for j in range(0, len(padded), 8)]
    width = {"square_set": 64, "file_set": 8}.get(innermost(entry["kind"]))
    if width is None:
        return plain
    return [sum(bit << i for i, bit in enumerate(plain[j : j + width])) for j in range(0, len(plain), width)]


def flatten(value):
    if isinstance(value, list):
        return [e for item in value for e in flatten(item)]
    return [value]


def expected_facts(position, perspective):
    if perspective == "side_to_move" and position.side_to_move == "black":
        position = position.mirrored()
    return position.facts()


@pytest.mark.parametrize("packed", [False, True], ids=["plain", "packed"])
@pytest.mark.parametrize("perspective", ["absolute", "side_to_move"])
def test_arrays_equal_the_facts_objects_field_by_field(positions, packed, perspective):
    batch = FactsExtractor(packed=packed, perspective=perspective, threads=2).from_positions(positions)
    assert list(batch)[:-2] == list(LAYOUT) and list(batch)[-2:] == ["side_to_move", "valid"]
    rows = {name: view.tolist() for name, view in batch.items()}
    assert rows["valid"] == [True] * len(positions)
    assert rows["side_to_move"] == [int(p.side_to_move == "black") for p in positions]
    for i, position in enumerate(positions):
        data = expected_facts(position, perspective).to_dict()
        for name, entry in LAYOUT.items():
            group, field = name.split(".")
            want = elements(entry["kind"], data[group][field])
            if packed:
                want = packed_elements(entry, want)
            assert flatten(rows[name][i]) == want, (name, position.fen())


@pytest.mark.parametrize("packed", [False, True], ids=["plain", "packed"])
def test_arrays_take_the_layout_format_and_shape(packed):
    batch = FactsExtractor(packed=packed).from_fens([START] * 3)
    formats = {"bool": "?", "uint8": "B", "uint16": "H", "uint32": "I", "uint64": "Q",
               "int8": "b", "int16": "h", "int32": "i", "float32": "f"}
    for name, entry in LAYOUT.items():
        view = batch[name]
        if not packed:
            assert (view.format, view.shape) == (formats[entry["dtype"]], (3, *entry["shape"])), name
        elif entry["packed_shape"] is None:
            size = 1
            for d in entry["shape"]:
                size *= d
            assert (view.format, view.shape) == ("B", (3, (size + 7) // 8)), name
        else:
            assert (view.format, view.shape) == (formats[entry["packed_dtype"]], (3, *entry["packed_shape"])), name
        assert view.c_contiguous and view.readonly


def test_fens_and_positions_give_the_same_arrays(positions):
    sample = positions[:200]
    x = FactsExtractor()
    by_fen = x.from_fens([p.fen for p in sample])
    by_position = x.from_positions(sample)
    assert {k: v.tobytes() for k, v in by_fen.items()} == {k: v.tobytes() for k, v in by_position.items()}


def test_a_bad_fen_gives_an_invalid_row_of_zeros_and_spares_the_batch():
    start = START
    batch = FactsExtractor(["material.pawns", "state.en_passant"]).from_fens([start, "not a fen", "", start])
    assert batch["valid"].tolist() == [True, False, False, True]
    assert batch["material.pawns"].tolist() == [[8, 8], [0, 0], [0, 0], [8, 8]]
    assert batch["state.en_passant"].tolist() == [-1, 0, 0, -1]


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_every_thread_count_gives_the_same_arrays(positions, threads):
    one = FactsExtractor(threads=1, packed=True).from_positions(positions)
    many = FactsExtractor(threads=threads, packed=True).from_positions(positions)
    assert all(one[k].tobytes() == many[k].tobytes() for k in one)


def test_chosen_fields_come_in_layout_order():
    x = FactsExtractor(["pawns.passed", "material.pawns"])
    assert x.fields == ["material.pawns", "pawns.passed"]
    assert list(x.from_fens([])) == ["material.pawns", "pawns.passed", "side_to_move", "valid"]


def test_an_empty_batch_gives_empty_arrays_of_the_row_shape():
    batch = FactsExtractor(["placement.units"]).from_positions([])
    assert batch["placement.units"].shape == (0, 2, 64)
    assert batch["valid"].tolist() == []


@pytest.mark.parametrize(
    ("kwargs", "error", "message"),
    [
        ({"fields": ["pawns.passers"]}, ValueError, "unknown facts field: pawns.passers"),
        ({"fields": ["pawns.passed", "pawns.passed"]}, ValueError, "facts field named twice: pawns.passed"),
        ({"fields": "pawns.passed"}, TypeError, "fields"),
        ({"fields": [3]}, TypeError, "fields"),
        ({"perspective": "black"}, ValueError, "perspective must be 'absolute' or 'side_to_move'"),
        ({"threads": 0}, ValueError, "threads must be between 1 and 1024"),
        ({"threads": 1.5}, TypeError, "threads"),
        ({"packed": "yes"}, TypeError, "packed"),
    ],
)
def test_bad_arguments_are_refused(kwargs, error, message):
    with pytest.raises(error, match=message):
        FactsExtractor(**kwargs)


@pytest.mark.parametrize(
    ("method", "argument"),
    [("from_fens", [Position.from_fen(START)]), ("from_fens", "8/8/8/8/8/8/8/K6k w - - 0 1"), ("from_positions", ["fen"]),
     ("from_positions", 3)],
)
def test_batches_of_the_wrong_items_raise_type_error(method, argument):
    with pytest.raises(TypeError):
        getattr(FactsExtractor(), method)(argument)


def test_side_to_move_perspective_is_the_mirror_when_black_moves():
    fen = "r3k2r/ppp2ppp/8/3pP3/8/8/PPP2PPP/R3K2R b KQkq - 0 1"
    position = Position.from_fen(fen)
    batch = FactsExtractor(perspective="side_to_move").from_positions([position])
    want = FactsExtractor().from_positions([position.mirrored()])
    assert all(batch[k].tobytes() == want[k].tobytes() for k in batch if k != "side_to_move")
    assert batch["side_to_move"].tolist() == [1]


def test_numpy_reads_the_arrays_without_a_copy():
    numpy = pytest.importorskip("numpy")
    batch = FactsExtractor(["pawns.passed", "material.pawns"]).from_fens([START])
    array = numpy.asarray(batch["material.pawns"])
    assert array.dtype == numpy.uint8 and array.shape == (1, 2)
    assert numpy.shares_memory(array, numpy.asarray(batch["material.pawns"]))
    assert numpy.asarray(batch["pawns.passed"]).dtype == numpy.bool_


def test_layout_version_is_a_stable_digest_of_the_layout():
    from siphash import siphash13

    import json

    text = json.dumps(varo.facts_layout(), separators=(",", ":"), ensure_ascii=False, sort_keys=True)
    assert varo.facts_layout_version() == f"{siphash13(text.encode()):016x}"


def test_reference_counts_stay_flat_over_batches():
    start = Position.from_fen(START)
    fens = [START, "bad"]
    x = FactsExtractor(["state.in_check"])
    before = (sys.getrefcount(start), sys.getrefcount(fens[0]), sys.getrefcount(x))
    for _ in range(200):
        x.from_positions([start])
        x.from_fens(fens)
        with pytest.raises(TypeError):
            x.from_positions([start, "x"])
    assert (sys.getrefcount(start), sys.getrefcount(fens[0]), sys.getrefcount(x)) == before
