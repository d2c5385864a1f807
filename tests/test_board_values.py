"""SquareSet, FileSet and ByColour."""

import inspect

import pytest

import varo
from varo import ByColour, FileSet, SquareSet


@pytest.mark.parametrize("names,bits", [
    ([], 0),
    (["a1"], 1),
    (["h1"], 1 << 7),
    (["a2"], 1 << 8),
    (["h8"], 1 << 63),
    (["E4", "e4"], 1 << 28),
])
def test_squareset_bits(names, bits):
    assert SquareSet(names).bits == bits
    assert SquareSet(tuple(names)).bits == bits


@pytest.mark.parametrize("arg,error,message", [
    ("e4", TypeError, "squares"),
    (b"e4", TypeError, "squares"),
    (5, TypeError, "squares"),
    ({"e4"}, TypeError, "squares"),
    ([1], TypeError, None),
    (["e9"], varo.ParseError, 'not a square: "e9"'),
    (["e44"], varo.ParseError, 'not a square: "e44"'),
    (["e"], varo.ParseError, 'not a square: "e"'),
    ([" e4"], varo.ParseError, 'not a square: " e4"'),
    (["e4", "i1"], varo.ParseError, 'not a square: "i1"'),
])
def test_squareset_bad_input(arg, error, message):
    with pytest.raises(error) as info:
        SquareSet(arg)
    if message and error is varo.ParseError:
        assert str(info.value) == message
    elif message:
        assert message in str(info.value)


def test_squareset_protocols():
    s = SquareSet(["h1", "a2", "a1"])
    assert list(s) == ["a1", "h1", "a2"] == s.squares
    assert len(s) == 3 and s and not SquareSet()
    assert "A1" in s and "b1" not in s
    assert repr(SquareSet(["d5", "e4"])) == 'SquareSet(["e4", "d5"])'
    assert repr(SquareSet()) == "SquareSet([])"
    assert len(~SquareSet()) == 64 and (~SquareSet()).bits == 2**64 - 1
    assert SquareSet(["a1", "c3"]).files == FileSet(["a", "c"])
    a, b = SquareSet(["e4", "d4"]), SquareSet(["e4", "e5"])
    assert (a & b).squares == ["e4"]
    assert (a | b).squares == ["d4", "e4", "e5"]
    assert (a ^ b).squares == ["d4", "e5"]
    assert (a - b).squares == ["d4"]
    assert not (SquareSet(["e4"]) - SquareSet(["e4", "d4"]))
    c = a
    c |= b
    assert c == a | b and a == SquareSet(["e4", "d4"])


def test_squareset_iterator_keeps_its_set():
    # The iterator holds the set it walks: dropping every other reference and making new
    # sets in its place changes nothing it yields.
    import gc

    s = SquareSet(["a1", "b1", "h8"])
    it = iter(s)
    assert next(it) == "a1"
    del s
    gc.collect()
    others = [SquareSet(["c1", "d2"]) for _ in range(100)]
    assert list(it) == ["b1", "h8"] and len(others) == 100


@pytest.mark.parametrize("op", ["&", "|", "^", "-"])
def test_squareset_operators_refuse_other_types(op):
    with pytest.raises(TypeError):
        eval(f"SquareSet() {op} 0")
    with pytest.raises(TypeError):
        eval(f"SquareSet() {op} FileSet()")


def test_squareset_contains_and_subset_errors():
    with pytest.raises(TypeError, match="square"):
        4 in SquareSet()
    with pytest.raises(varo.ParseError, match='not a square: "z1"'):
        "z1" in SquareSet()
    assert SquareSet().is_subset(SquareSet())
    assert SquareSet(["e4"]).is_subset(SquareSet(["e4", "d4"]))
    assert not SquareSet(["e4", "d4"]).is_subset(SquareSet(["e4"]))
    with pytest.raises(TypeError, match="other"):
        SquareSet().is_subset(FileSet())


def test_fileset():
    fs = FileSet(["h", "A", "c"])
    assert fs.files == ["a", "c", "h"] == list(fs)
    assert repr(fs) == 'FileSet(["a", "c", "h"])'
    assert len(~FileSet()) == 8 and (~FileSet()).files == list("abcdefgh")
    assert (fs & FileSet(["c"])) == FileSet(["c"])
    assert (fs | FileSet(["b"])).files == ["a", "b", "c", "h"]
    assert (fs - FileSet(["a"])).files == ["c", "h"]
    assert "C" in fs and "d" not in fs
    assert FileSet(["a"]).is_subset(fs)
    with pytest.raises(TypeError):
        FileSet(["a"]) ^ FileSet(["b"])
    with pytest.raises(TypeError, match="file"):
        0 in fs
    with pytest.raises(varo.ParseError, match='not a file: "i"'):
        FileSet(["i"])
    with pytest.raises(varo.ParseError, match='not a file: "é"'):
        FileSet(["é"])
    with pytest.raises(TypeError):
        FileSet("ab")


@pytest.mark.parametrize("a,b,equal", [
    (SquareSet(["e4"]), SquareSet(["E4"]), True),
    (SquareSet(["e4"]), SquareSet(["e5"]), False),
    (FileSet(["a"]), FileSet(["a"]), True),
    (SquareSet(), FileSet(), False),
    (SquareSet(), 0, False),
])
def test_value_equality_and_hash(a, b, equal):
    assert (a == b) is equal and (a != b) is not equal
    if equal:
        assert hash(a) == hash(b)


def test_ordering_is_refused():
    with pytest.raises(TypeError):
        SquareSet() < SquareSet()
    with pytest.raises(TypeError):
        ByColour(1, 2) < ByColour(1, 2)


def test_bycolour_reading():
    pair = ByColour(1, 2)
    assert pair.white == 1 and pair.black == 2
    assert pair.of("W") == 1 and pair.of("white") == 1 and pair["B"] == 2 and pair["Black"] == 2
    assert list(pair) == [1, 2] and len(pair) == 2
    white, black = pair
    assert (white, black) == (1, 2)
    assert dict(ByColour("x", "y").items()) == {"white": "x", "black": "y"}
    assert "white" in ByColour(0, 0) and "wh" not in ByColour(0, 0)
    assert repr(ByColour(1, "a")) == "ByColour(white=1, black='a')"
    match pair:
        case ByColour(w, b):
            assert (w, b) == (1, 2)
    assert ByColour.__match_args__ == ("white", "black")
    assert ByColour[int] == __import__("types").GenericAlias(ByColour, int)
    assert str(inspect.signature(ByColour)) == "(white, black)"


@pytest.mark.parametrize("call,error", [
    (lambda p: p.of("x"), varo.ParseError),
    (lambda p: p.of("wh"), varo.ParseError),
    (lambda p: p.of(0), TypeError),
    (lambda p: p[0], TypeError),
    (lambda p: 0 in p, TypeError),
])
def test_bycolour_errors(call, error):
    with pytest.raises(error):
        call(ByColour(1, 2))


def test_bycolour_equality_and_hash():
    assert ByColour(1, 2) == ByColour(1, 2)
    assert ByColour(1, 2) != ByColour(1, 3)
    assert (ByColour(1, 2) == (1, 2)) is False and (ByColour(1, 2) != (1, 2)) is True
    assert hash(ByColour(1, 2)) == hash((1, 2))
    with pytest.raises(TypeError):
        hash(ByColour([], 1))


class Explodes:
    def __eq__(self, other):
        raise ArithmeticError("eq")

    def __hash__(self):
        raise ArithmeticError("hash")

    def __repr__(self):
        raise ArithmeticError("repr")


def test_bycolour_propagates_errors_of_its_values():
    with pytest.raises(ArithmeticError, match="eq"):
        ByColour(Explodes(), 1) == ByColour(Explodes(), 1)
    with pytest.raises(ArithmeticError, match="hash"):
        hash(ByColour(1, Explodes()))
    with pytest.raises(ArithmeticError, match="repr"):
        repr(ByColour(1, Explodes()))


def test_bycolour_compares_black_only_when_white_is_equal():
    assert (ByColour(1, Explodes()) == ByColour(2, Explodes())) is False


def test_bycolour_cycles_are_collected():
    import gc
    import weakref

    class Box(list):
        pass

    box = Box()
    box.append(ByColour(box, 0))
    ref = weakref.ref(box)
    del box
    gc.collect()
    assert ref() is None
    looped = []
    pair = ByColour(looped, 1)
    looped.append(pair)
    assert repr(pair) == "ByColour(white=[ByColour(...)], black=1)"


# Every class that holds arbitrary Python objects, as a way to wrap one object in another.
# A chain of a million links must be built, hashed, compared, printed and freed with an
# exception where the depth is too great, and never a crash. Run in a child interpreter so
# that a stack overflow fails this test instead of ending the suite.
DEEP_CHAINS = {
    "bycolour_white": "lambda inner: varo.ByColour(inner, 1)",
    "bycolour_black": "lambda inner: varo.ByColour(None, inner)",
    "bycolour_through_a_tuple": "lambda inner: varo.ByColour((inner,), 0)",
}


@pytest.mark.parametrize("wrap", DEEP_CHAINS.values(), ids=DEEP_CHAINS.keys())
def test_million_deep_chain_survives_hash_compare_repr_and_free(wrap):
    import subprocess
    import sys
    import textwrap

    script = textwrap.dedent(f"""
        import varo
        wrap = {wrap}
        def chain():
            x = 1
            for _ in range(1_000_000):
                x = wrap(x)
            return x
        a, b = chain(), chain()
        for name, op in [("hash", lambda: hash(a)), ("==", lambda: a == b), ("repr", lambda: repr(a))]:
            try:
                op()
            except RecursionError:
                pass
            else:
                raise SystemExit(name + " went a million levels deep without RecursionError")
        del a, b
        print("freed")
    """)
    done = subprocess.run([sys.executable, "-X", "dev", "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout == "freed\n"
