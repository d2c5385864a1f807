"""The Python facts classes: construction, groups, conversion, equality, hashing, pickling,
documentation and the catalogue functions."""

import copy
import inspect
import io
import json
import os
import pickle
import pickletools
import struct
import subprocess
import sys

import pytest

import varo
import varo._varo as _varo
from siphash import as_py_hash, siphash13
from varo import CHESS960, CLASSIC, Facts, Game, Position

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
GROUPS = ["placement", "state", "history", "material", "pawns", "pieces", "king", "mobility", "attacks",
          "exchange", "threats", "tactics", "endgame", "maps"]
CLASSES = ["PlacementFacts", "StateFacts", "HistoryFacts", "MaterialFacts", "PawnFacts", "PieceFacts", "KingFacts",
           "MobilityFacts", "AttackFacts", "ExchangeFacts", "ThreatFacts", "TacticsFacts", "EndgameFacts", "MapFacts"]
FIELD_COUNTS = [7, 6, 11, 11, 33, 24, 25, 15, 18, 4, 12, 44, 6, 5]
# A middlegame with an en-passant square, both sides castled short, and Black to move.
MIDDLEGAME = "r1bq1rk1/pp2ppbp/2np1np1/2pP4/2P1P3/2N2N2/PP2BPPP/R1BQ1RK1 b - - 0 9"
IN_CHECK = "rnbqkbnr/ppppp2p/5p2/6pQ/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 3"


@pytest.fixture
def start():
    return Facts(START)


# ---- Facts ----


def test_groups_are_the_fourteen_keys_in_order_even_on_the_class():
    assert Facts.groups() == GROUPS
    assert Facts(START).groups() == GROUPS


def test_initial_facts_name_their_side_variant_and_fen(start):
    assert start.side_to_move == "white"
    assert start.variant == CLASSIC and start.variant.name == "chess"
    assert repr(start) == f'Facts("{START}", variant=chess)'
    assert start.position == Position.from_fen(START)
    assert repr(Facts(START, variant=CHESS960)) == f'Facts("{START}", variant=chess960)'


def test_four_field_fen_is_stored_with_its_clocks():
    f = Facts("8/8/8/4k3/8/8/8/4K3 b - -")
    assert f.position.fen == "8/8/8/4k3/8/8/8/4K3 b - - 0 1"
    assert f.side_to_move == "black"
    assert repr(f) == 'Facts("8/8/8/4k3/8/8/8/4K3 b - - 0 1", variant=chess)'


@pytest.mark.parametrize("fen, message", [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", "invalid placement field"),
    ("8/8/8/8 w - - 0 1", "invalid placement field"),
    ("4k3/8/8/8/8/8/8/4K3 x - - 0 1", "invalid side-to-move field"),
    ("4k3/8/8/8/8/8/8/4K3 w", "a FEN has four or six fields"),
    ("", "a FEN has four or six fields"),
])
def test_a_bad_fen_is_a_plain_value_error_with_the_readers_text(fen, message):
    with pytest.raises(ValueError) as raised:
        Facts(fen)
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


@pytest.mark.parametrize("args, kwargs, name", [
    ((1,), {}, "fen"),
    ((b"8/8",), {}, "fen"),
    ((START,), {"variant": "chess"}, "variant"),
    ((START,), {"variant": 0}, "variant"),
])
def test_wrong_argument_types_name_the_argument(args, kwargs, name):
    with pytest.raises(TypeError, match=name):
        Facts(*args, **kwargs)


def test_variant_is_keyword_only_and_the_signature_says_so():
    assert str(inspect.signature(Facts)) == "(fen, *, variant=None)"
    with pytest.raises(TypeError):
        Facts(START, CLASSIC)


def test_group_by_name_equals_the_property(start):
    for name in GROUPS:
        assert start.group(name) == getattr(start, name)
        assert type(start.group(name)).__name__ == CLASSES[GROUPS.index(name)]
    assert start.group("king") is not start.king  # a new object each time
    assert start.king is not start.king


@pytest.mark.parametrize("name", ["kings", "King", "", "position", "to_dict", "__class__", "king\x00"])
def test_group_refuses_every_name_but_the_fourteen(start, name):
    with pytest.raises(ValueError) as raised:
        start.group(name)
    with pytest.raises(varo.ParseError) as as_square:
        varo.SquareSet([name])  # the same quoting rule
    assert str(raised.value) == str(as_square.value).replace("not a square: ", "not a facts group: ")


def test_group_name_must_be_text(start):
    with pytest.raises(TypeError, match="name"):
        start.group(3)


def test_equality_compares_variant_fen_and_record(start):
    assert start == Facts(START)
    assert not (start != Facts(START))
    assert start != Facts(START, variant=CHESS960)
    assert start != Facts(START.replace(" 0 1", " 0 2"))
    assert start != Facts(MIDDLEGAME)
    assert (start == START) is False and (start != START) is True
    assert (start == None) is False  # noqa: E711
    with pytest.raises(TypeError):
        start < start  # noqa: B015


def test_equal_facts_hash_equal_and_the_hash_is_siphash_of_the_json_triple(start):
    assert hash(start) == hash(Facts(START))
    text = "[" + json.dumps("chess") + "," + json.dumps(START) + "," + json_text(start.to_dict()) + "]"
    assert hash(start) == as_py_hash(siphash13(text.encode() + b"\xff"))
    assert text.startswith('["chess","' + START + '",{"placement":')


def test_summary_is_five_lines(start):
    lines = start.summary().split("\n")
    assert len(lines) == 6 and lines[-1] == ""
    assert lines[0].startswith("White to move, material ")


def test_to_dict_has_the_fourteen_groups_in_order_and_is_new_each_time(start):
    d = start.to_dict()
    assert list(d) == GROUPS
    d["king"].clear()
    assert start.to_dict()["king"]


def test_position_facts_equal_the_constructor_but_for_the_halfmove_flag():
    for fen in (START, MIDDLEGAME, IN_CHECK):
        p = Position.from_fen(fen)
        assert p.facts() == Facts(fen)
        assert p.facts(variant=CHESS960) == Facts(fen, variant=CHESS960)
    four = Position.from_fen("8/8/8/4k3/8/8/8/4K3 b - -")
    assert four.facts().position.fen == "8/8/8/4k3/8/8/8/4K3 b - - 0 1"
    for name in GROUPS:
        if name != "history":
            assert getattr(four.facts(), name) == getattr(Facts(four.fen), name)


def test_halfmove_known_follows_the_positions_own_clocks():
    f = Position.from_fen("8/8/8/4k3/8/8/8/4K3 b - -").facts()
    assert f.history.halfmove_known is False
    assert Facts(f.position.fen).history.halfmove_known is True


def test_position_facts_take_a_variant_object_only():
    with pytest.raises(TypeError, match="variant"):
        Position.from_fen(START).facts(variant="chess")
    with pytest.raises(TypeError):
        Position.from_fen(START).facts(CLASSIC)


def test_game_facts_are_the_current_position_under_the_games_variant():
    g = Game()
    for mv in ("e2e4", "e7e5", "g1f3"):
        g.play(mv)
    f = g.facts()
    assert f.position == g.position and f.variant == g.variant and f.side_to_move == "black"
    fresh = Facts(g.position.fen)
    for name in GROUPS:
        if name != "history":
            assert getattr(f, name) == getattr(fresh, name)
    assert g.annotated_moves().__class__ is list


def test_game_facts_of_a_chess960_game_carry_its_variant():
    g = Game(variant=CHESS960, seed=518)
    assert g.facts().variant == CHESS960


# ---- Pickling ----


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_facts_and_groups_pickle_under_every_protocol(protocol):
    f = Facts(MIDDLEGAME, variant=CHESS960)
    assert pickle.loads(pickle.dumps(f, protocol)) == f
    for name in GROUPS:
        group = getattr(f, name)
        back = pickle.loads(pickle.dumps(group, protocol))
        assert back == group and type(back) is type(group)


def test_facts_pickle_through_the_constructor_arguments():
    f = Facts(MIDDLEGAME, variant=CHESS960)
    assert f.__getnewargs_ex__() == ((MIDDLEGAME,), {"variant": CHESS960})
    reduced = f.pawns.__reduce__()
    assert reduced[0] is _varo._facts_group
    assert reduced[1][0] is f and reduced[1][1] == "pawns"


def test_chess960_facts_keep_their_position_and_variant_through_a_pickle():
    pos = CHESS960.start_position(959)
    f = pos.facts(variant=CHESS960)
    assert f.position == pos and f.variant == CHESS960
    back = pickle.loads(pickle.dumps(f))
    assert back == f and back.position == pos and back.variant == CHESS960


def test_pickled_game_facts_lose_the_history_and_come_back_as_fresh_facts():
    g = Game()
    for mv in ("g1f3", "g8f6", "f3g1", "f6g8"):
        g.play(mv)
    back = pickle.loads(pickle.dumps(g.facts()))
    assert back == Facts(g.position.fen, variant=g.variant)
    assert back.history.known is False


def test_four_field_facts_come_back_with_their_clocks_known():
    f = Position.from_fen("8/8/8/4k3/8/8/8/4K3 b - -").facts()
    assert pickle.loads(pickle.dumps(f)).history.halfmove_known is True


def _pickle_calling(function_name, *args):
    """A protocol-0 pickle that calls varo._varo.<function_name>(*args) with text arguments."""
    body = b"cvaro._varo\n" + function_name.encode() + b"\n("
    for a in args:
        body += b"V" + a.encode("raw_unicode_escape") + b"\n"
    return body + b"tR."


@pytest.mark.parametrize("name", ["position", "__class__", "to_dict", "summary", "king ", "Pawns"])
def test_a_hostile_group_pickle_cannot_reach_other_attributes(name):
    f = Facts(START)
    good = pickle.dumps(f.king, 0)
    hostile = good.replace(b"Vking\n", b"V" + name.encode() + b"\n")
    assert hostile != good
    with pytest.raises(ValueError, match="not a facts group"):
        pickle.loads(hostile)
    with pytest.raises(ValueError, match="not a facts group"):
        _varo._facts_group(f, name)


@pytest.mark.parametrize("data, error", [
    (_pickle_calling("_facts_group", "not facts", "king"), TypeError),
    (_pickle_calling("Facts", "not a fen"), ValueError),
    (_pickle_calling("Facts", "8/8/8/8/8/8/8/8 w - - 0 1"), ValueError),
    (b"ccopyreg\n__newobj_ex__\n(cvaro._varo\nFacts\n(V" + START.encode() + b"\nt(dVvariant\nVchess\nstR.",
     TypeError),
    (b"ccopyreg\n__newobj_ex__\n(cvaro._varo\nFacts\n(I5\nt(dtR.", TypeError),
    (b"ccopyreg\n__newobj_ex__\n(cvaro._varo\nKingFacts\n(t(dtR.", TypeError),
    (b"ccopyreg\n__newobj_ex__\n(cvaro._varo\nMoveFacts\n(t(dtR.", TypeError),
])
def test_hostile_pickles_raise(data, error):
    pickletools.dis(data, out=io.StringIO())  # each is a well-formed pickle
    with pytest.raises(error):
        pickle.loads(data)


def test_facts_group_checks_its_arguments():
    f = Facts(START)
    with pytest.raises(TypeError, match="facts"):
        _varo._facts_group(f.king, "king")
    with pytest.raises(TypeError, match="name"):
        _varo._facts_group(f, b"king")
    assert _varo._facts_group(f, "tactics") == f.tactics


def test_group_classes_cannot_be_made_or_subclassed():
    for name in CLASSES + ["MoveFacts", "AnnotatedMove"]:
        cls = getattr(varo, name)
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        type("Sub", (Facts,), {})


def test_a_group_keeps_its_facts_alive():
    king = Facts(MIDDLEGAME).king
    del_me = king.to_dict()
    assert king == Facts(MIDDLEGAME).king and del_me == king.to_dict()


# ---- Groups ----


def test_group_equality_and_ordering(start):
    assert start.king == Facts(START).king
    assert (start.king == start.pawns) is False
    assert (start.king == 1) is False and (start.king != 1) is True
    assert (start.king == start) is False
    with pytest.raises(TypeError):
        start.king < start.king  # noqa: B015
    with pytest.raises(TypeError):
        start.king <= Facts(START).king  # noqa: B015


@pytest.mark.parametrize("name", GROUPS)
def test_group_hash_is_siphash_of_its_json_text(name):
    group = getattr(Facts(MIDDLEGAME), name)
    assert hash(group) == as_py_hash(siphash13(json_text(group.to_dict()).encode() + b"\xff"))
    assert hash(group) == hash(getattr(Facts(MIDDLEGAME), name))


@pytest.mark.parametrize("name", GROUPS)
def test_group_repr_lists_every_field_with_its_repr(name):
    group = getattr(Facts(MIDDLEGAME), name)
    fields = [f["name"] for f in catalogue_group(name)["fields"]]
    expected = type(group).__name__ + "(" + ", ".join(f"{n}={getattr(group, n)!r}" for n in fields) + ")"
    assert repr(group) == expected


def test_map_facts_repr_begins_as_documented():
    r = repr(Facts(START).maps)
    assert r.startswith("MapFacts(controlled=ByColour(white=SquareSet([")
    assert ", threatened=ByColour(" in r and r.endswith("))")


def test_derived_attributes_follow_the_record():
    for fen in (START, MIDDLEGAME, IN_CHECK):
        f = Facts(fen)
        k, t = f.king, f.tactics
        for side in ("white", "black"):
            assert k.ring_attacker_surplus[side] == k.ring_attack_weight[side] - k.ring_defence_weight[side]
            assert t.check_available[side] == (t.check_count[side] != 0)
            assert t.safe_check_available[side] == (t.safe_check_count[side] != 0)
            assert t.promotion_available[side] == bool(t.promotion_files[side])
            assert t.safe_promotion_available[side] == bool(t.safe_promotion_files[side])
            assert t.capture_available[side] == (t.capture_count[side] != 0)
            assert t.fork_available[side] == (t.fork_count[side] != 0)
            assert t.pin_creation_available[side] == (t.pin_creation_count[side] != 0)
            assert t.only_moves[side] == (t.legal_move_count[side] < 3 and t.available[side])
        assert "ring_attacker_surplus" not in k.to_dict() and "only_moves" not in t.to_dict()
        assert "only_moves" not in repr(t)


def test_only_moves_is_false_for_the_side_not_to_move_when_the_side_to_move_is_in_check():
    t = Facts(IN_CHECK).tactics
    assert t.available.white is False
    assert t.only_moves.white is False


# ---- Documentation ----

DOC_OVERRIDES = {
    ("PawnFacts", "candidates"): "The side's candidate passers: pawns on a file the enemy has left whose own side "
                                 "leads the pawn count on that wing's neighbouring files.",
    ("KingFacts", "shield_files"): "The three files the king's shelter is read on, in ascending order.",
    ("KingFacts", "shield"): "Ranks to the nearest friendly pawn ahead of the king, per shield file.",
    ("KingFacts", "shield_file_open"): "Each shield file carries no pawn of either colour.",
    ("KingFacts", "shield_file_semi_open_for_enemy"): "Each shield file is semi-open for the enemy of that king.",
    ("KingFacts", "storm"): "Ranks to the nearest enemy pawn ahead of the king, per shield file.",
}


def test_group_classes_document_themselves_from_the_catalogue():
    for cls_name, group in zip(CLASSES, varo.facts_catalogue()):
        cls = getattr(varo, cls_name)
        assert cls.__doc__ == group["meaning"]
        assert cls.__module__ == "varo" and cls.__qualname__ == cls_name
        for field in group["fields"]:
            doc = getattr(cls, field["name"]).__doc__
            assert doc == DOC_OVERRIDES.get((cls_name, field["name"]), field["meaning"])
        assert cls.to_dict.__doc__ == "The group as plain data, in the one JSON form `docs/features.md`\ndescribes."
        assert cls.__reduce__.__text_signature__ == "($self)"


def test_winning_capture_gain_is_documented_as_the_exchange_it_starts():
    doc = varo.TacticsFacts.winning_capture_max_gain.__doc__
    assert doc == "The largest static exchange evaluation over the captures, at least 0."


def test_facts_docstrings():
    assert Facts.__doc__.startswith("Every group of facts about one position.\n\nWhat each *move*")
    assert Facts.__text_signature__ == "(fen, *, variant=None)"
    assert Facts.to_dict.__doc__ == ("Every group, by name, as the plain data of the one JSON form\n"
                                     "`docs/features.md` describes.")
    assert Facts.summary.__doc__ == ("Material, structure, king safety and threats, for a human reader. Not a\n"
                                     "stable format.")
    assert Facts.group.__text_signature__ == "($self, name)"
    assert Facts.groups.__text_signature__ == "()"
    assert Facts.__getnewargs_ex__.__text_signature__ == "($self)"
    assert Facts.variant.__doc__ == "The variant the facts were computed under."
    assert Facts.side_to_move.__doc__ == 'The colour to move: `"white"` or `"black"`.'
    assert Position.facts.__doc__ == "The facts of this position under `variant`."
    assert Position.annotated_moves.__doc__ == "Every legal move here with what it does, under `variant`."
    assert Game.facts.__doc__ == "The facts of the current position, repetition and history included."
    assert Game.annotated_moves.__doc__ == "Every legal move in the current position, annotated."
    assert str(inspect.signature(Position.facts)) == "(self, /, *, variant=None)"
    assert _varo._facts_group.__text_signature__ == "(facts, name)"
    assert _varo._facts_group.__doc__ == "Rebuilds a facts group from the facts it belongs to."
    assert varo.facts_catalogue.__doc__ == (
        "Every group, field, type and meaning, as data.\n\nOne entry per group: `name`, `meaning` and `fields`, "
        "each field carrying its\n`name`, `type` and `meaning`.")
    assert varo.move_facts_catalogue.__doc__ == "The fields of `MoveFacts`, each with its type and meaning."
    assert varo.MoveFacts.__doc__ == ("What one legal move does, beyond what the move itself says. The mover is the "
                                      "side to move; the enemy is the other side.")
    assert varo.AnnotatedMove.__doc__ == "A legal move and its facts."


# ---- Catalogue ----


def catalogue_group(name):
    return next(g for g in varo.facts_catalogue() if g["name"] == name)


def test_catalogue_shape():
    cat = varo.facts_catalogue()
    assert [g["name"] for g in cat] == GROUPS
    assert [len(g["fields"]) for g in cat] == FIELD_COUNTS and sum(FIELD_COUNTS) == 221
    for g in cat:
        assert list(g) == ["name", "meaning", "fields"]
        for f in g["fields"]:
            assert list(f) == ["name", "type", "meaning"]
            assert f["meaning"] == f["meaning"].strip() and f["meaning"]
    moves = varo.move_facts_catalogue()
    assert len(moves) == 27 and all(list(f) == ["name", "type", "meaning"] for f in moves)
    assert [f["name"] for f in moves][:3] == ["victim", "mover", "promotion"]


def test_catalogue_fields_are_the_attributes_and_the_json_keys_in_order():
    f = Facts(MIDDLEGAME)
    for g in varo.facts_catalogue():
        names = [field["name"] for field in g["fields"]]
        assert list(getattr(f, g["name"]).to_dict()) == names
        for name in names:
            assert isinstance(getattr(type(getattr(f, g["name"])), name), type(varo.KingFacts.square))


def test_catalogue_lists_are_new_each_call():
    a = varo.facts_catalogue()
    a[0]["fields"].clear()
    a.clear()
    assert len(varo.facts_catalogue()) == 14 and varo.facts_catalogue()[0]["fields"]


@pytest.mark.parametrize("group, field, meaning", [
    ("tactics", "winning_capture_available", "One of them has a static exchange evaluation above 0."),
    ("tactics", "winning_capture_max_gain", "The largest static exchange evaluation over the captures, at least 0."),
    ("tactics", "equal_capture_count", "Captures whose static exchange evaluation is 0."),
    ("tactics", "losing_capture_count", "Captures whose static exchange evaluation is below 0."),
    ("king", "on_home_square", "It stands on file e of its own rank 1 (e1 for White, e8 for Black), in either variant."),
])
def test_meanings_say_what_is_computed(group, field, meaning):
    entry = next(f for f in catalogue_group(group)["fields"] if f["name"] == field)
    assert entry["meaning"] == meaning


def test_threats_meaning_allows_a_king_as_overloaded_defender_and_race_plies_counts_pushes():
    assert catalogue_group("threats")["meaning"].endswith("holds no king, except that a king can be an overloaded "
                                                          "defender.")
    race = next(f for f in catalogue_group("endgame")["fields"] if f["name"] == "race_plies")["meaning"]
    assert race.startswith("Pushes ") and "double step" in race


# ---- JSON floats ----


def test_float_fields_read_back_as_floats_even_when_whole():
    for fen in (START, MIDDLEGAME, "8/8/8/4k3/8/8/8/4K3 w - - 0 1"):
        tropism = Facts(fen).king.to_dict()["tropism"]
        assert type(tropism["white"]) is float and type(tropism["black"]) is float


# ---- Move facts ----


def first_annotated(fen=START):
    moves = Position.from_fen(fen).annotated_moves()
    assert moves, "the position has legal moves"
    return moves[0]


def test_annotated_moves_are_the_legal_moves_in_order():
    for fen in (START, MIDDLEGAME, IN_CHECK):
        p = Position.from_fen(fen)
        assert [a.move for a in p.annotated_moves()] == p.legal_moves()
    mate = Position.from_fen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3")
    assert mate.annotated_moves() == []


def test_annotated_move_and_move_facts_classes():
    a = first_annotated()
    assert repr(a) == f"<AnnotatedMove {a.move.uci()}>"
    m = a.facts
    assert a.facts is not m and a.facts == m and hash(a.facts) == hash(m)
    assert m.to_dict() == {f["name"]: plain(getattr(m, f["name"])) for f in varo.move_facts_catalogue()}
    assert list(m.to_dict()) == [f["name"] for f in varo.move_facts_catalogue()]
    assert repr(m).startswith("MoveFacts(victim=None, mover=")
    assert hash(m) == as_py_hash(siphash13(json_text(m.to_dict()).encode() + b"\xff"))
    assert (m == a) is False and (m != 1) is True
    with pytest.raises(TypeError):
        m < m  # noqa: B015
    assert copy.copy(m) is m and copy.deepcopy(a) is a


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_move_facts_and_annotated_moves_refuse_pickling(protocol):
    a = first_annotated()
    for obj in (a, a.facts):
        with pytest.raises(TypeError, match="pickle"):
            pickle.dumps(obj, protocol)


def test_move_facts_docstrings_are_the_move_catalogue_meanings():
    for f in varo.move_facts_catalogue():
        assert getattr(varo.MoveFacts, f["name"]).__doc__ == f["meaning"]


# ---- Hashes across processes ----


def test_hashes_are_the_same_in_another_process():
    code = ("import varo; f = varo.Facts(%r); print(hash(f), *(hash(getattr(f, g)) for g in f.groups()))"
            % MIDDLEGAME)
    other = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True,
                           env={**os.environ, "PYTHONHASHSEED": "1234"}).stdout.split()
    f = Facts(MIDDLEGAME)
    assert [int(h) for h in other] == [hash(f)] + [hash(getattr(f, g)) for g in GROUPS]


# ---- Helpers shared with the corpus tests ----


def float32_text(x: float) -> str:
    """The shortest decimal reading back to the same 32-bit float, with a point or exponent."""
    bits = struct.pack("<f", x)
    for digits in range(1, 18):
        text = f"{x:.{digits}g}"
        if struct.pack("<f", float(text)) == bits:
            break
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = mantissa + "e" + exponent[0] + exponent[1:].lstrip("0").rjust(2, "0")
    elif "." not in text:
        text += ".0"
    return text


def json_text(value) -> str:
    """Compact JSON as the library writes it: floats as 32-bit values."""
    if isinstance(value, dict):
        return "{" + ",".join(json.dumps(k) + ":" + json_text(v) for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ",".join(json_text(v) for v in value) + "]"
    if isinstance(value, float):
        return float32_text(value)
    return json.dumps(value)


def plain(value):
    """The plain JSON data of an attribute's Python value."""
    if isinstance(value, varo.ByColour):
        return {"white": plain(value.white), "black": plain(value.black)}
    if isinstance(value, (varo.SquareSet, varo.FileSet, tuple)):
        return [plain(v) for v in value]
    return value
