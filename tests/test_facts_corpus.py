"""Facts over real games: the plain data and the objects agree field by field, and the
corpus exercises every fact (each produced, each boolean both ways, each option both
absent and present)."""

import struct
from pathlib import Path

import pytest

import varo
from test_facts import plain
from varo import Facts
from varo.pgn import pgn_read

pytestmark = pytest.mark.heavy

DATA = Path(__file__).parent / "data"
STEP = 7  # every seventh position of every game


def corpus_positions():
    positions = []
    for path in sorted((DATA / "pgn").glob("*.pgn")):
        for game in pgn_read(path):
            positions.extend(game.game().positions[::STEP])
    return positions


def corpus_games():
    for path in sorted((DATA / "pgn").glob("*.pgn")):
        for game in pgn_read(path):
            yield game.game()


@pytest.fixture(scope="module")
def corpus():
    """Facts of positions (no history), of every game's last position (history known) and
    of a FEN without clocks (clocks unknown)."""
    positions = corpus_positions()
    assert len(positions) > 1000
    facts = [p.facts() for p in positions]
    facts.extend(game.facts() for game in corpus_games())
    facts.append(varo.Position.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - -").facts())
    return facts


def same_at_f32(a, b) -> bool:
    """Plain data equal, floats compared as the 32-bit values they were written from."""
    if isinstance(a, dict):
        return isinstance(b, dict) and list(a) == list(b) and all(same_at_f32(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same_at_f32(x, y) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return type(a) is type(b) and struct.pack("<f", a) == struct.pack("<f", b)
    return type(a) is type(b) and a == b


def test_plain_data_equals_every_field_of_every_group(corpus):
    for facts in corpus:
        whole = facts.to_dict()
        for group in varo.facts_catalogue():
            obj = getattr(facts, group["name"])
            data = obj.to_dict()
            assert same_at_f32(whole[group["name"]], data)
            for field in group["fields"]:
                value = getattr(obj, field["name"])
                assert same_at_f32(plain(value), data[field["name"]]), (facts, group["name"], field["name"])


def leaves(value, path=()):
    """(path, leaf) for every scalar of a plain value, a side or an index one step each."""
    if isinstance(value, dict):
        for k, v in value.items():
            yield from leaves(v, path + (k,))
    elif isinstance(value, list) and value and not isinstance(value[0], str):
        for i, v in enumerate(value):
            yield from leaves(v, path + (i,))
    else:
        yield path, value


def walk(corpus):
    """(group, field, type, leaf values seen) over the corpus."""
    seen = {}
    for facts in corpus:
        data = facts.to_dict()
        for group in varo.facts_catalogue():
            for field in group["fields"]:
                key = (group["name"], field["name"], field["type"])
                for _, leaf in leaves(data[group["name"]][field["name"]]):
                    seen.setdefault(key, []).append(leaf)
    return seen


@pytest.fixture(scope="module")
def seen(corpus):
    return walk(corpus)


def empty(leaf) -> bool:
    return leaf in (None, False, 0, [], 0.0)


def test_every_fact_is_produced_at_least_once(seen):
    silent = [f"{g}.{f}" for (g, f, _), values in seen.items() if all(empty(v) for v in values)]
    assert silent == []


def test_every_boolean_is_seen_both_ways(seen):
    one_way = [f"{g}.{f}" for (g, f, t), values in seen.items()
               if "bool" in t and not ({True, False} <= {v for v in values if isinstance(v, bool)})]
    assert one_way == []


def test_every_option_is_seen_absent_and_present(seen):
    one_way = [f"{g}.{f}" for (g, f, t), values in seen.items()
               if "Option<" in t and not (None in values and any(v is not None for v in values))]
    assert one_way == []


def test_ring_attacker_surplus_can_be_negative(corpus):
    assert any(min(f.king.ring_attacker_surplus) < 0 for f in corpus)


def test_pinned_units_are_the_pins_the_explanations_name(corpus):
    """One legality core: the attack pass's pinned sets and `Position.pins()` agree."""
    for facts in corpus:
        position = facts.position
        for colour in ("white", "black"):
            named = sorted(pin.pinned for pin in position.pins(colour))
            assert sorted(str(s) for s in getattr(facts.attacks.pinned, colour)) == named, (facts, colour)
