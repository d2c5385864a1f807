"""Failures and results leave reference counts and memory where they were."""

import os
import sys

import varo

ROUNDS = 1_000_000


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_failing_conversions_do_not_leak():
    pair = varo.ByColour(1, 2)
    bad = "xx"
    empty = varo.SquareSet()
    refs = (sys.getrefcount(bad), sys.getrefcount(pair), sys.getrefcount(empty))
    warm = resident_bytes()
    for i in range(ROUNDS):
        try:
            pair.of(bad)
        except varo.ParseError:
            pass
        try:
            pair.of(i)
        except TypeError:
            pass
        empty == i
        try:
            empty < empty
        except TypeError:
            pass
    grown = resident_bytes() - warm
    assert (sys.getrefcount(bad), sys.getrefcount(pair), sys.getrefcount(empty)) == refs
    assert grown < 2 * 1024 * 1024


def test_results_do_not_leak():
    s = varo.SquareSet(["e4", "d5"])
    warm = resident_bytes()
    for _ in range(ROUNDS // 4):
        (~s | s).files
        list(s)
        varo.ByColour(s, s).items()
    grown = resident_bytes() - warm
    assert grown < 2 * 1024 * 1024


def test_games_and_pgn_do_not_leak():
    from varo import Game, Move
    from varo.pgn import pgn_read_string

    text = "[Event \"x\"]\n\n1. e4 {c} (1. d4 d5) e5 2. Nf3 $1 Nc6 *\n\n1. e4 e5 2. Ke3 *\n"
    bad_move = Move.from_uci("e2e5")

    def round_of_work():
        g = Game()
        for m in ("e2e4", "e7e5", "g1f3"):
            g.play(m)
        try:
            g.play(bad_move)
        except varo.IllegalMove:
            pass
        g.undo()
        g.__setstate__(g.__getstate__())
        for pg in pgn_read_string(text, skip_errors=True):
            pg.mainline()[0].variations
            pg.headers
            pg.to_string()
            pg.game()

    for _ in range(2000):
        round_of_work()
    warm = resident_bytes()
    for _ in range(20000):
        round_of_work()
    assert resident_bytes() - warm < 2 * 1024 * 1024


def test_list_and_setter_helpers_and_deep_hash_do_not_leak():
    from varo import Game
    from varo.pgn import PgnGame, pgn_read_string

    value = object()
    pair = varo.ByColour(value, value)
    style = "king_two_squares"
    comment = "a comment"
    game = Game()
    for m in ("g1f3", "g8f6", "f3g1", "f6g8") * 2:
        game.play(m)
    node = next(pgn_read_string("1. e4 $1 $2 (1. d4) e5 *")).mainline()[0]
    pgn = PgnGame()
    deep = 1
    for _ in range(5000):
        deep = varo.ByColour(deep, 1)
    refs = (sys.getrefcount(value), sys.getrefcount(style), sys.getrefcount(comment))

    def round_of_work():
        pair.items()
        game.moves, game.positions, game.claims()
        node.nags, node.variations
        varo.CLASSIC.promotion_roles
        game.castling_output = style
        pgn.comment = comment
        for bad in (lambda: setattr(game, "castling_output", "x"), lambda: delattr(pgn, "comment")):
            try:
                bad()
            except (varo.ParseError, TypeError):
                pass
        try:
            hash(deep)
        except RecursionError:
            pass

    for _ in range(200):
        round_of_work()
    warm = resident_bytes()
    for _ in range(5000):
        round_of_work()
    assert resident_bytes() - warm < 2 * 1024 * 1024
    assert (sys.getrefcount(value), sys.getrefcount(style), sys.getrefcount(comment)) == refs
    # Each refused hash left the recursion depth where it found it.
    assert hash(varo.ByColour(varo.ByColour(1, 2), 3)) == hash(((1, 2), 3))


def test_uci_values_and_failures_do_not_leak():
    from varo.uci import Limits
    from varo.uci.protocol import Command, Session, uci_parse

    game = varo.Game()
    game.play("e2e4")
    line = "info depth 3 score cp 5 wdl 1 2 3 pv e7e5 g1f3 currline 1 e7e5 string hi"
    option = uci_parse("option name Hash type spin default 16 min 1 max 64").option
    refs = (sys.getrefcount(game), sys.getrefcount(line), sys.getrefcount(option))
    warm = resident_bytes()
    for _ in range(ROUNDS // 20):
        m = uci_parse(line, game=game)
        m.info.pv, m.info.wdl, m.info.currline, m.line, repr(m)
        uci_parse("bestmove e7e5 ponder g1f3", game=game).answer.ponder
        Command.position(game).to_line()
        repr(Limits(depth=3, movetime=0.5, search_moves=["e2e4"]))
        option.value_text(8)
        for bad in (lambda: option.value_text(0), lambda: option.value_text("x"),
                    lambda: Limits(movetime=-1.0), lambda: Session().sent(Command.go())):
            try:
                bad()
            except ValueError:
                pass
            except varo.uci.UciError:
                pass
    del m  # a message keeps the line it was read from
    grown = resident_bytes() - warm
    assert (sys.getrefcount(game), sys.getrefcount(line), sys.getrefcount(option)) == refs


def test_explanations_do_not_leak():
    from varo import Game, Move, Position

    pos = Position.from_fen("k3r3/8/8/3pP3/4K3/8/8/8 w - d6 0 1")
    stalemate = Game.from_fen("k7/b1K4p/7P/8/8/8/8/R7 b - - 0 1")
    game = Game()
    for uci in ["g1f3", "g8f6", "f3g1", "f6g8"] * 2:
        game.play(uci)
    move = Move.from_uci("g1f3")
    wing = "long"
    refs = (sys.getrefcount(pos), sys.getrefcount(game), sys.getrefcount(move), sys.getrefcount(wing))

    def round_of_work():
        c = pos.castling("white", wing)
        c.path_attacked, c.king_in_check_by, c.describe(), repr(c)
        for capture in pos.en_passant_status().captures:
            capture.forbidden_by.ray, capture.forbidden_by.describe()
        pos.pins("white"), pos.skewers("black")
        detail = stalemate.draw_status().automatic[0].stalemate
        detail.escape_squares, detail.stuck_units
        status = game.draw_status()
        status.claimable[0].repetition.plies, status.describe()
        game.repetition_status().near_misses, game.fifty_move_status().last_reset
        game.claims_after(move)
        try:
            pos.castling("white", "sideways")
        except varo.ParseError:
            pass

    for _ in range(1000):
        round_of_work()
    warm = resident_bytes()
    for _ in range(ROUNDS // 100):
        round_of_work()
    grown = resident_bytes() - warm
    assert (sys.getrefcount(pos), sys.getrefcount(game), sys.getrefcount(move), sys.getrefcount(wing)) == refs
    assert grown < 2 * 1024 * 1024


def test_facts_do_not_leak():
    import pickle

    import varo._varo as _varo
    from varo import CLASSIC, Facts, Position

    fen = "r1bq1rk1/pp2ppbp/2np1np1/2pP4/2P1P3/2N2N2/PP2BPPP/R1BQ1RK1 b - - 0 9"
    pos = Position.from_fen(fen)
    good, bad = "pawns", "kings"
    kept = pos.facts()

    def counts():
        return (sys.getrefcount(pos), sys.getrefcount(CLASSIC), sys.getrefcount(good), sys.getrefcount(bad),
                sys.getrefcount(kept))

    def round_of_work(i):
        f = pos.facts()
        f.group(good).passed
        f.king.tropism
        f.king.ring_attacker_surplus
        f.tactics.only_moves
        f.maps.controlled
        hash(f.pawns)
        hash(f)
        f == kept
        f.pawns == kept.pawns
        f.variant, f.position, f.side_to_move
        for call, args in ((f.group, (bad,)), (_varo._facts_group, (f, bad)), (Facts, (bad,)),
                           (_varo._facts_group, (bad, good)), (Facts, (fen,), )):
            try:
                call(*args)
            except (ValueError, TypeError):
                pass
        pos.annotated_moves()
        if i % 10 == 0:
            f.to_dict()
            f.king.to_dict()
            repr(f.king)
            pickle.loads(pickle.dumps(f.pawns))
            _varo.facts_catalogue()
            _varo.move_facts_catalogue()

    for i in range(1000):
        round_of_work(i)
    refs = counts()
    warm = resident_bytes()
    for i in range(100_000):
        round_of_work(i)
    grown = resident_bytes() - warm
    assert counts() == refs
    assert grown < 2 * 1024 * 1024


def test_pgn_streams_do_not_leak():
    import io

    from varo.pgn import pgn_count, pgn_headers, pgn_read

    data = b'[Event "x"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n1. e4 e5 2. Ke3 *\n' * 20

    class Failing:
        def __init__(self):
            self.left = 2

        def read(self, n):
            if not self.left:
                raise ConnectionResetError
            self.left -= 1
            return data[:300]

    stream = io.BytesIO(data)

    def round_of_work():
        stream.seek(0)
        for _ in pgn_read(stream, skip_errors=True):
            pass
        stream.seek(0)
        pgn_count(stream)
        stream.seek(0)
        for _ in pgn_headers(stream, skip_errors=True):
            pass
        next(pgn_read(stream, offset=len(data) // 2, skip_errors=True))
        try:
            list(pgn_read(Failing(), skip_errors=True))
        except ConnectionResetError:
            pass

    for _ in range(500):
        round_of_work()
    refs = sys.getrefcount(stream)
    warm = resident_bytes()
    for _ in range(5000):
        round_of_work()
    assert sys.getrefcount(stream) == refs
    assert resident_bytes() - warm < 2 * 1024 * 1024
