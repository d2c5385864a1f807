"""FactsExtractor: the arrays of a batch hold, field by field, what the per-position
`Facts` objects say, read through `facts_layout()`, in the plain and the packed form and
from both perspectives; bad input; thread counts; the layout version."""

import gc
import io
import os
import random
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

import pytest

import varo
from varo import CHESS960, FactsExtractor, Game, Move, Position
from varo.pgn import PgnError, PgnGame, pgn_read, pgn_read_string
from varo.polyglot import PolyglotEntry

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
        ({"threads": 2**64}, ValueError, "threads must be between 1 and 1024"),
        ({"threads": -(2**64)}, ValueError, "threads must be between 1 and 1024"),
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


# ---- Games: every position of a main line, read with the plies before it ----

GAME_STEP = 37
GAME_KEYS = ["side_to_move", "valid", "game", "ply", "result", "next_move", "white_elo", "black_elo"]
RESULTS = {"1-0": 1, "0-1": -1, "1/2-1/2": 0, "*": -2}


@pytest.fixture(scope="module")
def pgn_games():
    games = []
    for path in sorted((DATA / "pgn").glob("*.pgn")):
        games.extend(list(pgn_read(path))[::GAME_STEP])
    assert len(games) > 15
    return games


def mirrored_move(move):
    text = move.uci()
    flip = lambda square: square[0] + str(9 - int(square[1]))  # noqa: E731
    return Move.from_uci(flip(text[:2]) + flip(text[2:4]) + text[4:])


def game_views(played, perspective):
    """(facts, move played from the position) at every ply of a played game, from the
    perspective asked: Black's moves are read in the mirrored game."""
    start = played.start_position
    game = Game.from_position(start, variant=played.variant)
    mirror = Game.from_position(start.mirrored(), variant=played.variant)
    moves = played.moves
    out = []
    for ply in range(len(moves) + 1):
        flip = perspective == "side_to_move" and game.position.side_to_move == "black"
        view = mirror if flip else game
        move = moves[ply] if ply < len(moves) else None
        out.append((view.facts(), (mirrored_move(move) if flip else move) if move else None))
        if move:
            game.play(move)
            mirror.play(mirrored_move(move))
    return out


def polyglot_bits(move):
    return PolyglotEntry(0, move).bits if move else 0


@pytest.mark.parametrize("packed", [False, True], ids=["plain", "packed"])
@pytest.mark.parametrize("perspective", ["absolute", "side_to_move"])
def test_game_rows_equal_each_plys_game_facts_field_by_field(pgn_games, packed, perspective):
    batch = FactsExtractor(packed=packed, perspective=perspective, threads=2).from_games(pgn_games)
    assert list(batch) == list(LAYOUT) + GAME_KEYS
    rows = {name: view.tolist() for name, view in batch.items()}
    i = 0
    for g, pgn_game in enumerate(pgn_games):
        played = pgn_game.game()
        for ply, (facts, move) in enumerate(game_views(played, perspective)):
            data = facts.to_dict()
            for name, entry in LAYOUT.items():
                group, field = name.split(".")
                want = elements(entry["kind"], data[group][field])
                if packed:
                    want = packed_elements(entry, want)
                assert flatten(rows[name][i]) == want, (name, g, ply)
            colour = played.positions[ply].side_to_move
            assert [rows[k][i] for k in GAME_KEYS[:6]] == [
                int(colour == "black"), True, g, ply, RESULTS[pgn_game.result], polyglot_bits(move)], (g, ply)
            i += 1
    assert i == len(rows["ply"])


def test_a_games_history_group_is_read_from_its_plies():
    game = Game()
    for uci in ["g1f3", "g8f6", "f3g1", "f6g8", "e2e4", "d7d5", "e4d5", "d8d5"]:
        game.play(uci)
    batch = FactsExtractor(["history.known", "history.repetition_seen", "history.captures_in_last_8",
                            "history.last_move_victim", "history.material_trend"]).from_games([game])
    assert batch["history.known"].tolist() == [True] * 9
    assert batch["history.repetition_seen"].tolist() == [False] * 4 + [True] + [False] * 4
    assert batch["history.captures_in_last_8"].tolist() == [0] * 7 + [1, 2]
    assert batch["history.last_move_victim"].tolist() == [-1] * 7 + [0, 0]
    assert batch["history.material_trend"].tolist() == [0] * 7 + [1, 0]


@pytest.mark.parametrize(
    ("moves", "result"),
    [(["f2f3", "e7e5", "g2g4", "d8h4"], -1),
     (["e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"], 1),
     (["e2e4"], -2)],
    ids=["black-mates", "white-mates", "unfinished"],
)
def test_a_played_games_result_is_its_outcome(moves, result):
    game = Game()
    for uci in moves:
        game.play(uci)
    batch = FactsExtractor(["state.in_check"]).from_games([game])
    assert batch["result"].tolist() == [result] * (len(moves) + 1)
    assert batch["white_elo"].tolist() == batch["black_elo"].tolist() == [-1] * (len(moves) + 1)


def test_a_stalemated_game_is_a_draw():
    game = Game.from_fen("k7/8/1Q6/8/8/8/8/7K w - - 0 1")
    game.play("b6c7")
    assert game.outcome() == "stalemate"
    assert FactsExtractor(["state.in_check"]).from_games([game])["result"].tolist() == [0, 0]


def test_games_of_the_wrong_kind_raise_type_error():
    x = FactsExtractor(["state.in_check"])
    for games in ([Position.from_fen(START)], [Game(), "1. e4 *"], Game()):
        with pytest.raises(TypeError, match="games"):
            x.from_games(games)


# ---- Batches straight from PGN ----

LONDON = DATA / "pgn" / "london1851.pgn"


def games_prefix(data, size):
    """The games of `data` that start before byte `size`, cut where the next one starts."""
    return data[: data.index(b"\n[Event ", size) + 1]


def concatenated(batches):
    batches = list(batches)
    return {k: b"".join(batch[k].tobytes() for batch in batches) for k in batches[0]}, batches


@pytest.fixture(scope="module")
def london_rows():
    x = FactsExtractor(packed=True, perspective="side_to_move", threads=2)
    return {k: v.tobytes() for k, v in x.from_games(list(pgn_read(LONDON))).items()}


@pytest.mark.parametrize(("threads", "batch_size"), [(1, 4096), (2, 257), (3, 1)])
def test_pgn_batches_are_the_rows_of_its_games_cut_at_batch_size(london_rows, threads, batch_size):
    x = FactsExtractor(packed=True, perspective="side_to_move", threads=threads)
    head = games_prefix(LONDON.read_bytes(), 20_000)
    source = LONDON if batch_size != 1 else io.BytesIO(head)
    rows, batches = concatenated(x.iter_pgn(source, batch_size=batch_size))
    sizes = [len(b["ply"]) for b in batches]
    assert all(size == batch_size for size in sizes[:-1]) and 0 < sizes[-1] <= batch_size
    if batch_size == 1:
        want = {k: v.tobytes() for k, v in x.from_games(list(pgn_read(io.BytesIO(head)))).items()}
        assert rows == want
    else:
        assert rows == london_rows


@pytest.mark.parametrize(("every", "min_ply"), [(1, 0), (4, 0), (3, 10), (1, 150), (7, 500)])
def test_every_and_min_ply_pick_the_rows(every, min_ply):
    fields = ["material.pawns", "history.quiet_plies"]
    x = FactsExtractor(fields)
    every_row = x.from_games(list(pgn_read(LONDON)))
    plies = every_row["ply"].tolist()
    keep = [i for i, ply in enumerate(plies) if ply >= min_ply and ply % every == 0]
    batches = list(x.iter_pgn(LONDON, batch_size=1000, every=every, min_ply=min_ply))
    if not keep:
        assert batches == []
        return
    for key in ["game", "ply", "next_move", *fields]:
        got = [row for batch in batches for row in batch[key].tolist()]
        every_value = every_row[key].tolist()
        assert got == [every_value[i] for i in keep], key


def compressed(suffix, data):
    import bz2
    import gzip
    import lzma

    return {".gz": gzip.compress, ".bz2": bz2.compress, ".xz": lzma.compress}[suffix](data)


@pytest.mark.parametrize("suffix", [".gz", ".bz2", ".xz"])
def test_compressed_paths_and_streams_give_the_plain_files_batches(tmp_path, suffix):
    data = games_prefix((DATA / "pgn" / "capablanca.pgn").read_bytes(), 60_000)
    plain = tmp_path / "games.pgn"
    plain.write_bytes(data)
    packed = tmp_path / ("games.pgn" + suffix)
    packed.write_bytes(compressed(suffix, data))
    x = FactsExtractor(["pawns.passed", "tactics.check_count"], threads=2)
    want, _ = concatenated(x.iter_pgn(plain, batch_size=300))
    assert concatenated(x.iter_pgn(packed, batch_size=300))[0] == want
    assert concatenated(x.iter_pgn(io.BytesIO(data), batch_size=300))[0] == want


GOOD = '[Event "a"]\n[WhiteElo "{}"]\n[BlackElo "{}"]\n\n1. e4 e5 2. Nf3 {} \n\n'
BAD = '[Event "bad"]\n\n1. e4 e4 *\n\n'


@pytest.mark.parametrize(
    ("text", "rating"),
    [("2700", 2700), ("0", 0), ("32767", 32767), ("32768", -1), ("", -1), ("?", -1), ("-", -1), ("-5", -1),
     ("2700?", -1), ("27 00", -1), ("099", 99)],
)
def test_ratings_are_read_from_the_elo_tags(text, rating):
    pgn = GOOD.format(text, "1500", "1-0")
    batch = next(FactsExtractor(["state.in_check"]).iter_pgn(io.BytesIO(pgn.encode())))
    assert batch["white_elo"].tolist() == [rating] * 4 and batch["black_elo"].tolist() == [1500] * 4
    from_game = FactsExtractor(["state.in_check"]).from_games(list(pgn_read_string(pgn)))
    assert from_game["white_elo"].tolist() == [rating] * 4


@pytest.mark.parametrize("marker", list(RESULTS))
def test_results_are_coded_from_the_result_marker(marker):
    batch = next(FactsExtractor(["state.in_check"]).iter_pgn(io.BytesIO(GOOD.format("", "", marker).encode())))
    assert batch["result"].tolist() == [RESULTS[marker]] * 4


def test_a_bad_game_raises_after_the_batch_before_it_and_the_games_go_on():
    pgn = (GOOD.format("1", "2", "1-0") + BAD + GOOD.format("3", "4", "0-1")).encode()
    batches = FactsExtractor(["state.in_check"]).iter_pgn(io.BytesIO(pgn), batch_size=100)
    assert next(batches)["game"].tolist() == [0] * 4
    with pytest.raises(PgnError) as raised:
        next(batches)
    assert (raised.value.line, raised.value.column) == (9, 7)
    last = next(batches)
    assert last["game"].tolist() == [2] * 4 and last["white_elo"].tolist() == [3] * 4
    assert list(batches) == []


@pytest.mark.parametrize("first_bad", [False, True])
def test_skip_errors_drops_bad_games_and_keeps_counting_them(first_bad):
    games = [BAD, GOOD.format("1", "2", "1-0"), GOOD.format("3", "4", "0-1")]
    if not first_bad:
        games[0], games[1] = games[1], games[0]
    pgn = "".join(games).encode()
    batches = list(FactsExtractor(["state.in_check"]).iter_pgn(io.BytesIO(pgn), skip_errors=True))
    assert len(batches) == 1
    assert batches[0]["game"].tolist() == ([1] * 4 if first_bad else [0] * 4) + [2] * 4
    if first_bad:
        with pytest.raises(PgnError):
            next(FactsExtractor(["state.in_check"]).iter_pgn(io.BytesIO(pgn)))


@pytest.mark.parametrize(
    ("kwargs", "error", "message"),
    [({"batch_size": 0}, ValueError, "batch_size must be at least 1"),
     ({"every": 0}, ValueError, "every must be at least 1"),
     ({"min_ply": -1}, ValueError, "min_ply must be at least 0"),
     ({"min_ply": -(2**64)}, ValueError, "min_ply must be at least 0"),
     ({"batch_size": 1.0}, TypeError, "batch_size"),
     ({"every": True}, TypeError, "every"),
     ({"skip_errors": "yes"}, TypeError, "skip_errors")],
)
def test_bad_pgn_batch_arguments_are_refused(kwargs, error, message):
    with pytest.raises(error, match=message):
        FactsExtractor().iter_pgn(LONDON, **kwargs)


@pytest.mark.parametrize("batch_size", [10**18, 2**64])
def test_a_batch_larger_than_memory_fails_as_memory_does(batch_size):
    batches = FactsExtractor(["material.pawns"], threads=1).iter_pgn(LONDON, batch_size=batch_size)
    with pytest.raises(MemoryError):
        next(batches)


def test_more_rows_to_skip_than_a_machine_word_holds_leave_none():
    assert list(FactsExtractor(["material.pawns"]).iter_pgn(LONDON, every=2**64, min_ply=2**64)) == []


@pytest.mark.parametrize(
    ("source", "error"),
    [("/no/such/file.pgn", FileNotFoundError), ("/", IsADirectoryError), (io.StringIO("1. e4 *"), TypeError),
     (3, TypeError)],
)
def test_bad_pgn_sources_raise_before_any_batch(source, error):
    with pytest.raises(error):
        FactsExtractor().iter_pgn(source)


def test_a_stream_that_fails_ends_the_batches_with_its_error():
    class Failing(io.RawIOBase):
        def __init__(self):
            self.left = LONDON.read_bytes()[:30_000]

        def readable(self):
            return True

        def readinto(self, buffer):
            if not self.left:
                raise OSError("the disk went away")
            n = min(len(buffer), len(self.left), 1000)
            buffer[:n], self.left = self.left[:n], self.left[n:]
            return n

    batches = FactsExtractor(["state.in_check"]).iter_pgn(Failing(), batch_size=100_000)
    with pytest.raises(OSError, match="the disk went away"):
        next(batches)
    assert list(batches) == []


def chess960_game(seed):
    """A Chess960 game of random moves in which both sides castle when they can."""
    rng = random.Random(seed)
    game = Game(variant=CHESS960, seed=seed)
    for _ in range(60):
        moves = game.legal_moves()
        if not moves:
            break
        castles = [m for m in moves if m.is_castling]
        game.play(castles[0] if castles else rng.choice(moves))
    return game


def test_chess960_games_read_from_pgn_give_their_games_rows():
    games = [chess960_game(seed) for seed in (7, 14, 35)]
    assert all(sum(m.is_castling for m in g.moves) == 2 for g in games)
    text = "\n".join(str(PgnGame.from_game(g)) for g in games).encode()
    x = FactsExtractor(perspective="side_to_move", threads=2)
    rows, _ = concatenated(x.iter_pgn(io.BytesIO(text)))
    want = {k: v.tobytes() for k, v in x.from_games(games).items()}
    assert {k: v for k, v in rows.items() if k != "result"} == {k: v for k, v in want.items() if k != "result"}
    batch = FactsExtractor().from_games(games[:1])
    for ply, (facts, move) in enumerate(game_views(games[0], "absolute")):
        assert batch["tactics.legal_move_count"].tolist()[ply] == list(facts.tactics.legal_move_count)
        assert batch["next_move"].tolist()[ply] == polyglot_bits(move)


def test_chess960_fens_give_the_facts_of_the_chess960_position():
    fens = [chess960_game(seed).positions[ply].fen for seed in (7, 49) for ply in (0, 9, 30)]
    batch = FactsExtractor(["tactics.legal_move_count", "state.can_castle_short"]).from_fens(fens)
    for i, fen in enumerate(fens):
        facts = varo.Facts(fen, variant=CHESS960)
        assert batch["tactics.legal_move_count"].tolist()[i] == list(facts.tactics.legal_move_count), fen
        assert batch["state.can_castle_short"].tolist()[i] == list(facts.state.can_castle_short), fen


def test_numpy_reads_game_columns_in_their_dtypes():
    numpy = pytest.importorskip("numpy")
    batch = next(FactsExtractor(["material.pawns"]).iter_pgn(LONDON, batch_size=10))
    dtypes = {k: numpy.asarray(batch[k]).dtype.name for k in GAME_KEYS}
    assert dtypes == {"side_to_move": "uint8", "valid": "bool", "game": "int64", "ply": "uint32",
                      "result": "int8", "next_move": "uint16", "white_elo": "int16", "black_elo": "int16"}


def thread_and_descriptor_counts():
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))


def test_abandoned_batches_leave_no_thread_or_file_behind():
    before = thread_and_descriptor_counts()
    batches = FactsExtractor(["material.pawns"], threads=4).iter_pgn(LONDON, batch_size=500)
    next(batches)
    assert len(os.listdir("/proc/self/task")) == before[0]  # no worker outlives a batch
    del batches
    gc.collect()
    assert thread_and_descriptor_counts() == before


def test_reference_counts_stay_flat_over_games_and_pgn_batches():
    game = Game()
    game.play("e2e4")
    pgn_game = next(pgn_read_string(GOOD.format("1", "2", "1-0")))
    text = (GOOD.format("1", "2", "1-0") + BAD).encode()
    x = FactsExtractor(["state.in_check"])
    before = (sys.getrefcount(game), sys.getrefcount(pgn_game), sys.getrefcount(x))
    for _ in range(200):
        x.from_games([game, pgn_game])
        with pytest.raises(TypeError):
            x.from_games([game, "x"])
        batches = x.iter_pgn(io.BytesIO(text))
        next(batches)
        with pytest.raises(PgnError):
            next(batches)
    del batches
    assert (sys.getrefcount(game), sys.getrefcount(pgn_game), sys.getrefcount(x)) == before


# ---- Ctrl-C ----

CHILD = r"""
import os, signal, sys
signal.signal(signal.SIGINT, signal.default_int_handler)
from pathlib import Path
import varo
from varo import FactsExtractor, Position
from varo.pgn import pgn_read

data = Path(sys.argv[2])
start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
x = FactsExtractor(["material.pawns"], threads=2)
work = sys.argv[1]
if work == "from_fens":
    args = [start] * 500_000
elif work == "from_positions":
    args = [Position.from_fen(start)] * 500_000
elif work == "from_games":
    args = [g.game() for g in pgn_read(data / "london1851.pgn")] * 30
else:
    big = Path(sys.argv[3])
    big.write_bytes((data / "london1851.pgn").read_bytes() * 30)
    args = big
print("ready", flush=True)
try:
    if work == "iter_pgn":
        for batch in x.iter_pgn(args):
            pass
    else:
        getattr(x, work)(args)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


@pytest.mark.parametrize("work", ["from_fens", "from_positions", "from_games", "iter_pgn"])
def test_ctrl_c_interrupts_the_extraction(work, tmp_path):
    child = subprocess.Popen([sys.executable, "-c", CHILD, work, str(DATA / "pgn"), str(tmp_path / "big.pgn")],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    assert (out, child.returncode) == ("interrupted\n", 0)
