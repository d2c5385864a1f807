"""Real engines through the Engine class: Debian's Stockfish and Toga II."""

import pytest
from conftest import require_program

import varo
from varo.uci import Engine, Limits, ProtocolError
from varo.uci.protocol import Command

pytestmark = pytest.mark.heavy


@pytest.fixture
def stockfish():
    with Engine(require_program("stockfish"), timeout=30.0) as engine:
        engine.handshake()
        engine.set_option("Threads", 1)
        engine.set_option("Hash", 16)
        yield engine
    assert engine.state == "quitting" and not engine.is_alive


@pytest.fixture
def toga():
    with Engine(require_program("toga2"), timeout=30.0) as engine:
        engine.handshake()
        engine.set_option("OwnBook", False)
        yield engine


def test_stockfish_handshake_and_options(stockfish):
    assert stockfish.name.startswith("Stockfish") and stockfish.author
    options = stockfish.options
    for name in ("Hash", "MultiPV", "UCI_Chess960", "UCI_ShowWDL", "Ponder", "Clear Hash"):
        assert name in options
    assert options["MultiPV"].type == "spin" and options["MultiPV"].min == 1
    assert options["Clear Hash"].type == "button"
    stockfish.set_option("Clear Hash")
    with pytest.raises(ValueError, match=r'^option "MultiPV": 0 is outside \[1, '):
        stockfish.set_option("MultiPV", 0)
    stockfish.new_game()
    stockfish.is_ready()


@pytest.mark.parametrize("variant, seed", [(None, 0), (varo.CHESS960, 0), (varo.CHESS960, 959)])
def test_stockfish_plays_a_short_game_of_legal_moves(stockfish, variant, seed):
    game = varo.Game(variant=variant, seed=seed) if variant else varo.Game()
    for _ in range(8):
        answer = stockfish.play(game, Limits(depth=4))
        assert answer.best in game.legal_moves()
        game.play(answer.best)
    assert stockfish.state == "idle"


@pytest.mark.parametrize("variant, castle", [(None, "e1g1"), (varo.CHESS960, "e1h1")])
def test_stockfish_castling_travels_in_each_modes_spelling(stockfish, variant, castle):
    game = varo.Game.from_fen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", variant=variant)
    answer = stockfish.play(game, Limits(depth=3, search_moves=[castle]))
    assert answer.best.is_castling and str(answer.best) == "e1h1"


def board_fen(engine):
    """The FEN of the position the engine has set, as its `d` command shows it."""
    engine.send_line("d")
    while not (line := engine.next_line()).startswith("Checkers"):
        if line.startswith("Fen: "):
            fen = line[len("Fen: "):]
    return fen


@pytest.mark.parametrize("variant, fen, moves", [
    (None, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", ["O-O", "O-O-O", "a3"]),
    (None, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", ["O-O-O", "O-O"]),
    (None, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     ["e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O", "Nf6", "d3", "O-O", "h3"]),
    (varo.CHESS960, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", ["O-O", "O-O-O"]),
    (varo.CHESS960, "rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAga - 0 1", ["O-O", "O-O-O", "h3"]),
    (varo.CHESS960, "1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1", ["O-O-O", "O-O"]),
])
def test_stockfish_reads_castled_games_to_their_last_move(stockfish, variant, fen, moves):
    # Stockfish stops reading a move list at the first move it cannot read, without a
    # word, and searches the position before it: the board it shows must be the game's.
    game = varo.Game.from_fen(fen, variant=variant)
    for san in moves:
        game.play_san(san)
    stockfish.set_position(game)  # also puts the engine into the game's variant
    assert board_fen(stockfish) == game.position.fen
    stockfish.send_line(Command.position(game).to_line())
    assert board_fen(stockfish) == game.position.fen


def test_stockfish_analyse_ranks_three_variations(stockfish):
    infos = stockfish.analyse(varo.Game(), Limits(depth=8), multipv=3)
    assert [i.multipv for i in infos] == [1, 2, 3]
    assert all(i.pv and (i.cp is not None or i.mate is not None) for i in infos)
    assert len({str(i.pv[0]) for i in infos}) == 3
    assert infos[0].cp >= infos[2].cp
    assert stockfish.option("multipv").default == 1


def test_stockfish_reports_win_draw_loss(stockfish):
    stockfish.set_option("UCI_ShowWDL", True)
    infos = stockfish.analyse(varo.Game(), Limits(depth=6))
    assert sum(infos[0].wdl) == 1000


def test_stockfish_search_read_report_by_report_and_stopped(stockfish):
    game = varo.Game()
    game.play("e2e4")
    stockfish.set_position(game)
    with stockfish.go(Limits(depth=8)) as search:
        depths = [info.depth for info in search if info.depth is not None]
    assert depths and depths == sorted(depths)
    assert search.answer().best in game.legal_moves()
    search = stockfish.go(Limits(infinite=True))
    assert next(search) is not None
    search.stop()
    answer = search.answer()
    assert answer.best in game.legal_moves() and stockfish.state == "idle"
    with pytest.raises(ProtocolError):
        search.stop()


def test_stockfish_ponders_and_hears_ponderhit(stockfish):
    stockfish.set_option("Ponder", True)
    game = varo.Game()
    answer = stockfish.play(game, Limits(depth=6))
    assert answer.ponder is not None
    game.play(answer.best)
    game.play(answer.ponder)
    stockfish.set_position(game)
    search = stockfish.go(Limits(ponder=True, white_time=5.0, black_time=5.0))
    assert stockfish.state == "pondering"
    search.ponderhit()
    assert stockfish.state == "searching"
    assert search.answer().best in game.legal_moves()


def test_stockfish_has_no_move_when_mated(stockfish):
    game = varo.Game()
    for m in ("f2f3", "e7e5", "g2g4", "d8h4"):
        game.play(m)
    answer = stockfish.play(game, Limits(depth=3))
    assert answer.best is None and answer.ponder is None and repr(answer) == "<Answer (none)>"


def test_toga_plays_and_analyses(toga):
    assert toga.name.startswith("Toga II")
    game = varo.Game()
    for _ in range(4):
        answer = toga.play(game, Limits(depth=3))
        assert answer.best in game.legal_moves()
        game.play(answer.best)
    infos = toga.analyse(game, Limits(depth=5), multipv=3)
    assert [i.multipv for i in infos] == [1, 2, 3]
    with toga.go(Limits(depth=4)) as search:
        assert all(info.pv == [] or info.pv[0] in game.legal_moves() for info in search)
    assert toga.quit() == 0
