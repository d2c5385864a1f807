"""Repetitions, the fifty-move count and draw status explained: exact sentences from real
games, and the claims they report against the game's own."""

import pytest

from varo import Game, Move

SHUFFLE = ["g1f3", "g8f6", "f3g1", "f6g8"]
ROOK = "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"
CLAIM_RULE = "; three occurrences let the player to move claim a draw, and five draw the game with no claim."


def played(moves, fen=None):
    game = Game.from_fen(fen) if fen else Game()
    for m in moves:
        game.play(m)
    return game


# (game, repetition sentence, plies, near misses as (ply, differences))
REPETITIONS = [
    (lambda: Game(), "This position has stood 1 time, at ply 0" + CLAIM_RULE, [0], []),
    (lambda: played(SHUFFLE), "This position has stood 2 times, at plies 0 and 4" + CLAIM_RULE, [0, 4], []),
    (lambda: played(SHUFFLE * 2), "This position has stood 3 times, at plies 0, 4 and 8" + CLAIM_RULE, [0, 4, 8], []),
    # The rook's triangle brings the placement back with Black to move.
    (lambda: played(["a1a2", "e8d8", "a2a3", "d8e8", "a3a1"], ROOK.replace(" Q ", " - ")),
     "This position has stood 1 time, at ply 5" + CLAIM_RULE + " 1 earlier ply of the same placement does not count.",
     [5], [(0, ["side_to_move"])]),
    (lambda: played(["a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a3", "d8e8", "a3a1"], ROOK),
     "This position has stood 1 time, at ply 9" + CLAIM_RULE + " 2 earlier plies of the same placement do not count.",
     [9], [(0, ["castling_rights", "side_to_move"]), (4, ["side_to_move"])]),
    # The double step leaves an en-passant square no pawn can use: still a repetition.
    (lambda: played(["e2e4", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8", "f3g1"]),
     "This position has stood 3 times, at plies 1, 5 and 9" + CLAIM_RULE, [1, 5, 9], []),
]


@pytest.mark.parametrize("make,sentence,plies,misses", REPETITIONS)
def test_repetition_sentences(make, sentence, plies, misses):
    game = make()
    r = game.repetition_status()
    assert r.describe() == sentence
    assert (r.count, r.plies) == (len(plies), plies)
    assert [(m.ply, m.differs) for m in r.near_misses] == misses
    assert r.count == game.repetitions()


NEAR_MISSES = [
    (played(["a1a2", "e8d8", "a2a1", "d8e8"], ROOK),
     "The placement at ply 0 is not a repetition of this position: the castlings still available differ."),
    (played(["a1a2", "e8d8", "a2a3", "d8e8", "a3a1"], ROOK),
     "The placement at ply 0 is not a repetition of this position: the castlings still available differ and "
     "the side to move differs."),
    # d5 can be taken en passant at ply 1 only; the same placement later offers nothing.
    (played(["d7d5", "e1e2", "e8e7", "e2e1", "e7e8"], "4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1"),
     "The placement at ply 1 is not a repetition of this position: the en-passant capture on offer differs."),

]


@pytest.mark.parametrize("game,sentence", NEAR_MISSES)
def test_near_miss_sentences(game, sentence):
    miss = game.repetition_status().near_misses[0]
    assert miss.describe() == sentence
    assert repr(miss) == f"<NearMiss ply {miss.ply}>"


def test_near_miss_with_all_three_differences():
    # Ply 1 (White to move, exd6 on offer, castling kept) against ply 6 (Black to move, nothing).
    game = played(["d7d5", "a1a2", "e8d8", "a2a3", "d8e8", "a3a1"], "4k3/3p4/8/4P3/8/8/8/R3K3 b Q - 0 1")
    r = game.repetition_status()
    assert [(m.ply, m.differs) for m in r.near_misses] == [(1, ["castling_rights", "en_passant", "side_to_move"])]
    assert r.near_misses[0].describe() == (
        "The placement at ply 1 is not a repetition of this position: the castlings still available differ, the "
        "en-passant capture on offer differs and the side to move differs.")


# (game, clock, sentence)
FIFTY = [
    (lambda: Game(), 0,
     "The halfmove clock stands at 0: 100 plies until the player to move may claim a draw, 150 plies until the "
     "game is drawn with no claim."),
    (lambda: Game.from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 99 80"), 99,
     "The halfmove clock stands at 99: 1 ply until the player to move may claim a draw, 51 plies until the game "
     "is drawn with no claim."),
    (lambda: Game.from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 149 80"), 149,
     "The halfmove clock stands at 149: 0 plies until the player to move may claim a draw, 1 ply until the game "
     "is drawn with no claim."),
    (lambda: played(["e2e4"]), 0,
     "The halfmove clock stands at 0: 100 plies until the player to move may claim a draw, 150 plies until the "
     "game is drawn with no claim. The move at ply 1 advanced a pawn, which set the clock to 0."),
    # A capture given as UCI text, with no flags: the boards tell it took a unit.
    (lambda: played(["e2e4", "d7d5", "e4d5", "g8f6"]), 1,
     "The halfmove clock stands at 1: 99 plies until the player to move may claim a draw, 149 plies until the "
     "game is drawn with no claim. The move at ply 3 took a unit, which set the clock to 0."),
]


@pytest.mark.parametrize("make,clock,sentence", FIFTY)
def test_fifty_move_sentences(make, clock, sentence):
    f = make().fifty_move_status()
    assert (f.clock, f.describe(), repr(f)) == (clock, sentence, f"<FiftyMove clock {clock}>")


def test_capture_given_as_a_flagless_move_resets_the_count():
    game = Game()
    for text in ["e2e4", "d7d5"]:
        game.play(text)
    game.play(Move("e4", "d5"))
    reset = game.fifty_move_status().last_reset
    assert (reset.ply, reset.kind, repr(reset)) == (3, "capture", "<Reset ply 3 capture>")


@pytest.mark.parametrize("clock,to_claim,to_automatic", [(0, 100, 150), (99, 1, 51), (100, 0, 50), (150, 0, 0), (200, 0, 0)])
def test_fifty_move_countdown(clock, to_claim, to_automatic):
    f = Game.from_fen(f"4k3/8/8/8/8/8/8/R3K3 w - - {clock} 120").fifty_move_status()
    assert (f.plies_to_claim, f.plies_to_automatic, f.last_reset) == (to_claim, to_automatic, None)


# (game, automatic kinds, claimable kinds, status sentence, automatic sentences, claim sentences)
STALEMATE = "The side to move is not in check and has no legal move, which is stalemate: a draw."
DEAD = "Neither side has material that could ever deliver mate, so the game is drawn."
FIVEFOLD = "The position has stood five times, which draws the game with no claim."
SEVENTY_FIVE = "Seventy-five moves have passed with no capture and no pawn move, which draws the game with no claim."
THREEFOLD = "The position has stood three times, so the player to move may claim a draw."
FIFTY_MOVES = "Fifty moves have passed with no capture and no pawn move, so the player to move may claim a draw."

DRAWS = [
    (lambda: Game(), [], [], "No draw condition holds in this position."),
    (lambda: Game.from_fen("k7/8/1Q6/8/8/8/8/7K b - - 0 1"), [("stalemate", STALEMATE)], [],
     "The game is drawn already."),
    (lambda: Game.from_fen("k7/8/1K6/8/8/8/7B/8 b - - 0 1"),
     [("stalemate", STALEMATE), ("insufficient_material", DEAD)], [], "The game is drawn already."),
    (lambda: played(SHUFFLE * 2), [], [("threefold_repetition", THREEFOLD)], "The player to move may claim a draw."),
    (lambda: Game.from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 100 80"), [], [("fifty_moves", FIFTY_MOVES)],
     "The player to move may claim a draw."),
    (lambda: played(SHUFFLE * 4), [("fivefold_repetition", FIVEFOLD)], [("threefold_repetition", THREEFOLD)],
     "The game is drawn already, and the player to move could claim a draw as well."),
    (lambda: Game.from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 150 100"), [("seventy_five_moves", SEVENTY_FIVE)],
     [("fifty_moves", FIFTY_MOVES)], "The game is drawn already, and the player to move could claim a draw as well."),
    # Checkmate: the game is won, with nothing drawn and nothing to claim, whatever the clock.
    (lambda: Game.from_fen("7k/6Q1/6K1/8/8/8/8/8 b - - 150 100"), [], [], "No draw condition holds in this position."),
]


@pytest.mark.parametrize("make,automatic,claimable,sentence", DRAWS)
def test_draw_status(make, automatic, claimable, sentence):
    game = make()
    s = game.draw_status()
    assert [(a.kind, a.describe()) for a in s.automatic] == automatic
    assert [(c.kind, c.describe()) for c in s.claimable] == claimable
    assert s.describe() == sentence
    assert repr(s) == f"<DrawStatus automatic {len(automatic)} claimable {len(claimable)}>"
    assert sorted(c.kind for c in s.claimable) == sorted(game.claims())


@pytest.mark.parametrize("fen,material", [
    ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", "k_v_k"),
    ("4k3/8/8/8/8/8/8/4KN2 w - - 0 1", "kn_v_k"),
    ("4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "kb_v_k"),
    ("4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", "kb_v_kb_same_colour"),   # c1 and f8, both dark
    ("4k1b1/8/8/8/8/8/8/2B1K3 w - - 0 1", None),                  # c1 dark, g8 light
    ("4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", None),
    ("4k3/8/8/8/8/8/8/3NKB2 w - - 0 1", None),
])
def test_insufficient_material(fen, material):
    found = [a for a in Game.from_fen(fen).draw_status().automatic if a.kind == "insufficient_material"]
    assert [a.material for a in found] == ([material] if material else [])
    if found:
        assert (found[0].stalemate, found[0].repetition, found[0].fifty_move) == (None, None, None)
        assert repr(found[0]) == "<AutomaticDraw insufficient_material>"


def test_detail_fields_belong_to_their_kind():
    s = played(SHUFFLE * 4).draw_status()
    assert s.automatic[0].repetition.count == 5 and s.automatic[0].fifty_move is None
    assert s.claimable[0].repetition.plies == [0, 4, 8, 12, 16] and s.claimable[0].fifty_move is None
    assert repr(s.claimable[0]) == "<ClaimableDraw threefold_repetition>"
    f = Game.from_fen("4k3/8/8/8/8/8/8/R3K3 w - - 150 100").draw_status()
    assert f.automatic[0].fifty_move.clock == 150 and f.claimable[0].fifty_move.plies_to_claim == 0


def test_claims_after_a_move():
    game = played(SHUFFLE + SHUFFLE[:3])
    assert game.draw_status().claimable == []
    claims = game.claims_after(Move("f6", "g8"))
    assert [c.kind for c in claims] == ["threefold_repetition"]
    assert claims[0].repetition.plies == [0, 4, 8]
    assert game.ply == 7 and game.draw_status().claimable == []
    assert game.claims_after(Move("e2", "e5")) == []
