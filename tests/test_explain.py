"""Castling, en passant, pins, skewers and stalemates explained: exact sentences from real
positions, the records' Python classes, and agreement with the legal moves and Stockfish."""

import random

import pytest

import varo
from varo import CHESS960, CLASSIC, Game, Position, SquareSet
from varo import explain

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def squares(*names):
    return SquareSet(list(names))


# (fen, colour, wing, allowed, sentence)
CASTLINGS = [
    (START, "white", "short", False, "White cannot castle short: the path is blocked on f1 and g1."),
    (START, "white", "long", False, "White cannot castle long: the path is blocked on b1, c1 and d1."),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "white", "short", True,
     "White may castle short: nothing stands in its way."),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "black", "long", True,
     "Black may castle long: nothing stands in its way."),
    ("4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", "white", "short", False,
     "White cannot castle short: the right to castle that way is gone; the king is in check from h1, and a king "
     "may not castle out of check."),
    ("4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "white", "short", False,
     "White cannot castle short: the enemy covers f1, which the king must cross or land on."),
    ("4k3/8/8/8/8/5r1n/8/4K2R w K - 0 1", "white", "short", False,
     "White cannot castle short: the enemy covers f1 and g1, which the king must cross or land on."),
    ("4k3/8/8/8/8/2rrr3/8/R4K2 w A - 0 1", "white", "long", False,
     "White cannot castle long: the enemy covers c1, d1 and e1, which the king must cross or land on."),
    ("4k3/8/8/8/4r3/3n4/8/R3K2R w KQ - 0 1", "white", "long", False,
     "White cannot castle long: the king is in check from d3 and e4, and a king may not castle out of check; "
     "the enemy covers c1, which the king must cross or land on."),
    # The rook on b1 is all that shields c1 from a1: with king and rook lifted off, the
    # king's destination is covered, so the castling is illegal.
    ("4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", "white", "long", False,
     "White cannot castle long: the enemy covers c1, which the king must cross or land on."),
    # A king already on its destination crosses nothing, yet the rook's path still counts.
    ("4k3/8/8/8/8/8/8/5NKR w H - 0 1", "white", "short", False,
     "White cannot castle short: the path is blocked on f1."),
]


@pytest.mark.parametrize("fen,colour,wing,allowed,sentence", CASTLINGS)
def test_castling_sentence_and_verdict(fen, colour, wing, allowed, sentence):
    c = Position.from_fen(fen).castling(colour, wing)
    assert (c.colour, c.wing, c.allowed) == (colour, wing, allowed)
    assert c.describe() == sentence


def test_castling_fields_at_the_start():
    c = Position.from_fen(START).castling("white", "short")
    assert (c.right, c.rook_present, c.allowed) == (True, True, False)
    assert c.path_blocked == squares("f1", "g1")
    assert c.king_in_check_by == SquareSet() and c.path_attacked == []
    assert repr(c) == "<Castling allowed=false>"


def test_castling_lists_each_covered_square_with_its_attackers():
    c = Position.from_fen("4k3/8/8/8/8/5r1n/8/4K2R w K - 0 1").castling("white", "short")
    assert c.path_attacked == [("f1", squares("f3")), ("g1", squares("h3"))]


def test_castling_with_the_right_gone_reports_no_path():
    c = Position.from_fen("4k3/8/8/8/8/8/8/R3K2r w Q - 0 1").castling("white", "short")
    assert (c.right, c.rook_present) == (False, False)
    assert c.path_blocked == SquareSet() and c.path_attacked == []


def test_castling_shielded_only_by_its_own_rook_is_not_a_legal_move():
    pos = Position.from_fen("4k3/8/8/8/8/8/8/rR1K4 w B - 0 1")
    assert not any(m.is_castling for m in pos.legal_moves(variant=CHESS960))
    assert pos.castling("white", "long").path_attacked == [("c1", squares("a1"))]


@pytest.mark.parametrize("colour,wing,noun", [("white", "middle", "castling wing"), ("red", "short", "colour")])
def test_castling_arguments_are_checked(colour, wing, noun):
    with pytest.raises(varo.ParseError, match=noun):
        Position.from_fen(START).castling(colour, wing)


# (fen, sentence of the status, [(origin, legal, obstacle kind, obstacle sentence)])
EN_PASSANTS = [
    (START, "No pawn has just advanced two squares, so no en-passant capture is on offer.", []),
    ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
     "A pawn has just skipped e3, and no pawn of the side to move stands beside it.", []),
    ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
     "A pawn has just skipped d6, and the pawn on e5 may take it en passant.", [("e5", True, None, None)]),
    ("4k3/8/8/3PpP2/8/8/8/4K3 w - e6 0 1",
     "A pawn has just skipped e6, and the pawns on d5 and f5 may take it en passant.",
     [("d5", True, None, None), ("f5", True, None, None)]),
    # In check from the pawn that advanced, which taking it would answer: the pin on the
    # e-file is what forbids the capture.
    ("k3r3/8/8/3pP3/4K3/8/8/8 w - d6 0 1",
     "A pawn has just skipped d6, and the pawn on e5 stands beside it but may not take.",
     [("e5", False, "pinned",
       "The pawn is pinned against its own king by the unit on e8, and the capture would step off that line.")]),
    # In check from the pawn that advanced only: taking it answers the check.
    ("8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1",
     "A pawn has just skipped d6, and the pawn on e5 may take it en passant.", [("e5", True, None, None)]),
    ("2b1k3/8/8/2PpP3/8/7K/8/8 w - d6 0 1",
     "A pawn has just skipped d6, and the pawns on c5 and e5 stand beside it but may not take.",
     [("c5", False, "in_check", "The side to move is in check from c8, and this capture does not answer it."),
      ("e5", False, "in_check", "The side to move is in check from c8, and this capture does not answer it.")]),
    ("8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1",
     "A pawn has just skipped d6, and the pawn on e5 stands beside it but may not take.",
     [("e5", False, "exposes_king", "Both pawns leave the rank at once, which uncovers the king to the unit on h5.")]),
    # Only the captured pawn shields the king, on a diagonal: no rank is emptied.
    ("7k/5b2/8/3pP3/8/1K6/8/8 w - d6 0 1",
     "A pawn has just skipped d6, and the pawn on e5 stands beside it but may not take.",
     [("e5", False, "exposes_king", "Taking en passant uncovers the king to the unit on f7.")]),
    # A pinned pawn taking along the pin's line.
    ("8/8/8/2k5/3pP3/8/8/6BK b - e3 0 1",
     "A pawn has just skipped e3, and the pawn on d4 may take it en passant.", [("d4", True, None, None)]),
]


@pytest.mark.parametrize("fen,sentence,captures", EN_PASSANTS)
def test_en_passant_sentences(fen, sentence, captures):
    pos = Position.from_fen(fen)
    status = pos.en_passant_status()
    assert status.describe() == sentence
    got = [(c.origin, c.legal, c.forbidden_by and c.forbidden_by.kind,
            c.forbidden_by and c.forbidden_by.describe()) for c in status.captures]
    assert got == captures
    legal = {m.origin for m in pos.legal_moves() if m.is_en_passant}
    assert legal == {c.origin for c in status.captures if c.legal}
    for c in status.captures:
        verb = "may" if c.legal else "may not"
        assert c.describe() == f"The pawn on {c.origin} {verb} take en passant."


def test_en_passant_obstacle_fields():
    pinned = Position.from_fen("k3r3/8/8/3pP3/4K3/8/8/8 w - d6 0 1").en_passant_status().captures[0].forbidden_by
    assert (pinned.pinner, pinned.ray, pinned.attacker, pinned.by) == (
        "e8", squares("e5", "e6", "e7"), None, SquareSet())
    check = Position.from_fen("2b1k3/8/8/2PpP3/8/7K/8/8 w - d6 0 1").en_passant_status().captures[0].forbidden_by
    assert (check.pinner, check.ray, check.attacker, check.by) == (None, SquareSet(), None, squares("c8"))
    exposed = Position.from_fen("8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1").en_passant_status().captures[0].forbidden_by
    assert (exposed.pinner, exposed.attacker, exposed.by) == (None, "h5", SquareSet())
    assert repr(exposed) == "<EpObstacle exposes_king>"


def test_en_passant_reprs_and_target():
    assert repr(Position.from_fen(START).en_passant_status()) == "<EnPassant none>"
    after_e4 = Position.from_fen(START).play("e2e4").en_passant_status()
    assert (after_e4.target, after_e4.captures, repr(after_e4)) == ("e3", [], "<EnPassant e3>")
    capture = Position.from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1").en_passant_status().captures[0]
    assert repr(capture) == "<EpCapture e5 legal=true>" and capture.forbidden_by is None


def test_pin_of_a_knight_by_a_bishop():
    pins = Position.from_fen("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1").pins("white")
    assert [(p.pinned, p.pinner, p.king, p.ray) for p in pins] == [("d2", "b4", "e1", squares("c3", "d2"))]
    assert pins[0].describe() == "The unit on d2 may not move off the line between the enemy unit on b4 and its own king on e1."
    assert repr(pins[0]) == "<Pin d2 by b4>"


@pytest.mark.parametrize("fen,colour,pinned", [
    ("4k3/8/8/8/1b6/2N5/3N4/4K3 w - - 0 1", "white", []),          # two units between: no pin
    ("4k3/8/8/8/1b6/8/3n4/4K3 w - - 0 1", "white", []),            # the unit between is the enemy's
    ("4k3/8/8/8/1b6/8/3N4/r2BKR1q w - - 0 1", "white", ["d1", "f1", "d2"]),  # by the pinned square, a1 = 0
    ("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1", "black", []),
])
def test_pins_found(fen, colour, pinned):
    assert [p.pinned for p in Position.from_fen(fen).pins(colour)] == pinned


@pytest.mark.parametrize("fen,found", [
    ("3rk3/8/8/8/3Q4/8/3R4/4K3 w - - 0 1", [("d8", "d4", "d2")]),   # queen before rook: 9 > 5
    ("3rk3/8/8/8/3R4/8/3Q4/4K3 w - - 0 1", []),                     # rook before queen
    ("4k3/8/8/1b6/8/3N4/4B3/4K3 w - - 0 1", []),                    # knight before bishop: 3 = 3
    ("4k3/8/8/8/r2K2N1/8/8/8 w - - 0 1", [("a4", "d4", "g4")]),     # a king before anything
])
def test_skewers_found(fen, found):
    skewers = Position.from_fen(fen).skewers("white")
    assert [(s.attacker, s.front, s.behind) for s in skewers] == found


def test_skewer_sentence_and_fields():
    s = Position.from_fen("3rk3/8/8/8/3Q4/8/3R4/4K3 w - - 0 1").skewers("white")[0]
    assert s.ray == squares("d3", "d4", "d5", "d6", "d7")
    assert s.describe() == ("The unit on d4 is attacked by the unit on d8, and moving it out of the way exposes the "
                            "less valuable unit on d2 behind it.")
    assert repr(s) == "<Skewer d4 then d2>"


# (fen, sentence, stuck units as (square, kind, sentence))
STALEMATES = [
    ("k7/8/1Q6/8/8/8/8/7K b - - 0 1",
     "The king on a8 is the only unit of the side to move, and every square it could step to is covered.", []),
    ("k7/p1K5/P7/8/8/8/8/8 b - - 0 1",
     "The king on a8 has nowhere to step, and the one other unit of the side to move has no legal move either.",
     [("a7", "blocked", "Occupancy leaves the unit no move at all.")]),
    ("k7/b1K4p/7P/8/8/8/8/R7 b - - 0 1",
     "The king on a8 has nowhere to step, and none of the 2 other units of the side to move has a legal move "
     "either.",
     [("a7", "pinned", "The unit is pinned against its own king by the unit on a1, so it may not leave that line."),
      ("h7", "blocked", "Occupancy leaves the unit no move at all.")]),
]


@pytest.mark.parametrize("fen,sentence,stuck", STALEMATES)
def test_stalemate_detail(fen, sentence, stuck):
    status = Game.from_fen(fen).draw_status()
    detail = status.automatic[0].stalemate
    assert detail.describe() == sentence
    assert [(sq, s.kind, s.describe()) for sq, s in detail.stuck_units] == stuck
    assert repr(detail) == "<StalemateDetail a8>"


def test_stalemate_escape_squares_and_pinned_unit():
    detail = Game.from_fen("k7/b1K4p/7P/8/8/8/8/R7 b - - 0 1").draw_status().automatic[0].stalemate
    assert detail.escape_squares == [("b7", squares("c7")), ("b8", squares("c7"))]
    pinned = detail.stuck_units[0][1]
    assert (pinned.pinner, pinned.ray, repr(pinned)) == ("a1", squares(*[f"a{r}" for r in range(2, 8)]), "<Stuck pinned>")
    lone = Game.from_fen("k7/8/1Q6/8/8/8/8/7K b - - 0 1").draw_status().automatic[0].stalemate
    assert lone.escape_squares == [("a7", squares("b6")), ("b7", squares("b6")), ("b8", squares("b6"))]


EXPLAIN_CLASSES = [explain.Castling, explain.EnPassant, explain.EpCapture, explain.EpObstacle, explain.Pin,
                   explain.Skewer, explain.Repetition, explain.NearMiss, explain.FiftyMove, explain.Reset,
                   explain.DrawStatus, explain.AutomaticDraw, explain.ClaimableDraw, explain.StalemateDetail,
                   explain.Stuck]


@pytest.mark.parametrize("cls", EXPLAIN_CLASSES, ids=lambda c: c.__name__)
def test_explanation_classes_have_no_constructor(cls):
    assert cls.__module__ == "varo.explain"
    with pytest.raises(TypeError):
        cls()


def test_explanation_classes_register_in_order_after_the_board_classes():
    names = [n for n in vars(varo._varo) if not n.startswith("__")]
    order = [c.__name__ for c in EXPLAIN_CLASSES]
    assert [n for n in names if n in order] == order
    assert names.index("Game") < names.index("Castling")


def test_records_are_fresh_objects_compared_by_identity():
    pos = Position.from_fen("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1")
    a, b = pos.pins("white")[0], pos.pins("white")[0]
    assert a is not b and a != b and a == a
    game = Game()
    plies = game.repetition_status().plies
    plies.append(99)
    assert game.repetition_status().plies == [0]


def random_games(variant, rng, games, plies):
    for _ in range(games):
        game = Game(variant=variant, seed=rng.randrange(960)) if variant is CHESS960 else Game()
        for _ in range(plies):
            moves = game.legal_moves()
            yield game, moves
            if not moves:
                break
            game.play(rng.choice(moves))


def castling_wing(move):
    return "short" if move.destination[0] > move.origin[0] else "long"


@pytest.mark.parametrize("variant", [CLASSIC, CHESS960], ids=["chess", "chess960"])
def test_explanations_agree_with_the_legal_moves_and_stockfish(engine, variant):
    rng = random.Random(13 if variant is CLASSIC else 960)
    engine.set_chess960(variant is CHESS960)
    checked = 0
    for game, moves in random_games(variant, rng, 60, 40):
        pos = game.position
        side = pos.side_to_move
        allowed = {w for w in ("short", "long") if pos.castling(side, w).allowed}
        assert allowed == {castling_wing(m) for m in moves if m.is_castling}, pos.fen
        # Stockfish writes a castling as the king's two-square step, or in Chess960 as
        # the king taking its rook.
        theirs = set()
        for text in engine.perft1(pos.fen):
            origin, dest = text[:2], text[2:4]
            if pos.piece_at(origin) in ("K", "k") and (
                    abs(ord(dest[0]) - ord(origin[0])) == 2 and variant is CLASSIC
                    or pos.piece_at(dest) == ("R" if side == "white" else "r")):
                theirs.add("short" if dest[0] > origin[0] else "long")
        assert allowed == theirs, pos.fen
        status = pos.en_passant_status()
        assert {c.origin for c in status.captures if c.legal} == {m.origin for m in moves if m.is_en_passant}
        assert all(c.forbidden_by is None for c in status.captures if c.legal)
        draws = game.draw_status()
        stalemate = not moves and not pos.in_check
        assert any(a.kind == "stalemate" for a in draws.automatic) == stalemate
        assert game.repetition_status().count == game.repetitions()
        assert sorted(c.kind for c in draws.claimable) == sorted(game.claims())
        checked += 1
    assert checked > 2000
