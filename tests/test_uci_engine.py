"""Engine processes driven through scripted engines that each misbehave in one way."""

import _thread
import os
import sys
import threading
import time
from pathlib import Path

import pytest

import varo
from varo.uci import Engine, EngineDied, EngineTimeout, Limits, ProtocolError

ENGINES = Path(__file__).parent / "engines"


def scripted(name, *args, timeout=10.0):
    return Engine(sys.executable, [str(ENGINES / f"{name}.py"), *args], timeout=timeout)


@pytest.fixture
def logged(tmp_path):
    """A sound scripted engine, handshaken, and a function giving the lines it has read."""
    log = tmp_path / "input.log"
    engine = scripted("logger", str(log))
    engine.handshake()

    def lines():
        engine.is_ready()  # everything sent before has been read and logged
        return log.read_text().splitlines()

    yield engine, lines
    engine.kill()


def castled_game(variant=None):
    game = varo.Game(variant=variant) if variant else varo.Game()
    for m in ("e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"):
        game.play(m)
    return game


# ---- Conversation ----

def test_handshake_collects_identity_and_options_in_declaration_order():
    with scripted("script") as engine:
        assert (engine.state, engine.name, repr(engine)) == ("started", None, "<Engine started>")
        engine.handshake()
        assert (engine.name, engine.author, engine.state) == ("Scripted", "varo tests", "idle")
        assert repr(engine) == "<Engine Scripted idle>"
        assert list(engine.options) == ["Hash", "Style", "Clear Hash", "Ponder", "UCI_Chess960", "BookFile"]
        assert engine.option("hASH").max == 33554432
        assert engine.option("Nope") is None
        assert engine.is_alive


def test_set_option_sends_the_declared_name_and_checks_the_domain(logged):
    engine, lines = logged
    engine.set_option("hash", 64)
    engine.set_option("Clear Hash")
    engine.set_option("style", "Risky")
    engine.set_option("BookFile", "")
    for name, value, message in [
        ("Hash", 0, 'option "Hash": 0 is outside [1, 33554432]'),
        ("Hash", True, 'option "Hash" is a spin option, which takes an integer'),
        ("Style", "Fast", 'option "Style": "Fast" is none of Solid, Normal, Risky'),
        ("Foo", 1, 'the engine offers no option "Foo"'),
        ("BookFile", "a\nquit", 'option "BookFile": "a\\nquit" holds a line break or NUL'),
    ]:
        with pytest.raises(ValueError) as e:
            engine.set_option(name, value)
        assert str(e.value) == message
    assert lines()[1:5] == ["setoption name Hash value 64", "setoption name Clear Hash",
                            "setoption name Style value Risky", "setoption name BookFile value <empty>"]


def test_no_injected_text_reaches_the_engine(logged):
    engine, lines = logged
    for bad in ("isready\nquit", "quit\r", "a\x00b"):
        with pytest.raises(ValueError):
            engine.send_line(bad)
    with pytest.raises(ValueError):
        engine.set_option("BookFile", "x\rquit")
    with pytest.raises(ValueError):
        Limits(search_moves=["e2e4\nquit"])
    engine.send_line("debug off")
    assert lines() == ["uci", "debug off", "isready"]


def test_positions_switch_chess960_mode_and_spell_castling_by_mode(logged):
    engine, lines = logged
    engine.set_position(castled_game())
    assert lines()[-2].endswith("f1c4 g8f6 e1g1")
    start = len(lines())
    game960 = varo.Game(variant=varo.CHESS960, seed=518)  # the standard array under Chess960 rules
    for m in ("e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1h1"):
        game960.play(m)
    engine.set_position(game960)
    sent = lines()[start:]
    assert sent[:2] == ["setoption name UCI_Chess960 value true", "isready"]
    assert sent[2].startswith("position ") and sent[2].endswith("f1c4 g8f6 e1h1")
    start = len(lines())
    engine.set_position(castled_game())
    assert lines()[start:start + 3] == ["setoption name UCI_Chess960 value false", "isready",
                                        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1"]


def test_chess960_game_is_refused_by_an_engine_without_the_option():
    with scripted("garbage") as engine:
        engine.handshake()
        with pytest.raises(ValueError, match='^the engine offers no option "UCI_Chess960"$'):
            engine.set_position(varo.Game(variant=varo.CHESS960))
        assert engine.state == "idle"


def test_play_and_search_answers(logged):
    engine, lines = logged
    answer = engine.play(varo.Game(), Limits(depth=1))
    assert str(answer.best) == "e2e4" and answer.ponder is None and repr(answer) == "<Answer e2e4>"
    assert lines()[-3:-1] == ["position startpos", "go depth 1"]
    search = engine.go(Limits(depth=1))
    reports = list(search)
    assert [r.cp for r in reports] == [12] and search.done and repr(search) == "<Search answered>"
    assert str(search.answer().best) == "e2e4"
    with pytest.raises(ProtocolError, match="^stop cannot be sent to a idle engine$"):
        search.stop()
    assert list(search) == []
    infos = engine.analyse(varo.Game(), Limits(depth=1))
    assert [str(i.pv[0]) for i in infos] == ["e2e4"]


WHITE_TO_MOVE = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
BLACK_TO_MOVE = "k7/8/8/8/8/8/4r3/7K b - - 0 1"  # where the scripted engine's e2e4 is legal too


@pytest.mark.parametrize("limits, fen", [
    (None, WHITE_TO_MOVE),
    (Limits(), WHITE_TO_MOVE),
    (Limits(infinite=True, depth=3), WHITE_TO_MOVE),
    (Limits(ponder=True, depth=1), WHITE_TO_MOVE),
    (Limits(ponder=True, white_time=5.0), WHITE_TO_MOVE),
    (Limits(moves_to_go=3), WHITE_TO_MOVE),
    (Limits(white_increment=1.0, black_increment=1.0), WHITE_TO_MOVE),
    (Limits(black_time=5.0, moves_to_go=3), WHITE_TO_MOVE),  # only the other side's clock
    (Limits(white_time=5.0), BLACK_TO_MOVE),
    (Limits(mate=3), WHITE_TO_MOVE),  # an engine may look for a mate that is not there forever
])
def test_searches_that_never_end_by_themselves_are_refused_before_anything_is_sent(logged, limits, fen):
    engine, lines = logged
    game = varo.Game.from_fen(fen)
    for call in (lambda: engine.play(game, limits), lambda: engine.analyse(game, limits, multipv=2)):
        with pytest.raises(ValueError, match="^this search never ends by itself: give it a depth, nodes, a movetime "
                                             "or the clock of the side to move, and neither infinite nor ponder$"):
            call()
    assert engine.state == "idle"
    assert lines() == ["uci", "isready"]


@pytest.mark.parametrize("limits, fen", [
    (Limits(depth=1), WHITE_TO_MOVE),
    (Limits(nodes=1), BLACK_TO_MOVE),
    (Limits(movetime=0.01), WHITE_TO_MOVE),
    (Limits(mate=2, depth=5), WHITE_TO_MOVE),
    (Limits(white_time=5.0), WHITE_TO_MOVE),
    (Limits(black_time=5.0, white_increment=1.0, moves_to_go=3), BLACK_TO_MOVE),
])
def test_searches_that_end_by_themselves_are_sent(logged, limits, fen):
    engine, lines = logged
    game = varo.Game.from_fen(fen)
    assert str(engine.play(game, limits).best) == "e2e4"
    assert [str(i.pv[0]) for i in engine.analyse(game, limits)] == ["e2e4"]
    assert lines()[-2] == repr(limits)[len("<Limits "):-1]


def test_out_of_turn_and_garbage_lines_are_skipped():
    with scripted("garbage") as engine:
        engine.handshake()
        assert engine.name == "Garbage" and list(engine.options) == ["Hash"]
        engine.is_ready()
        answer = engine.play(varo.Game(), Limits(depth=1))
        assert (str(answer.best), str(answer.ponder)) == ("d2d4", "d7d5")
        assert engine.name == "Garbage"


def test_an_illegal_bestmove_is_a_protocol_error():
    with scripted("illegal_answer") as engine:
        engine.handshake()
        with pytest.raises(ProtocolError, match='^bestmove "e2e5" is not a legal move in '):
            engine.play(varo.Game(), Limits(depth=1))


def test_next_line_and_send_line_bypass_the_session():
    with scripted("script") as engine:
        engine.send_line("uci")
        seen = []
        while (line := engine.next_line(5.0)) != "uciok":
            seen.append(line)
        assert seen[0] == "id name Scripted" and engine.state == "started"
        assert engine.next_line(0.05) is None


# ---- Failures ----

def test_an_engine_that_never_answers_times_out():
    with scripted("silent", timeout=0.3) as engine:
        with pytest.raises(EngineTimeout, match=r"^no uciok within 0\.300 s$"):
            engine.handshake()


@pytest.mark.parametrize("name, message", [
    ("dies_mid_search", "the engine exited with code 1"),
    ("killed", "the engine closed its output"),
])
def test_an_engine_dying_mid_search_delivers_its_reports_then_fails(name, message):
    engine = scripted(name)
    engine.handshake()
    engine.set_position(varo.Game())
    search = engine.go(Limits(depth=5))
    depths = []
    with pytest.raises(EngineDied) as e:
        for info in search:
            depths.append(info.depth)
    assert str(e.value) == message
    assert depths == ([1, 2] if name == "dies_mid_search" else [1])
    assert engine.state == "searching"
    with pytest.raises(EngineDied, match=f"^{message}$"):
        engine.is_ready()
    assert not engine.is_alive
    assert engine.quit() == (1 if name == "dies_mid_search" else None)


def wait_for(path, seconds=60):
    deadline = time.monotonic() + seconds
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.01)


def test_a_flood_of_reports_is_bounded_and_the_answer_kept(tmp_path):
    marker = tmp_path / "flooded"
    with scripted("flood", str(marker)) as engine:
        engine.handshake()
        assert str(engine.play(varo.Game(), Limits(depth=1)).best) == "e2e4"
        wait_for(marker)  # the engine marks the first flood after its bestmove is on its way
        marker.unlink()
        engine.send_line("go depth 1")
        engine.send_line("isready")
        wait_for(marker)  # the whole second flood is written before any of it is read
        lines = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = engine.next_line(10.0)
            lines.append(line)
            if line == "readyok":
                break
        assert lines[-2:] == ["bestmove e2e4", "readyok"]
        assert len(lines) < 10000  # most of the 100,000 unread reports were dropped


def test_megabytes_of_error_output_do_not_block_the_engine():
    with scripted("stderr_flood") as engine:
        engine.handshake()
        assert engine.name == "Scripted"


def test_quit_kills_an_engine_that_ignores_it():
    engine = scripted("ignores_quit")
    engine.handshake()
    engine.timeout = 0.3
    assert engine.quit() is None
    assert not engine.is_alive and engine.state == "quitting"


def test_an_engine_that_closes_its_output_but_runs_on_is_reported_dead():
    engine = scripted("closes_output")
    engine.send_line("uci")
    assert engine.next_line(10.0) == "id name Closer"
    engine.timeout = 0.3  # how long the running process is given before it is killed
    with pytest.raises(EngineDied, match="^the engine closed its output$"):
        engine.next_line(10.0)
    assert not engine.is_alive
    with pytest.raises(EngineDied):
        engine.send_line("isready")


def play_start(engine, timeout):
    return engine.play(varo.Game(), Limits(depth=1), timeout=timeout).best


def analyse_start(engine, timeout):
    return engine.analyse(varo.Game(), Limits(depth=1), timeout=timeout)[0].pv[0]


def read_search_of_start(engine, timeout):
    engine.set_position(varo.Game())
    search = engine.go(Limits(depth=1), timeout=timeout)
    assert all(info.depth for info in search)
    return search.answer().best


@pytest.mark.parametrize("run", [play_start, analyse_start, read_search_of_start])
def test_a_search_lasts_as_long_as_the_engine_keeps_reporting(run):
    # Ten reports 0.1 s apart, then the answer: a whole second, but never 0.4 s of silence.
    with scripted("slow_reporter", "10", "answers") as engine:
        engine.handshake()
        assert str(run(engine, 0.4)) == "e2e4"
        assert engine.state == "idle"


def test_a_search_times_out_once_the_engine_falls_silent():
    with scripted("slow_reporter", "3", "falls_silent") as engine:
        engine.handshake()
        engine.set_position(varo.Game())
        search = engine.go(Limits(depth=1), timeout=0.5)
        depths = []
        with pytest.raises(EngineTimeout, match="^no bestmove within the timeout$"):
            for info in search:
                depths.append(info.depth)
        assert depths == [1, 2, 3]
        search.stop()  # once stopped, the answer is owed within the engine's timeout
        assert str(search.answer().best) == "e2e4"
        engine.timeout = 5.0
        for run in (play_start, analyse_start):
            with pytest.raises(EngineTimeout, match=r"^no bestmove within 0\.500 s$"):
                run(engine, 0.5)
            # The dropped search was stopped and drained: the engine is idle again.
            assert engine.state == "idle" and engine.timeout == 5.0
        engine.is_ready()


def test_search_context_manager_stops_and_waits():
    with scripted("slow_reporter") as engine:
        engine.handshake()
        with engine.go(Limits(depth=1)) as search:
            assert next(search).depth == 1
            assert repr(search) == "<Search running>"
        assert search.done and str(search.answer().best) == "e2e4"
        assert engine.state == "idle"


# ---- Lifecycle ----

@pytest.mark.parametrize("command, cwd, error, named", [
    ("/no/such/engine", None, FileNotFoundError, "/no/such/engine"),
    (sys.executable, "missing", FileNotFoundError, "missing"),
    (sys.executable, "a_file", NotADirectoryError, "a_file"),
    ("/no/such/engine", "missing", FileNotFoundError, "missing"),  # the folder is entered first
])
def test_a_program_that_cannot_start_names_what_is_missing(tmp_path, command, cwd, error, named):
    (tmp_path / "a_file").touch()
    with pytest.raises(error) as e:
        Engine(command, cwd=tmp_path / cwd if cwd else None)
    assert e.value.filename == (str(tmp_path / named) if cwd else named)


def test_construction_errors():
    with pytest.raises(TypeError):
        Engine(sys.executable, "arg")
    with pytest.raises(ValueError, match="^timeout is a count of seconds, not -1$"):
        Engine(sys.executable, timeout=-1.0)


def test_a_closed_engine_refuses_every_call():
    engine = scripted("script")
    engine.handshake()
    engine.set_position(varo.Game())
    search = engine.go(Limits(depth=1))
    assert engine.quit() == 0
    assert (engine.state, engine.timeout, engine.name, engine.options) == ("quitting", 0.0, None, {})
    assert engine.option("Hash") is None and not engine.is_alive
    assert engine.quit() is None
    engine.timeout = 3.0
    assert engine.timeout == 0.0
    for call in (engine.is_ready, engine.handshake, lambda: engine.play(varo.Game(), Limits(depth=1)),
                 search.answer, search.stop, lambda: next(search)):
        with pytest.raises(EngineDied, match="^the engine has been closed$"):
            call()
    with pytest.raises(ValueError, match='^the engine offers no option "Hash"$'):
        engine.set_option("Hash", 1)
    engine.kill()


def test_kill_from_another_thread_ends_a_running_call():
    engine = scripted("slow_reporter", timeout=60.0)
    engine.handshake()
    caught = []

    def run():
        try:
            engine.play(varo.Game(), Limits(depth=1))
        except Exception as e:  # noqa: BLE001 - the test inspects it
            caught.append(e)

    worker = threading.Thread(target=run)
    worker.start()
    deadline = time.monotonic() + 30
    while engine.state != "searching" and time.monotonic() < deadline:
        time.sleep(0.01)
    # Reading properties does not wait behind the running search.
    assert repr(engine) == "<Engine Scripted searching>" and engine.name == "Scripted"
    engine.kill()
    worker.join(10)
    assert not worker.is_alive()
    assert isinstance(caught[0], EngineDied) and str(caught[0]) == "the engine has been closed"


def test_other_threads_run_while_a_call_waits():
    count = 0
    stop = threading.Event()

    def counter():
        nonlocal count
        while not stop.is_set():
            count += 1
            time.sleep(0.001)

    with scripted("silent") as engine:
        thread = threading.Thread(target=counter)
        thread.start()
        before = count
        assert engine.next_line(0.5) is None
        stop.set()
        thread.join()
        assert count > before
        engine.kill()


def test_ctrl_c_interrupts_a_waiting_call():
    with scripted("silent") as engine:
        timer = threading.Timer(0.2, _thread.interrupt_main)
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            engine.next_line(30.0)
        timer.join()
        assert engine.is_alive
        engine.kill()


def proc_counts():
    fds = len(os.listdir("/proc/self/fd"))
    threads = len(os.listdir("/proc/self/task"))
    children = sum(len(children_of_thread(t)) for t in os.listdir("/proc/self/task"))
    return fds, threads, children


def children_of_thread(tid):
    # A thread listed a moment ago may have ended since (a reaper finishing its work).
    try:
        return Path(f"/proc/self/task/{tid}/children").read_text().split()
    except FileNotFoundError:
        return []


def no_more_than(counts, expected):
    return all(now <= then for now, then in zip(counts, expected))


def settle(expected):
    """The counts once they are back to `expected` or below (a thread or child an earlier
    test left may end meanwhile), waiting up to 10 s."""
    deadline = time.monotonic() + 10
    while not no_more_than(proc_counts(), expected) and time.monotonic() < deadline:
        time.sleep(0.02)
    return proc_counts()


def test_a_thousand_start_and_kill_cycles_leave_nothing_behind():
    start = proc_counts()
    for i in range(1000):
        engine = Engine("/bin/cat")
        if i % 2:
            engine.kill()
        else:
            del engine
    assert no_more_than(settle(start), start), (settle(start), start)


def test_scripted_engines_leave_nothing_behind():
    start = proc_counts()
    for name in ("script", "dies_mid_search", "killed", "ignores_quit", "closes_output"):
        engine = scripted(name, timeout=0.3)
        try:
            engine.handshake()
            engine.play(varo.Game(), Limits(depth=1))
        except (EngineDied, EngineTimeout):
            pass
        engine.quit()
    assert no_more_than(settle(start), start), (settle(start), start)


# Forking with the engine's reader threads running is the point of this test.
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_an_engine_copied_into_a_forked_child_leaves_the_parents_process_alone():
    engine = scripted("script")
    engine.handshake()
    pid = os.fork()
    if pid == 0:
        try:
            engine.kill()
            del engine
        finally:
            os._exit(0)
    _, status = os.waitpid(pid, 0)
    assert status == 0
    assert engine.is_alive
    engine.is_ready()
    assert engine.quit() == 0


def test_writing_to_an_engine_that_stopped_reading_raises_engine_died():
    engine = scripted("closes_input")
    engine.handshake()
    engine.timeout = 0.3
    with pytest.raises(EngineDied, match="^the engine closed its output$"):
        for _ in range(1000):  # until the engine has closed its input
            engine.send_line("isready")
            time.sleep(0.01)
    assert not engine.is_alive


def test_an_overlong_line_is_cut_and_the_conversation_goes_on():
    with scripted("long_line") as engine:
        engine.send_line("uci")
        first = engine.next_line(10.0)
        assert first.startswith("info string xxx") and len(first) <= 1 << 20
        assert engine.next_line(10.0) == "id name Scripted"


def test_engine_calls_keep_reference_counts():
    game, limits, name = varo.Game(), Limits(depth=1), "Hash"
    with scripted("script") as engine:
        engine.handshake()
        refs = (sys.getrefcount(game), sys.getrefcount(limits), sys.getrefcount(name), sys.getrefcount(engine))
        for _ in range(300):
            engine.play(game, limits).best
            engine.analyse(game, limits)[0].pv
            engine.options, engine.option(name), engine.name, engine.state, repr(engine)
            with engine.go(limits) as search:
                list(search)
            try:
                engine.set_option(name, "x")
            except ValueError:
                pass
        del search
        assert (sys.getrefcount(game), sys.getrefcount(limits), sys.getrefcount(name),
                sys.getrefcount(engine)) == refs


def test_a_search_never_reads_a_later_searchs_lines():
    with scripted("script") as engine:
        engine.handshake()
        engine.set_position(varo.Game())
        first = engine.go(Limits(depth=1))
        engine.is_ready()  # takes the first search's answer on its way to readyok
        second = engine.go(Limits(depth=1))
        for call in (lambda: next(first), first.answer, first.stop):
            with pytest.raises(ProtocolError, match="^the engine has moved on to a later search$"):
                call()
        assert [info.cp for info in second] == [12] and str(second.answer().best) == "e2e4"


@pytest.mark.parametrize("disposition", ["SIG_IGN", "SIG_DFL"])
def test_a_write_to_a_closed_pipe_never_raises_sigpipe(disposition):
    # In a fresh interpreter whose SIGPIPE is ignored or left at its default (which would
    # end the process), a write to an engine that closed its input is EngineDied.
    import subprocess

    code = f"""
import signal, sys, time
signal.signal(signal.SIGPIPE, signal.{disposition})
from varo.uci import Engine, EngineDied
engine = Engine(sys.executable, [{str(ENGINES / "closes_input.py")!r}])
engine.handshake()
engine.timeout = 0.3
try:
    for _ in range(1000):
        engine.send_line("isready")
        time.sleep(0.01)
except EngineDied as e:
    print("died:", e)
"""
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "died: the engine closed its output\n"


def test_the_child_inherits_only_its_three_pipes_and_no_blocked_signals(tmp_path, logged):
    import signal

    log = tmp_path / "other.log"
    spare = os.open(log, os.O_CREAT | os.O_WRONLY)
    os.dup2(spare, 100, inheritable=True)
    old = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM})
    try:
        with scripted("inherited") as engine:
            engine.send_line("uci")
            fds = engine.next_line(10.0).split()[2:]
            blocked = engine.next_line(10.0).split()[2]
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)
        os.close(100)
        os.close(spare)
    # 0, 1 and 2, and the one the listing itself opened; nothing the test process holds.
    assert "100" not in fds and fds[:3] == ["0", "1", "2"] and len(fds) <= 4
    assert int(blocked, 16) == 0


def test_a_search_interrupted_by_ctrl_c_is_stopped_and_settled_by_the_next_call():
    with scripted("slow_reporter", timeout=30.0) as engine:
        engine.handshake()
        timer = threading.Timer(0.3, _thread.interrupt_main)
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            engine.play(varo.Game(), Limits(depth=1))
        timer.join()
        assert engine.state == "searching"
        engine.set_position(varo.Game())  # takes the stopped search's answer first
        assert engine.state == "idle"
