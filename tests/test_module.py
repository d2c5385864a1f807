"""The module frame: registration, exceptions, conventions shared by every class."""

import copy
import inspect
import os
import pickle
import re
import subprocess
import sys
import textwrap

import pytest

import varo
from siphash import as_py_hash, siphash13
import varo.pgn
import varo._varo as _varo
import varo.pgn as varo_pgn

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def test_module_identity():
    assert _varo.__doc__ == ""
    assert _varo.__version__ == varo.__version__
    assert _varo.KING_TO_ROOK == "king_to_rook"
    assert _varo.KING_TWO_SQUARES == "king_two_squares"


def test_exception_hierarchy():
    assert varo.FenError.__mro__ == (
        varo.FenError, varo.Error, ValueError, Exception, BaseException, object)
    assert varo.Error.__mro__ == (varo.Error, Exception, BaseException, object)
    assert varo.Error.__doc__ == "Every error varo raises. Its members are `ValueError`s too."
    docs = {
        varo.IllegalMove: "The move is not legal in the position.",
        varo.MoveParseError: "The text does not name one legal move of the position.",
        varo.PositionError: "The position is not one this variant can play on.",
        varo.ParseError: "The text does not name a square, file, rank, role, colour, variant, move, move kind, castling\n"
                         "output style or castling wing.",
    }
    for cls, doc in docs.items():
        assert cls.__doc__ == doc
        assert cls.__module__ == "varo"
        assert issubclass(cls, varo.Error) and issubclass(cls, ValueError)
    assert varo.FenError.__doc__


def set_castling_output(style):
    varo.Game().castling_output = style


# Everything ParseError is raised for, with the noun its message names.
PARSE_FAILURES = [
    (lambda: varo.SquareSet(["z9"]), "square"),
    (lambda: varo.FileSet(["i"]), "file"),
    (lambda: varo.Position.from_fen(START).by_role("x"), "role"),
    (lambda: varo.ByColour(1, 2).of("x"), "colour"),
    (lambda: varo.Variant.named("Chess"), "variant"),
    (lambda: varo.Move.from_uci("e2"), "move"),
    (lambda: varo.Move("e2", "e4", kind="jump"), "move kind"),
    (lambda: varo.Move("e2", "e4", kind="capture"), "move"),
    (lambda: set_castling_output("e1g1"), "castling output style"),
    (lambda: varo.Position.from_fen(START).castling("white", "king"), "castling wing"),
]


@pytest.mark.parametrize("call,noun", PARSE_FAILURES, ids=[n for _, n in PARSE_FAILURES])
def test_parse_error_docstring_names_what_it_is_raised_for(call, noun):
    with pytest.raises(varo.ParseError) as info:
        call()
    assert str(info.value).startswith(f"not a {noun}")
    assert re.search(rf"\b{noun}\b", " ".join(varo.ParseError.__doc__.split()))


def test_registration_order():
    names = [n for n in vars(_varo) if not n.startswith("__")]
    exceptions = ["Error", "FenError", "IllegalMove", "MoveParseError", "PositionError", "ParseError"]
    assert names[: len(exceptions)] == exceptions
    board = ["Variant", "SquareSet", "FileSet", "ByColour", "Move", "Position"]
    assert [n for n in names if n in board] == board
    assert names.index("ParseError") < names.index("Variant")
    constants = ["CLASSIC", "CHESS960", "KING_TO_ROOK", "KING_TWO_SQUARES"]
    assert [n for n in names if n in constants] == constants
    assert names.index("Position") < names.index("CLASSIC")


@pytest.mark.parametrize("cls", [varo.SquareSet, varo.FileSet, varo.ByColour])
def test_class_names(cls):
    assert cls.__module__ == "varo"
    assert cls.__qualname__ == cls.__name__
    assert getattr(varo, cls.__name__) is cls


@pytest.mark.parametrize("cls", [
    varo.SquareSet, varo.FileSet, varo.ByColour, varo.Move, varo.Position, varo.Variant, varo.Game,
    varo.pgn.PgnGame, varo.pgn.PgnNode, varo.pgn.PgnReader,
], ids=lambda c: c.__name__)
def test_classes_are_final_and_immutable(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.extra = 1
    with pytest.raises(TypeError):
        del cls.__repr__


@pytest.mark.parametrize("cls", [varo.SquareSet, varo.FileSet, varo.ByColour])
def test_object_new_never_yields_an_empty_object(cls):
    with pytest.raises(TypeError):
        object.__new__(cls)


def test_reload_keeps_class_identity():
    import importlib

    before = (_varo.SquareSet, _varo.ByColour, _varo.FenError)
    importlib.reload(_varo)
    assert (_varo.SquareSet, _varo.ByColour, _varo.FenError) == before
    saved = sys.modules.pop("varo._varo")
    try:
        again = importlib.import_module("varo._varo")
        assert again.SquareSet is before[0] and again.FenError is before[2]
    finally:
        sys.modules["varo._varo"] = saved


def legacy_subinterpreters():
    """The interpreters module (private, renamed in 3.13) and a subinterpreter sharing the
    main one's GIL and memory, so only varo's own check can refuse the import."""
    try:
        import _interpreters as interpreters
    except ImportError:
        interpreters = pytest.importorskip("_xxsubinterpreters")
        try:
            return interpreters, interpreters.create(isolated=False)
        except TypeError:  # 3.10 and 3.11 make only legacy subinterpreters
            return interpreters, interpreters.create()
    return interpreters, interpreters.create("legacy")


def test_subinterpreter_import_is_refused(tmp_path):
    interpreters, interp = legacy_subinterpreters()
    result = tmp_path / "result"
    script = textwrap.dedent(f"""
        try:
            import varo._varo
        except ImportError as e:
            result = "ImportError: " + str(e)
        else:
            result = "imported"
        with open({str(result)!r}, "w") as f:
            f.write(result)
    """)
    try:
        interpreters.run_string(interp, script)
    finally:
        interpreters.destroy(interp)
    assert result.read_text() == "ImportError: varo._varo can only be imported in the main interpreter"
    assert varo.SquareSet(["e4"]) == varo.SquareSet(["e4"])


VALUES = [
    varo.SquareSet(),
    varo.SquareSet(["a1", "h8", "e4"]),
    varo.FileSet(["c", "a"]),
    varo.ByColour(1, "two"),
    varo.ByColour(varo.SquareSet(["e4"]), None),
]


@pytest.mark.parametrize("value", VALUES, ids=repr)
def test_pickle_and_copy_every_protocol(value):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(value, protocol))
        assert again == value and type(again) is type(value)
    assert copy.copy(value) == value
    assert copy.deepcopy(value) == value


def test_hashes_are_the_same_in_every_run():
    script = textwrap.dedent("""
        import varo
        print(hash(varo.SquareSet(["e4", "d5"])), hash(varo.FileSet(["a"])), hash(varo.SquareSet()))
    """)
    outputs = set()
    for seed in ("1", "2", "random"):
        env = dict(os.environ, PYTHONHASHSEED=seed)
        outputs.add(subprocess.run([sys.executable, "-c", script], env=env, check=True,
                                   capture_output=True, text=True).stdout)
    assert len(outputs) == 1


def public_callables():
    for name in dir(_varo):
        obj = getattr(_varo, name)
        if callable(obj) and not isinstance(obj, type) and not name.startswith("_"):
            yield name, obj  # a module function
        if not isinstance(obj, type) or issubclass(obj, BaseException):
            continue
        for attr, member in vars(obj).items():
            if attr.startswith("_") or not callable(member):
                continue
            yield f"{name}.{attr}", getattr(obj, attr)


@pytest.mark.parametrize("name,fn", list(public_callables()), ids=lambda x: x if isinstance(x, str) else "")
def test_every_public_method_has_a_signature_and_docstring(name, fn):
    inspect.signature(fn)
    assert fn.__doc__, name


@pytest.mark.skipif(bool(os.environ.get("VARO_SANITIZED")),
                    reason="a static check of the stubs, run by the plain suite; mypy is not built for the sanitizer")
def test_stubs_match_the_runtime(tmp_path):
    # mypy's stubtest, a test dependency: every name, signature, property and @final
    # class of the stubs against what the extension and the package really hold.
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--concise", "varo"], cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_version_is_the_installed_distributions():
    import importlib.metadata

    assert varo.__version__ == importlib.metadata.version("varo")


# Each kind of table row signs its docstring from the parameter list the parser reads, so
# the signature shows exactly the parameters, keyword-only marker and defaults it accepts.
SIGNED = [
    (varo.Position.uci, "(self, /, mv, *, variant=None, castling='king_to_rook')"),  # method
    (varo.Move.uci, "(self, /, *, castling='king_to_rook')"),  # keyword-only, all optional
    (varo.Variant.start_position, "(self, /, seed=0)"),  # optional positional
    (varo.Game.from_fen, "(fen, *, variant=None)"),  # static method
    (varo.Game.copy, "(self, /)"),  # no arguments
    (varo.ByColour.__class_getitem__, "(item)"),  # class method
    (_varo.pgn_read, "(path, *, skip_errors=False, offset=0, threads=1, byte_range=None)"),  # module function
    (varo.Game, "(*, variant=None, seed=0)"),  # constructor
    (varo.SquareSet, "(squares=None)"),
]


@pytest.mark.parametrize("fn,signature", SIGNED, ids=lambda x: getattr(x, "__qualname__", ""))
def test_signature_is_derived_from_the_parameter_list(fn, signature):
    assert str(inspect.signature(fn)) == signature
    # The docstring proper follows the signature lines; none of it is lost.
    assert fn.__doc__ and not fn.__doc__.startswith(("(", "--"))


# Every writable property: deleting it is refused and leaves the value as it was.
WRITABLE = [
    (varo.Game, "castling_output"),
    (varo_pgn.PgnGame, "comment"),
    (varo_pgn.PgnGame, "result"),
]


@pytest.mark.parametrize("cls,name", WRITABLE, ids=[n for _, n in WRITABLE])
def test_writable_properties_refuse_deletion(cls, name):
    obj = cls()
    before = getattr(obj, name)
    with pytest.raises(TypeError, match=f"^{name} cannot be deleted$"):
        delattr(obj, name)
    assert getattr(obj, name) == before


def test_argument_errors_name_the_argument():
    pair = varo.ByColour(1, 2)
    with pytest.raises(TypeError, match="colour"):
        pair.of(0)
    with pytest.raises(TypeError, match="unexpected keyword argument 'side'"):
        pair.of(side="w")
    with pytest.raises(TypeError, match="missing required argument 'colour'"):
        pair.of()
    with pytest.raises(TypeError, match="at most 1 positional"):
        pair.of("w", "b")
    with pytest.raises(TypeError, match="multiple values"):
        pair.of("w", colour="b")
    assert pair.of(colour="b") == 2


@pytest.mark.parametrize("text,message", [
    ("z9", 'not a colour: "z9"'),
    ('a"b', r'not a colour: "a\"b"'),
    ("a\\b", r'not a colour: "a\\b"'),
    ("x\ny", r'not a colour: "x\ny"'),
    ("e\x00", r'not a colour: "e\0"'),
    ("\x07", r'not a colour: "\u{7}"'),
    ("é", 'not a colour: "é"'),
    ("\ud800", r'not a colour: "\u{d800}"'),
    ("white\udcff", r'not a colour: "white\u{dcff}"'),
])
def test_parse_error_quotes_the_text(text, message):
    with pytest.raises(varo.ParseError) as info:
        varo.ByColour(1, 2).of(text)
    assert info.value.args == (message,)


@pytest.mark.parametrize("value, data", [
    (varo.SquareSet(["e4"]), (1 << 28).to_bytes(8, "little")),
    (varo.SquareSet(["a1", "h8"]), ((1 << 63) | 1).to_bytes(8, "little")),
    (varo.SquareSet(), bytes(8)),
    (varo.FileSet(["c"]), bytes([4])),
    (varo.CHESS960, b"chess960\xff"),
    (varo.CLASSIC, b"chess\xff"),
], ids=repr)
def test_hashes_are_siphash13_with_zero_keys(value, data):
    assert hash(value) == as_py_hash(siphash13(data))


@pytest.mark.skipif(sys.hash_info.algorithm != "siphash13",
                    reason="this interpreter hashes bytes with another function")
def test_the_reference_siphash13_is_the_interpreters_with_a_zero_seed():
    # With PYTHONHASHSEED=0 the interpreter's keys are zero too: every tail length and a
    # two-word input.
    texts = [bytes(range(n)) for n in range(1, 18)] + [b"chess960\xff"]
    script = f"print([hash(b) for b in {texts!r}])"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", script], env=env, check=True, capture_output=True, text=True)
    assert out.stdout.strip() == str([as_py_hash(siphash13(b)) for b in texts])
