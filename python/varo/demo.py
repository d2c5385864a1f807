"""A short tour of the library, printed by `python -m varo demo`."""

import time

import varo
from varo import CHESS960, CLASSIC, Game, Move, Position

# The first game of the 1901 Havana match, Capablanca (White) against Corzo, as published.
CORZO_1901 = (
    "e4 e5 Nf3 Nc6 d4 exd4 Nxd4 Nf6 Nc3 Bb4 Nxc6 bxc6 Qd3 O-O Bd2 Bxc3 Bxc3 Nxe4 Qxe4 Re8 "
    "Be5 f6 O-O-O fxe5 Bd3 Qg5+ Kb1 Qh6 c4 Bb7 Qf5 d5 g4 Bc8 Qh5 Qxh5 gxh5 Bg4 Rc1 e4 Bf1 d4 "
    "h6 g6 Rg1 Bh5 Kc2 Rf8 Rg2 Rf5 Re1 Raf8 Rxe4 Bf3 Kd3 Bxe4+ Kxe4 Rf4+"
).split()


def section(title: str) -> None:
    print()
    print(f"== {title} ==")


def board_values() -> None:
    section("Board values")
    light = varo.SquareSet(["e4", "d5", "c6"])
    print("squares:", light, "on files", light.files)
    pair = varo.ByColour(white=39, black=38)
    print("material:", pair, "- black has", pair["b"])


def positions() -> None:
    section("Positions and moves")
    pos = Position.from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
    print(pos.summary(), end="")
    moves = pos.legal_moves()
    print(f"{len(moves)} legal moves, e.g.", ", ".join(pos.san(m) for m in moves[-6:]))
    castle = pos.parse_san("O-O")
    print(f"O-O is {castle.uci()} (king takes rook) or {pos.uci(castle, castling='king_two_squares')}")
    try:
        pos.play("e1e3")
    except varo.MoveParseError as e:
        print("bad input is named precisely:", e)
    start = CHESS960.start_position(0)
    print("Chess960 start #0:", start.fen, "polyglot key", hex(start.polyglot_key))


def game() -> None:
    section("A real game: Capablanca - Corzo, Havana 1901 (0-1)")
    g = Game()
    for san in CORZO_1901:
        g.play_san(san)
    print(f"{g.ply} plies replayed from SAN; final position {g.position.fen}")
    print("last moves:", " ".join(m.uci() for m in g.moves[-4:]))
    shuffle = Game()
    for _ in range(2):
        for uci in ["g1f3", "g8f6", "f3g1", "f6g8"]:
            shuffle.play(uci)
    print(f"knight shuffle: repetitions {shuffle.repetitions()}, claims {shuffle.claims()}")
    board_picture(g)


def board_picture(g: Game) -> None:
    import tempfile
    from pathlib import Path

    from varo import svg

    path = Path(tempfile.gettempdir()) / "varo-demo-corzo.svg"
    last = g.moves[-1]
    path.write_text(svg.board(g.position, last_move=last, arrows=[(last.origin, last.destination)]))
    print(f"the final board as SVG, last move marked: {path} ({path.stat().st_size} bytes); "
          "a Game in a notebook draws itself the same way")


def pgn() -> None:
    section("PGN: Capablanca's games, as published")
    from pathlib import Path

    from varo.pgn import PgnGame, pgn_count, pgn_read, pgn_read_string

    path = Path(__file__).parent / "data" / "capablanca.pgn"
    t0 = time.perf_counter()
    count = pgn_count(path)
    print(f"{count} games, every move checked, in {(time.perf_counter() - t0) * 1000:.1f} ms")
    wins = sum(1 for g in pgn_read(path)
               if ("Capablanca" in g.headers.get("White", "") and g.result == "1-0")
               or ("Capablanca" in g.headers.get("Black", "") and g.result == "0-1"))
    print(f"Capablanca wins {wins} of them")
    print(f"read again on every core, in file order: {sum(1 for _ in pgn_read(path, threads=None))} games")
    longest = max(pgn_read(path), key=lambda g: len(g.mainline()))
    h = longest.headers
    print(f"longest: {h['White']} - {h['Black']}, {h['Event']} {h['Date'][:4]}, "
          f"{len(longest.mainline())} plies, {longest.result}")
    print("its final position:", longest.game().position.fen)
    annotated = next(iter(pgn_read_string("1. e4 e5 2. Nf3 {develops} (2. f4 exf4 $1) 2... Nc6 *")))
    print("a variation survives the round trip:", annotated.to_string().strip())
    try:
        next(pgn_read_string("1. e4 e5 2. Ke3 *"))
    except ValueError as e:
        print("a bad move is reported by line and column:", e)


def books() -> None:
    section("Opening books")
    import tempfile
    from pathlib import Path

    from varo.polyglot import PolyglotBook, PolyglotBuilder

    games = Path(__file__).parent / "data" / "capablanca.pgn"
    builder = PolyglotBuilder(max_ply=20)
    t0 = time.perf_counter()
    counted = builder.add_pgn(games)
    print(f"built from Capablanca's {counted} games in {(time.perf_counter() - t0) * 1000:.1f} ms: {builder!r}")
    real = Path("/usr/share/games/gnuchess/book.bin")
    with tempfile.TemporaryDirectory() as tmp:
        path = real if real.exists() else Path(tmp) / "capablanca.bin"
        if not real.exists():
            builder.write(path)
        book = PolyglotBook(path)
        print(f"{path.name}: {len(book)} entries, memory-mapped")
        pos = CLASSIC.start_position()
        top = sorted(book.entries(pos), key=lambda e: -e.weight)[:4]
        print("start position:", ", ".join(f"{pos.san(e.move)} {e.weight}" for e in top))
        line = []
        for ply in range(8):
            entry = book.pick(pos, seed=2026 + ply)
            if entry is None:
                break
            line.append(pos.san(entry.move))
            pos = pos.play(entry.move)
        print("a line drawn by weight (seeds 2026...):", " ".join(line))
def openings() -> None:
    section("Opening names, found by position")
    from collections import Counter
    from pathlib import Path

    from varo.openings import openings_count, openings_lookup
    from varo.pgn import pgn_read

    t0 = time.perf_counter()
    count = openings_count()
    print(f"{count} named positions, indexed in {(time.perf_counter() - t0) * 1000:.1f} ms")
    g = Game()
    for san in CORZO_1901:
        g.play_san(san)
    named_plies = [ply for ply, pos in enumerate(g.positions) if openings_lookup(pos)]
    print(f"Capablanca - Corzo: {g.opening()}, out of the catalogue after ply {named_plies[-1]}")
    pos = Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
    for san in ["c4", "e6", "g3", "Nf6", "d4"]:
        pos = pos.play(pos.parse_san(san))
    print("1. c4 e6 2. g3 Nf6 3. d4 transposes to:", openings_lookup(pos))
    path = Path(__file__).parent / "data" / "capablanca.pgn"
    families = Counter(o.name.split(":")[0] for o in (pg.game().opening() for pg in pgn_read(path)) if o)
    print("Capablanca's most played openings:",
          ", ".join(f"{name} ({n})" for name, n in families.most_common(3)))


def endings() -> None:
    section("Endgames, classified by material")
    from collections import Counter
    from pathlib import Path

    from varo.endings import endings_classify
    from varo.pgn import pgn_read

    lucena = Position.from_fen("1K1k4/1P6/8/8/8/8/r7/5R2 w - - 0 1").ending()
    print(lucena.signature.describe())
    print(f"{lucena.describe()} {lucena.verdict.describe()}")
    print(f"technique {lucena.technique}: {lucena.technique.describe()}")
    race = endings_classify(Position.from_fen("K7/8/8/8/8/8/4P3/3k4 w - - 0 1"))
    pawn = race.evidence.pawn
    assert pawn is not None
    print(f"{pawn.describe()} Verdict: {race.verdict} for {race.verdict.winner}")
    taken = endings_classify(Position.from_fen("K7/8/8/8/8/8/4P3/3k4 b - - 0 1"))
    print(f"the same with Black to move, who takes the pawn: {taken.verdict}")
    path = Path(__file__).parent / "data" / "capablanca.pgn"
    finals = Counter(str(pg.game().ending().class_) for pg in pgn_read(path))
    print("Capablanca's games end in:", ", ".join(f"{name} ({n})" for name, n in finals.most_common(5)))


def facts() -> None:
    section("Position facts: one record, one JSON form")
    g = Game()
    for san in CORZO_1901[:20]:
        g.play_san(san)
    f = g.facts()
    print(f.summary(), end="")
    print(f"{len(varo.facts_catalogue())} groups, {sum(len(x['fields']) for x in varo.facts_catalogue())} facts;",
          "king safety:", f.king.square, "ring attackers", f.king.ring_attackers)
    plain = f.to_dict()
    print("as plain data:", {k: plain["material"][k] for k in ("value", "phase_points")})
    moves = g.annotated_moves()
    checks = [a.move.uci() for a in moves if a.facts.gives_check]
    print(f"{len(moves)} annotated moves, checks: {', '.join(checks) or 'none'}")
    from pathlib import Path

    games = Path(__file__).parent / "data" / "capablanca.pgn"
    extractor = varo.FactsExtractor(["material.value", "king.ring_attackers"], perspective="side_to_move")
    start = time.perf_counter()
    rows = sum(len(batch["ply"]) for batch in extractor.iter_pgn(games, every=4, min_ply=10))
    print(f"as arrays for learning: {rows} positions of capablanca.pgn (every 4th ply from the 10th)",
          f"in {time.perf_counter() - start:.2f} s")


def perft() -> None:
    section("Move generation speed")
    from varo.__main__ import perft_program
    import subprocess

    fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    out = subprocess.run([str(perft_program()), fen, "4"], capture_output=True, text=True).stdout.strip()
    print("perft 4 of the position above (C++):", out)
    pos = Position.from_fen(fen)
    t0 = time.perf_counter()
    for _ in range(10000):
        pos.legal_moves()
    print(f"legal_moves() from Python: {(time.perf_counter() - t0) / 10000 * 1e6:.2f} us per call")


def engine() -> None:
    section("A UCI engine: Stockfish on the Capablanca - Corzo final position")
    import shutil

    from varo.uci import Engine, Limits

    path = shutil.which("stockfish") or shutil.which("stockfish", path="/usr/games")
    if path is None:
        print("stockfish is not installed; skipped")
        return
    g = Game()
    for san in CORZO_1901:
        g.play_san(san)
    with Engine(path) as sf:
        sf.handshake()
        print(f"{sf.name}: {len(sf.options)} options, state {sf.state}")
        for info in sf.analyse(g, Limits(depth=12), multipv=3):
            score = f"cp {info.cp}" if info.cp is not None else f"mate {info.mate}"
            print(f"  line {info.multipv}: {score:>9}  {' '.join(str(m) for m in info.pv[:6])}")
        best = sf.play(g, Limits(depth=12)).best
        print(f"it plays {g.position.san(best)} ({best})" if best else "it has no move")
def explanations() -> None:
    section("Rules explained in plain English (varo.explain)")
    start = Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
    print(start.castling("white", "short").describe())
    # Chess960: the rook on b1 is all that shields c1 from the rook on a1.
    print(Position.from_fen("4k3/8/8/8/8/8/8/rR1K4 w B - 0 1").castling("white", "long").describe())
    pinned = Position.from_fen("k3r3/8/8/3pP3/4K3/8/8/8 w - d6 0 1").en_passant_status()
    print(pinned.describe(), *(c.forbidden_by.describe() for c in pinned.captures if c.forbidden_by))
    print(Position.from_fen("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1").pins("white")[0].describe())
    print(Position.from_fen("3rk3/8/8/8/3Q4/8/3R4/4K3 w - - 0 1").skewers("white")[0].describe())
    for draw in Game.from_fen("k7/b1K4p/7P/8/8/8/8/R7 b - - 0 1").draw_status().automatic:
        print(draw.describe(), draw.stalemate.describe() if draw.stalemate else "")
    shuffle = Game()
    for uci in ["g1f3", "g8f6", "f3g1", "f6g8"] * 2:
        shuffle.play(uci)
    print(shuffle.repetition_status().describe())
    print(shuffle.draw_status().describe(), shuffle.fifty_move_status().describe())


def run() -> None:
    print(f"varo {varo.__version__}")
    board_values()
    positions()
    game()
    explanations()
    pgn()
    books()
    openings()
    endings()
    facts()
    engine()
    perft()
