"""The UCI text layer: command lines, the line grammar, option domains and session rules."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import varo
from varo.uci import Limits, ProtocolError, UciError
from varo.uci.protocol import Command, Message, Session, uci_parse


def game_after(*moves, variant=None):
    game = varo.Game(variant=variant) if variant else varo.Game()
    for m in moves:
        game.play(m)
    return game


def info(line):
    m = uci_parse(line)
    assert m.kind == "info"
    return m.info


def uci_texts(moves):
    return [str(m) for m in moves]


# ---- Reading lines ----

@pytest.mark.parametrize("line, kind", [
    ("readyok", "readyok"),
    ("   readyok  extra", "readyok"),
    ("Readyok", "raw"),
    ("", "raw"),
    ("  \t ", "raw"),
    ("uciok", "uciok"),
    ("junk uciok", "uciok"),
    ("id name", "raw"),
    ("id name Foo", "id"),
    ("bestmove", "raw"),
    ("bestmove e2e4 ponder", "raw"),
    ("bestmove e2e4 junk", "raw"),
    ("bestmove e2e4 ponder e7e5 trailing", "bestmove"),
    ("option name X type slider", "raw"),
    ("option name type spin", "raw"),
    ("option type spin", "raw"),
    ("option name Hash", "raw"),
    ("info", "info"),
    ("some words only", "raw"),
    # A failed grammar does not go on to a later keyword.
    ("bestmove e2e4 junk readyok", "raw"),
    # Keywords are found across Unicode white space.
    ("\u3000readyok\u00a0", "readyok"),
])
def test_line_kinds_follow_the_grammar(line, kind):
    m = uci_parse(line)
    assert m.kind == kind
    assert m.line == line


def test_full_info_line_sets_every_field_it_names():
    i = info("garbage info depth 12 seldepth 20 score cp -35 upperbound nodes 12345 nps 100000 "
             "time 1500 pv e2e4 e7e5")
    assert (i.depth, i.seldepth, i.cp, i.mate, i.bound) == (12, 20, -35, None, "upperbound")
    assert (i.nodes, i.nps, i.time) == (12345, 100000, 1.5)
    assert uci_texts(i.pv) == ["e2e4", "e7e5"]
    assert i.unknown == []


@pytest.mark.parametrize("line, field, value, unknown", [
    ("info depth x", "depth", None, ["depth", "x"]),
    ("info depth", "depth", None, ["depth"]),
    ("info depth -3", "depth", None, ["depth", "-3"]),
    ("info depth +7", "depth", 7, []),
    ("info depth 4294967297", "depth", 1, []),
    ("info nodes 18446744073709551616", "nodes", None, ["nodes", "18446744073709551616"]),
    ("info nodes 18446744073709551615", "nodes", 2**64 - 1, []),
    ("info depth 3 depth 5", "depth", 5, []),
    ("info score mate -3 lowerbound", "mate", -3, []),
    ("info score mate -3 lowerbound", "bound", "lowerbound", []),
    ("info score foo", "cp", None, ["score", "foo"]),
    ("info cp 5", "cp", None, ["cp", "5"]),
    ("info score cp 10 mate 2", "mate", 2, []),
    ("info score cp 2147483648", "cp", None, ["score", "cp", "2147483648"]),
    ("info score cp -2147483648", "cp", -2147483648, []),
    ("info pv", "pv", [], ["pv"]),
    ("info wdl 300 400 300", "wdl", (300, 400, 300), []),
    ("info wdl 300 400", "wdl", None, ["wdl", "300", "400"]),
    ("info string  hello   world  ", "string", "hello   world", []),
    ("info string", "string", "", []),
    ("info string depth 3", "depth", None, []),
    ("info currline", "currline_cpu", None, []),
    ("info currline 1 e2e4 e7e5", "currline_cpu", 1, []),
    ("info currmove", "currmove", None, ["currmove"]),
    ("info hashfull 500 tbhits 3 sbhits 4 cpuload 999 multipv 2 currmovenumber 7", "hashfull", 500, []),
    ("info lowerbound", "bound", None, ["lowerbound"]),
    ("info time 2", "time", 0.002, []),
])
def test_info_fields_and_unknown_words(line, field, value, unknown):
    i = info(line)
    got = getattr(i, field)
    if field in ("pv", "refutation", "currline"):
        got = uci_texts(got)
    assert got == value
    assert i.unknown == unknown


def test_info_move_lists_are_read_against_the_game_up_to_the_first_illegal_move():
    assert uci_texts(info("info pv e2e4 e2e4").pv) == ["e2e4"]
    assert uci_texts(info("info pv e2e4 depth 3").pv) == ["e2e4"]
    assert info("info pv e2e4 depth 3").depth == 3
    i = info("info currline 1 e2e4 e7e5")
    assert uci_texts(i.currline) == ["e2e4", "e7e5"]
    i = info("info refutation d1h5 g6h5")
    assert i.refutation == []
    after = uci_parse("info currmove e7e5 pv e7e5 g1f3", game=game_after("e2e4")).info
    assert str(after.currmove) == "e7e5" and uci_texts(after.pv) == ["e7e5", "g1f3"]
    assert uci_parse("info currmove e7e5").info.currmove is None


def test_info_repr_shows_depth_score_and_pv():
    assert repr(info("info depth 12 score cp 35 pv e2e4 e7e5")) == "<Info depth 12 cp 35 pv e2e4 e7e5>"
    assert repr(info("info")) == "<Info depth - pv >"
    assert repr(info("info score mate 3")) == "<Info depth - mate 3 pv >"


@pytest.mark.parametrize("line, key, value", [
    ("id name  Engine  9 ", "name", "Engine  9"),
    ("id author A. N. Other", "author", "A. N. Other"),
    ("id custom  x", "custom", "x"),
])
def test_id_keeps_the_engines_spacing(line, key, value):
    m = uci_parse(line)
    assert (m.kind, m.key, m.value) == ("id", key, value)
    assert m.option is None and m.info is None and m.answer is None


@pytest.mark.parametrize("line, name, type_, default, min_, max_, vars_", [
    ("option name Hash type spin default 16 min 1 max 33554432", "Hash", "spin", 16, 1, 33554432, []),
    ("option name Style type combo default Normal var Solid var Normal var Risky", "Style", "combo", "Normal",
     None, None, ["Solid", "Normal", "Risky"]),
    ("option name BookFile type string default <empty>", "BookFile", "string", "", None, None, []),
    ("option name Clear Hash type button", "Clear Hash", "button", None, None, None, []),
    ("option name Ponder type check default maybe", "Ponder", "check", None, None, None, []),
    ("option name Ponder type check default true", "Ponder", "check", True, None, None, []),
    ("option name  Two   Words  type string default a  b", "Two Words", "string", "a b", None, None, []),
    ("option name S type spin default x min -5 min 3 max +9", "S", "spin", None, -5, 9, []),
    ("option name S type spin default 99999999999999999999", "S", "spin", None, None, None, []),
    ("option name B type button default 1 var x", "B", "button", None, None, None, []),
    ("option name C type combo var", "C", "combo", None, None, None, [""]),
])
def test_option_declarations(line, name, type_, default, min_, max_, vars_):
    o = uci_parse(line).option
    assert (o.name, o.type, o.default, o.min, o.max, o.vars) == (name, type_, default, min_, max_, vars_)
    assert repr(o) == f"<Option {name} type {type_}>"


@pytest.mark.parametrize("line, best, ponder", [
    ("bestmove e2e4 ponder e7e5", "e2e4", "e7e5"),
    ("bestmove (none)", None, None),
    ("bestmove 0000", None, None),
    ("bestmove e2e4 ponder 0000", "e2e4", None),
    ("bestmove e2e5", None, None),
    ("bestmove e2e4 ponder e2e4", "e2e4", None),
])
def test_bestmove_reads_moves_against_the_game(line, best, ponder):
    a = uci_parse(line).answer
    assert (None if a.best is None else str(a.best)) == best
    assert (None if a.ponder is None else str(a.ponder)) == ponder


def test_bestmove_castling_reads_in_either_spelling():
    game = game_after("e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6")
    for text in ("e1g1", "e1h1"):
        best = uci_parse(f"bestmove {text}", game=game).answer.best
        assert best.is_castling
    assert repr(uci_parse("bestmove (none)").answer) == "<Answer (none)>"
    assert repr(uci_parse("bestmove e1g1", game=game).answer) == "<Answer e1h1>"


def test_message_repr_and_argument_types():
    assert repr(uci_parse("readyok")) == '<Message readyok "readyok">'
    with pytest.raises(TypeError):
        uci_parse("info depth 3", game=5)
    with pytest.raises(TypeError):
        uci_parse(b"readyok")


# Random text never makes the reader fail, and every message keeps its line.
@settings(max_examples=400, deadline=None)
@given(st.lists(st.one_of(
    st.sampled_from(["id", "info", "uciok", "option", "readyok", "bestmove", "name", "type", "spin", "combo",
                     "default", "min", "max", "var", "depth", "score", "cp", "mate", "pv", "wdl", "string",
                     "currline", "ponder", "lowerbound", "e2e4", "-1", "+", "99999999999999999999999", "\u3000",
                     "\x00", "\ud800"]),
    st.text(max_size=8)), max_size=12).map(" ".join))
def test_uci_parse_never_fails_on_random_text(line):
    m = uci_parse(line)
    assert m.line == line
    assert m.kind in ("id", "uciok", "readyok", "option", "info", "bestmove", "raw")
    if m.kind == "info":
        repr(m.info), m.info.pv, m.info.unknown, m.info.wdl
    if m.kind == "option":
        o = m.option
        repr(o), o.default, o.vars


# ---- Commands ----

def test_go_line_writes_limits_in_their_fixed_order():
    limits = Limits(depth=10, movetime=2.5, white_time=60.0, ponder=True, search_moves=["e2e4", "d2d4"])
    assert Command.go(limits).to_line() == "go ponder wtime 60000 depth 10 movetime 2500 searchmoves e2e4 d2d4"
    every = Limits(depth=1, nodes=2, movetime=3.0, mate=4, infinite=True, ponder=True, white_time=5.0,
                   black_time=6.0, white_increment=7.0, black_increment=8.0, moves_to_go=9)
    assert Command.go(every).to_line() == ("go ponder wtime 5000 btime 6000 winc 7000 binc 8000 movestogo 9 "
                                           "depth 1 nodes 2 mate 4 movetime 3000 infinite")
    assert Command.go().to_line() == "go"
    assert Command.go(Limits(movetime=0.0009)).to_line() == "go movetime 0"
    assert repr(Limits(depth=10)) == "<Limits go depth 10>"


@pytest.mark.parametrize("command, line", [
    (Command.uci(), "uci"),
    (Command.debug(True), "debug on"),
    (Command.debug(False), "debug off"),
    (Command.isready(), "isready"),
    (Command.setoption("Clear Hash"), "setoption name Clear Hash"),
    (Command.setoption("Hash", "64"), "setoption name Hash value 64"),
    (Command.ucinewgame(), "ucinewgame"),
    (Command.stop(), "stop"),
    (Command.ponderhit(), "ponderhit"),
    (Command.quit(), "quit"),
    (Command.position(game_after("e2e4", "e7e5")), "position startpos moves e2e4 e7e5"),
    (Command.position(varo.Game.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -")),
     "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
])
def test_command_lines(command, line):
    assert command.to_line() == line
    assert str(command) == line
    assert repr(command) == f"<Command {line}>"
    assert command.keyword == line.split()[0]


@pytest.mark.parametrize("variant, castling_output, castling, last", [
    (None, "king_to_rook", None, "e1g1"),
    (None, "king_two_squares", None, "e1g1"),
    (varo.CHESS960, "king_to_rook", None, "e1h1"),
    (varo.CHESS960, "king_two_squares", None, "e1h1"),
    (None, "king_to_rook", "king_two_squares", "e1g1"),
    (None, "king_two_squares", "king_to_rook", "e1h1"),
    (varo.CHESS960, "king_to_rook", "king_two_squares", "e1h1"),  # no other spelling in Chess960
])
def test_position_spells_castling_as_asked_or_as_an_engine_of_the_variant_reads_it(variant, castling_output, castling,
                                                                                   last):
    # Without a spelling asked for, the game's own castling_output plays no part: an engine
    # in classic mode reads only the king's two squares, one in Chess960 mode only king
    # takes rook.
    game = varo.Game.from_fen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", variant=variant)
    game.castling_output = castling_output
    game.play("e1g1")
    assert Command.position(game, castling).to_line().endswith(" moves " + last)


def test_position_refuses_an_unknown_castling_spelling():
    game = game_after("e2e4")
    with pytest.raises(varo.ParseError):
        Command.position(game, "sideways")


@pytest.mark.parametrize("make", [
    lambda: Command.setoption("Hash\nquit"),
    lambda: Command.setoption("Hash", "1\rquit"),
    lambda: Command.setoption("Hash", "1\x00"),
    lambda: Limits(search_moves=["e2e4\nquit"]),
    lambda: Limits(search_moves=["e2e4 quit"]),
])
def test_texts_that_would_become_a_second_command_are_refused(make):
    with pytest.raises(ValueError):
        make()


@pytest.mark.parametrize("kwargs, message", [
    ({"movetime": -1.0}, "movetime is a count of seconds, not -1"),
    ({"movetime": math.nan}, "movetime is a count of seconds, not NaN"),
    ({"movetime": math.inf}, "movetime is a count of seconds, not inf"),
    ({"white_time": math.nan, "movetime": -1.0}, "white_time is a count of seconds, not NaN"),
    ({"black_increment": -1e-7}, "black_increment is a count of seconds, not -0.0000001"),
    ({"movetime": 2.0**64}, "movetime is a count of seconds, not 18446744073709552000"),
    # A go line carries whole milliseconds in 64 bits: 18446744073709551615 at most.
    ({"movetime": 2.0**64 / 1000}, "movetime is at most 18446744073709551.615 seconds, not 18446744073709552"),
    ({"white_time": 1e17}, "white_time is at most 18446744073709551.615 seconds, not 100000000000000000"),
    ({"black_increment": 2.0**63}, "black_increment is at most 18446744073709551.615 seconds, not 9223372036854775808"),
])
def test_seconds_rule(kwargs, message):
    with pytest.raises(ValueError) as e:
        Limits(**kwargs)
    assert str(e.value) == message


def test_the_longest_durations_a_go_line_carries_are_written_exactly():
    longest = 18446744073709548.0  # the largest float whose milliseconds fit in 64 bits
    limits = Limits(movetime=longest, black_time=longest)
    assert Command.go(limits).to_line() == "go btime 18446744073709548000 movetime 18446744073709548000"


@pytest.mark.parametrize("field, value, bits", [
    ("depth", -1, 32),
    ("depth", 2**32, 32),
    ("mate", -1, 32),
    ("moves_to_go", 2**40, 32),
    ("nodes", -1, 64),
    ("nodes", 2**64, 64),
])
def test_counts_out_of_their_fields_range_name_it(field, value, bits):
    with pytest.raises(OverflowError) as e:
        Limits(**{field: value})
    assert str(e.value) == f"argument '{field}' must be an int from 0 to 2**{bits} - 1"


def test_limits_give_their_values_back():
    l = Limits(depth=3, nodes=2**64 - 1, movetime=-0.0, white_increment=0.1, search_moves=("e2e4",))
    assert (l.depth, l.nodes, l.movetime, l.white_increment, l.search_moves) == (3, 2**64 - 1, 0.0, 0.1, ["e2e4"])
    assert (l.mate, l.infinite, l.ponder, l.black_time, l.moves_to_go) == (None, False, False, None, None)
    with pytest.raises(TypeError):
        Limits(search_moves="e2e4")
    with pytest.raises(OverflowError):
        Limits(depth=2**32)
    with pytest.raises(TypeError):
        Limits(10)


# ---- Option values ----

HASH = uci_parse("option name Hash type spin default 16 min 1 max 33554432").option
STYLE = uci_parse("option name Style type combo default Normal var Solid var Normal var Risky").option
FREE = uci_parse("option name Free type combo").option
BUTTON = uci_parse("option name Clear Hash type button").option
CHECK = uci_parse("option name Ponder type check default false").option
TEXT = uci_parse("option name BookFile type string default <empty>").option
LOW = uci_parse("option name Low type spin min 0").option


@pytest.mark.parametrize("option, value, text", [
    (HASH, 64, "64"),
    (HASH, 1, "1"),
    (BUTTON, None, None),
    (CHECK, True, "true"),
    (CHECK, False, "false"),
    (STYLE, "Risky", "Risky"),
    (FREE, "anything", "anything"),
    (TEXT, "", "<empty>"),
    (TEXT, "book.bin", "book.bin"),
    (LOW, 2**63 - 1, str(2**63 - 1)),
])
def test_value_text_of_accepted_values(option, value, text):
    assert option.value_text(value) == text


@pytest.mark.parametrize("option, value, message", [
    (HASH, 0, 'option "Hash": 0 is outside [1, 33554432]'),
    (HASH, True, 'option "Hash" is a spin option, which takes an integer'),
    (HASH, None, 'option "Hash" is a spin option, which takes a value'),
    (HASH, 2**63, 'option "Hash" is a spin option, which takes an integer'),
    (LOW, -5, 'option "Low": -5 is outside [0, -]'),
    (STYLE, "Fast", 'option "Style": "Fast" is none of Solid, Normal, Risky'),
    (STYLE, 3, 'option "Style" is a combo option, which takes one of its values'),
    (CHECK, 1, 'option "Ponder" is a check option, which takes True or False'),
    (BUTTON, 1, 'option "Clear Hash" is a button option, which takes no value'),
    (TEXT, None, 'option "BookFile" is a string option, which takes a value'),
    (TEXT, b"x", 'option "BookFile" is a string option, which takes text'),
    (TEXT, "a\nquit", 'option "BookFile": "a\\nquit" holds a line break or NUL'),
])
def test_value_text_refusals(option, value, message):
    with pytest.raises(ValueError) as e:
        option.value_text(value)
    assert str(e.value) == message


# ---- Session rules ----

def test_session_tracks_a_conversation():
    s = Session()
    assert (s.state, s.pending_ready, repr(s)) == ("started", 0, "<Session started>")
    with pytest.raises(ProtocolError, match="^go cannot be sent to a started engine$"):
        s.sent(Command.go())
    with pytest.raises(ProtocolError, match="^a started engine cannot send uciok$"):
        s.received(uci_parse("uciok"))
    s.sent(Command.uci())
    s.received(uci_parse("id name X"))
    s.received(uci_parse("option name Hash type spin"))
    s.received(uci_parse("uciok"))
    assert s.state == "idle"
    s.sent(Command.go())
    assert s.state == "searching"
    with pytest.raises(ProtocolError, match="^go cannot be sent to a searching engine$"):
        s.sent(Command.go())
    s.received(uci_parse("info depth 1"))
    s.received(uci_parse("nonsense"))
    s.received(uci_parse("bestmove e2e4"))
    with pytest.raises(ProtocolError, match="^a idle engine cannot send bestmove$"):
        s.received(uci_parse("bestmove e2e4"))
    with pytest.raises(ProtocolError, match="^a idle engine cannot send readyok$"):
        s.received(uci_parse("readyok"))
    s.sent(Command.isready())
    s.sent(Command.isready())
    assert s.pending_ready == 2
    s.received(uci_parse("readyok"))
    assert s.pending_ready == 1
    s.sent(Command.go(Limits(ponder=True, depth=1)))
    assert s.state == "pondering"
    with pytest.raises(ProtocolError, match="^position cannot be sent to a pondering engine$"):
        s.sent(Command.position(varo.Game()))
    s.sent(Command.ponderhit())
    assert s.state == "searching"
    with pytest.raises(ProtocolError, match="^ponderhit cannot be sent to a searching engine$"):
        s.sent(Command.ponderhit())
    s.sent(Command.stop())
    s.sent(Command.quit())
    assert s.state == "quitting"
    with pytest.raises(ProtocolError, match="^isready cannot be sent to a quitting engine$"):
        s.sent(Command.isready())
    with pytest.raises(TypeError):
        s.sent("go")
    with pytest.raises(TypeError):
        s.received("readyok")


def test_exception_hierarchy():
    from varo.uci import EngineDied, EngineTimeout
    for cls in (EngineDied, EngineTimeout, ProtocolError):
        assert issubclass(cls, UciError) and cls.__module__ == "varo.uci"
    assert not issubclass(UciError, ValueError)
    assert Message.__module__ == "varo.uci.protocol" and Limits.__module__ == "varo.uci"
