"""Games: playing, taking back, repetitions, claims, outcomes, copying and pickling."""

import copy
import inspect
import pickle

import pytest

import varo
from varo import CHESS960, CLASSIC, Game, Move, Position

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
SHUFFLE = ["g1f3", "g8f6", "f3g1", "f6g8"]
CASTLING = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"
F1_KING = "r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1"


def test_new_game():
    g = Game()
    assert (g.ply, g.moves, g.claims(), g.outcome(), g.repetitions()) == (0, [], [], None, 1)
    assert g.positions == [Position.from_fen(START)] and g.position == g.start_position
    assert g.castling_output == "king_to_rook" and g.variant == CLASSIC
    assert repr(g) == f"<Game chess ply 0 {START}>"
    assert str(inspect.signature(Game)) == "(*, variant=None, seed=0)"
    assert Game(variant=CHESS960, seed=518).start_position == CLASSIC.start_position()
    assert Game(variant=CHESS960, seed=3).variant == CHESS960
    with pytest.raises(OverflowError):
        Game(seed=-1)
    with pytest.raises(TypeError):
        Game(variant="chess")
    with pytest.raises(TypeError):
        hash(Game())


def test_knight_shuffle_repetitions():
    g = Game()
    seen = []
    for ply in range(16):
        g.play(SHUFFLE[ply % 4])
        seen.append((g.repetitions(), g.claims(), g.outcome()))
    assert seen[7] == (3, ["threefold_repetition"], None)
    assert seen[6][1] == [] and seen[11][0] == 4
    assert seen[15] == (5, ["threefold_repetition"], "fivefold_repetition")
    g.undo()
    assert (g.repetitions(), g.outcome()) == (4, None)


def test_play_and_undo():
    g = Game()
    g.play("e2e4")
    g.play(Move.from_uci("e7e5"))
    assert g.moves[0].kind == "quiet" and g.ply == 2
    assert g.undo().uci() == "e7e5"
    assert g.undo().uci() == "e2e4"
    assert g.undo() is None
    assert g.position == Position.from_fen(START) and g.ply == 0


def test_undo_restores_everything():
    g = Game.from_fen("4k3/8/8/8/8/8/4P3/4K2R w K - 99 60")
    before = (g.position, g.claims(), g.repetitions(), g.ply)
    g.play("h1h2")
    assert g.claims() == ["fifty_moves"]
    g.undo()
    assert (g.position, g.claims(), g.repetitions(), g.ply) == before


def test_illegal_and_bad_moves_leave_the_game_unchanged():
    g = Game()
    with pytest.raises(varo.IllegalMove, match=f"e2e5 is not legal in {START}"):
        g.play(Move.from_uci("e2e5"))
    with pytest.raises(varo.MoveParseError, match=f'malformed move text: "e2" in {START}'):
        g.play("e2")
    with pytest.raises(varo.MoveParseError, match="no such legal move"):
        g.play_san("e5")
    with pytest.raises(TypeError, match="mv"):
        g.play(1)
    assert g.ply == 0


@pytest.mark.parametrize("mv", ["e1g1", "e1h1", Move.from_uci("e1h1"), Move("e1", "h1", kind="castling")])
def test_castling_forms(mv):
    g = Game.from_fen(CASTLING)
    g.play(mv)
    stored = g.moves[0]
    assert stored.kind == "castling" and g.position.piece_at("g1") == "K"
    g.undo()
    assert g.move_to_san(stored) == "O-O"
    assert g.move_to_uci(stored) == "e1h1"
    g.castling_output = "king_two_squares"
    assert g.move_to_uci(stored) == "e1g1"


def test_castling_by_king_two_squares_move_object_is_illegal():
    g = Game.from_fen(CASTLING)
    with pytest.raises(varo.IllegalMove):
        g.play(Move.from_uci("e1g1"))


def test_castling_output():
    g = Game(variant=CHESS960, seed=518)
    g.castling_output = varo.KING_TWO_SQUARES
    for m in ["g1f3", "g8f6", "e2e3", "e7e6", "f1e2", "f8e7"]:
        g.play(m)
    castle = next(m for m in g.legal_moves() if m.kind == "castling")
    assert g.move_to_uci(castle) == "e1h1"
    with pytest.raises(varo.ParseError, match='not a castling output style: "e1g1"'):
        g.castling_output = "e1g1"
    with pytest.raises(TypeError, match="style"):
        g.castling_output = 1
    with pytest.raises(TypeError):
        del g.castling_output
    assert g.castling_output == "king_two_squares"


def test_fifty_and_seventy_five_moves():
    g = Game.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 100 80")
    assert g.claims() == ["fifty_moves"]
    g.play("e2e3")
    assert g.claims() == []
    assert Game.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 150 80").outcome() == "seventy_five_moves"
    g = Game.from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 150 80")
    for _ in range(4):
        for m in ["e1d1", "e8d8", "d1e1", "d8e8"]:
            g.play(m)
    assert g.outcome() == "fivefold_repetition"


@pytest.mark.parametrize("fen,move,outcome", [
    ("7k/8/5K2/8/8/8/8/6Q1 w - - 120 90", "g1g7", "checkmate"),
    ("7k/8/6K1/8/8/8/8/5Q2 w - - 120 80", "f1f7", "stalemate"),
])
def test_nothing_to_claim_once_the_game_has_ended(fen, move, outcome):
    g = Game.from_fen(fen)
    assert g.claims() == ["fifty_moves"]
    g.play(move)
    assert g.outcome() == outcome and g.claims() == []


def test_en_passant_file_without_a_capture_does_not_split_repetitions():
    g = Game()
    for m in ["e2e4", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8", "f3g1"]:
        g.play(m)
    # The position after 1. e4 (en-passant file e, no capture possible) has occurred 3 times.
    assert g.repetitions() == 3 and g.claims() == ["threefold_repetition"]


def test_chess960_positions_under_classic_rules():
    with pytest.raises(varo.FenError, match=f'not a legal position: "{F1_KING}"'):
        Game.from_fen(F1_KING)
    with pytest.raises(varo.PositionError) as info:
        Game.from_position(Position.from_fen(F1_KING))
    assert str(info.value) == f"castling rights this variant cannot have: {F1_KING}"
    assert Game.from_fen(F1_KING, variant=CHESS960).ply == 0
    assert Game.from_position(Position.from_fen(F1_KING), variant=CHESS960).ply == 0
    with pytest.raises(TypeError, match="position"):
        Game.from_position(F1_KING)


def test_results_are_copies():
    g = Game()
    moves, positions = g.moves, g.positions
    g.play("e2e4")
    assert moves == [] and len(positions) == 1 and g.moves is not g.moves


def test_copies_are_independent():
    g = Game()
    g.play("e2e4")
    for other in (g.copy(), copy.copy(g), copy.deepcopy(g)):
        other.play("e7e5")
        assert g.ply == 1 and other.ply == 2


def played(game_moves, **kwargs):
    g = Game(**kwargs) if "fen" not in kwargs else Game.from_fen(kwargs.pop("fen"), **kwargs)
    for m in game_moves:
        g.play(m)
    return g


@pytest.mark.parametrize("game", [
    played([]),
    played(["e2e4", "e7e5", "g1f3"]),
    played(SHUFFLE * 3),
    played(["d2d4", "d7d5"], variant=CHESS960, seed=100),
    played(["g1f3", "b8c6"], fen=START[:-4]),
], ids=["new", "opening", "threefold", "chess960", "four-field"])
def test_pickle_round_trips(game):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(game, protocol))
        assert again.__getstate__() == game.__getstate__()
        assert again.positions == game.positions
        assert (again.claims(), again.outcome(), again.variant) == (game.claims(), game.outcome(), game.variant)


def test_getstate():
    g = played(["e2e4"])
    assert g.__getstate__() == ("chess", START, ["e2e4"], "king_to_rook")
    assert played([], fen=START[:-4]).__getstate__()[1] == START[:-4]


def test_pickle_stores_flagless_castling_as_castling():
    g = Game.from_fen(CASTLING)
    g.play(Move.from_uci("e1h1"))
    again = pickle.loads(pickle.dumps(g))
    assert again.moves[0].kind == "castling"


@pytest.mark.parametrize("state,error", [
    (("chess", "bad fen", [], "king_to_rook"), varo.FenError),
    (("chess", F1_KING, [], "king_to_rook"), varo.FenError),
    (("Chess", START, [], "king_to_rook"), varo.ParseError),
    (("chess", START, [], "e1g1"), varo.ParseError),
    (("chess", START, ["e2e4", "e2e4"], "king_to_rook"), varo.MoveParseError),
    (("chess", START, "e2e4", "king_to_rook"), TypeError),
    (("chess", START, b"e2e4", "king_to_rook"), TypeError),
    (("chess", START, [1], "king_to_rook"), TypeError),
    (("chess", START, []), TypeError),
    (["chess", START, [], "king_to_rook"], TypeError),
    ((1, START, [], "king_to_rook"), TypeError),
])
def test_setstate_failures_leave_the_game_unchanged(state, error):
    g = played(["d2d4", "d7d5"])
    before = g.__getstate__()
    with pytest.raises(error):
        g.__setstate__(state)
    assert g.__getstate__() == before and g.ply == 2


def test_setstate_move_error_names_the_position_it_was_read_in():
    g = Game()
    with pytest.raises(varo.MoveParseError) as info:
        g.__setstate__(("chess", START, ["e2e4", "e2e4"], "king_to_rook"))
    assert str(info.value).endswith("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1")


def test_reentrant_mutation_is_refused():
    g = Game()

    class Sneaky:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i == 0:
                g.play("e2e4")
                return "e2e4"
            raise IndexError

    g.__setstate__(("chess", START, Sneaky(), "king_to_rook"))
    assert g.moves == [Move.from_uci("e2e4")]


def test_san_and_uci_helpers():
    g = Game()
    g.play_san("e4")
    g.play_san("e5")
    g.play_san("Nf3")
    assert [m.uci() for m in g.moves] == ["e2e4", "e7e5", "g1f3"]
    assert g.move_to_san(Move.from_uci("b8c6")) == "Nc6"
    with pytest.raises(varo.IllegalMove):
        g.move_to_san(Move.from_uci("b8b6"))
    with pytest.raises(TypeError, match="mv"):
        g.move_to_uci("b8c6")
