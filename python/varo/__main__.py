"""The `varo` command line (also `python -m varo`): everyday jobs without a script.

    varo demo                                 a short tour of the library on real data
    varo perft FEN DEPTH [--chess960]         count the legal move tree in C++, with speed
    varo count FILE...                        games and bad games per PGN file, and MB/s
    varo check FILE                           every bad game with its line, column and message
    varo book build PGN... -o BOOK            a Polyglot book from the main lines of PGN files
    varo book show BOOK [FEN]                 a position's book moves with weights and SAN
    varo opening FEN|MOVES                    the opening's ECO code and name
    varo explain FEN                          the rules situations of a position in English
    varo ending FEN                           the ending's class, verdict and technique
    varo facts FEN                            the position's facts as JSON
    varo svg FEN -o FILE                      the board as an SVG document

Errors are one line on standard error: exit status 2 for bad usage, 1 for bad input.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time
from collections.abc import Callable, Iterator
from pathlib import Path
from typing import Any, NoReturn, TextIO

import varo
import varo._streams
import varo.pgn
import varo.polyglot

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


class UserError(Exception):
    """Bad input named in one line; the command exits with status 1."""


class Parser(argparse.ArgumentParser):
    """argparse with usage errors in one line."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def perft_program() -> Path:
    """The stand-alone C++ perft counter installed with the package."""
    return Path(__file__).parent / "bin" / "varo_perft"


# ---- Progress on a terminal ----

class Progress:
    """A one-line progress bar on `stream` (standard error): bytes done of the total and
    games per second. It draws nothing unless the stream is a terminal."""

    WIDTH = 24
    INTERVAL = 0.1

    def __init__(self, total_bytes: int, stream: TextIO | None = None):
        self.stream = sys.stderr if stream is None else stream
        self.enabled = self.stream.isatty()
        self.total = max(total_bytes, 1)
        self.started = time.monotonic()
        self.drawn_at: float | None = None
        self.showing = False

    def update(self, done_bytes: int, games: int, *, force: bool = False) -> None:
        if not self.enabled:
            return
        now = time.monotonic()
        if not force and self.drawn_at is not None and now - self.drawn_at < self.INTERVAL:
            return
        self.drawn_at = now
        done = min(done_bytes, self.total)
        filled = self.WIDTH * done // self.total
        rate = games / max(now - self.started, 1e-6)
        self.stream.write(f"\r[{'#' * filled}{'.' * (self.WIDTH - filled)}] {done / 1e6:.1f}/{self.total / 1e6:.1f} MB"
                          f"  {games} games  {rate:,.0f} games/s\033[K")
        self.stream.flush()
        self.showing = True

    def close(self) -> None:
        """Clears the bar's line."""
        if self.showing:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self.showing = False


def descriptor_of(path: str, before: set[str]) -> int | None:
    """The file descriptor, opened since `before` was listed, that reads the file at
    `path`: its offset tells how far a reader has read. None when there is none, or no
    /proc to look in."""
    try:
        wanted = os.stat(path)
        for name in sorted(set(os.listdir("/proc/self/fd")) - before, key=int):
            info = os.fstat(int(name))
            if (info.st_dev, info.st_ino) == (wanted.st_dev, wanted.st_ino):
                return int(name)
    except OSError:
        pass
    return None


def open_descriptors() -> set[str]:
    """The descriptors open now. The listing's own descriptor, closed once it is made, is
    left out: the next file opened takes its number."""
    try:
        names = os.listdir("/proc/self/fd")
    except OSError:
        return set()
    still_open = set()
    for name in names:
        try:
            os.fstat(int(name))
            still_open.add(name)
        except OSError:
            pass
    return still_open


def read_games(path: str, *, skip_errors: bool) -> Iterator[tuple[object, int]]:
    """The games of a PGN file as (PgnGame or PgnError, bytes of the file read so far)
    pairs. A plain file's reader counts the bytes itself. A compressed file's reader
    counts decompressed bytes, so there the offset of the descriptor reading the file
    tells how far it has gone, where /proc shows it (0 elsewhere)."""
    compressed = path.lower().endswith(varo._streams.SUFFIXES)
    before = open_descriptors() if compressed else set()
    reader = varo.pgn.pgn_read(path, skip_errors=skip_errors)
    fd = descriptor_of(path, before) if compressed else None

    def offset() -> int:
        if not compressed:
            return reader.bytes_read
        return os.lseek(fd, 0, os.SEEK_CUR) if fd is not None else 0

    while True:
        try:
            game = next(reader)
        except StopIteration:
            return
        except varo.pgn.PgnError as error:
            yield error, offset()
            continue
        yield game, offset()


def file_size(path: str) -> int:
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


# ---- Positions from the command line ----

def position_arg(fen: str) -> varo.Position:
    return varo.Position.from_fen(fen)


def game_from_moves(words: list[str]) -> varo.Game:
    """A game from the start through moves in SAN or UCI, with any move numbers left out."""
    game = varo.Game()
    for word in words:
        text = word.rstrip(".")
        if not text or text.isdigit():
            continue
        if "." in text:  # "1.e4"
            text = text.rsplit(".", 1)[1]
        try:
            game.play_san(text)
        except varo.Error as san_error:
            try:
                game.play(text)
            except varo.Error:
                raise UserError(f"move {game.ply // 2 + 1}: {san_error}") from None
    return game


# ---- Commands ----

def command_demo(args: argparse.Namespace) -> int:
    from varo import demo

    demo.run()
    return 0


def command_perft(args: argparse.Namespace) -> int:
    command = [str(perft_program()), args.fen, str(args.depth)]
    if args.chess960:
        command.append("--chess960")
    sys.stdout.flush()
    os.execv(command[0], command)
    return 1  # not reached


def command_count(args: argparse.Namespace) -> int:
    total_games = total_errors = total_bytes = 0
    total_seconds = 0.0
    progress = Progress(sum(file_size(f) for f in args.files))
    try:
        for path in args.files:
            games = errors = 0
            started = time.monotonic()
            for item, done in read_games(path, skip_errors=False):
                if isinstance(item, varo.pgn.PgnError):
                    errors += 1
                else:
                    games += 1
                progress.update(total_bytes + done, total_games + games)
            seconds = time.monotonic() - started
            size = file_size(path)
            progress.update(total_bytes + size, total_games + games, force=True)
            progress.close()
            print(f"{path}: {games} games, {errors} errors, {speed(size, seconds)}")
            total_games, total_errors = total_games + games, total_errors + errors
            total_bytes, total_seconds = total_bytes + size, total_seconds + seconds
    finally:
        progress.close()
    if len(args.files) > 1:
        print(f"total: {total_games} games, {total_errors} errors, {speed(total_bytes, total_seconds)}")
    return 0


def speed(size: int, seconds: float) -> str:
    return f"{size / 1e6 / max(seconds, 1e-9):.1f} MB/s"


def error_text(error: varo.pgn.PgnError) -> str:
    """The message of a PGN error without its "line L, column C: " prefix."""
    text = str(error)
    prefix = f"line {getattr(error, 'line', 0)}, column {getattr(error, 'column', 0)}: "
    return text[len(prefix):] if text.startswith(prefix) else text


def command_check(args: argparse.Namespace) -> int:
    games = bad = 0
    progress = Progress(file_size(args.file))
    try:
        for item, done in read_games(args.file, skip_errors=False):
            if isinstance(item, varo.pgn.PgnError):
                bad += 1
                progress.close()
                line, column = getattr(item, "line", 0), getattr(item, "column", 0)
                print(f"{args.file}:{line}:{column}: {error_text(item)}", flush=True)
            else:
                games += 1
            progress.update(done, games + bad)
        progress.update(file_size(args.file), games + bad, force=True)
    finally:
        progress.close()
    print(f"{args.file}: {games} good games, {bad} bad")
    return 1 if bad else 0


def command_book_build(args: argparse.Namespace) -> int:
    builder = varo.polyglot.PolyglotBuilder(max_ply=args.max_ply, min_count=args.min_count)
    progress = Progress(sum(file_size(f) for f in args.pgn))
    counted = done_before = 0
    try:
        for path in args.pgn:
            if progress.enabled:
                # Game by game, so the bar can follow; the same count as add_pgn.
                for item, done in read_games(path, skip_errors=True):
                    try:
                        builder.add_game(item.game())  # type: ignore[attr-defined]
                        counted += 1
                    except ValueError:
                        pass
                    progress.update(done_before + done, counted)
            else:
                counted += builder.add_pgn(path)
            done_before += file_size(path)
        progress.update(done_before, counted, force=True)
    finally:
        progress.close()
    builder.write(args.output)
    entries = file_size(args.output) // varo.polyglot.POLYGLOT_ENTRY_SIZE
    print(f"{args.output}: {entries} entries from {counted} games")
    return 0


def command_book_show(args: argparse.Namespace) -> int:
    book = varo.polyglot.PolyglotBook(args.book)
    position = position_arg(args.fen)
    entries = sorted(book.entries(position), key=lambda e: -e.weight)
    if not entries:
        print("no book moves for this position")
        return 0
    total = sum(e.weight for e in entries)
    for entry in entries:
        share = 100 * entry.weight / total if total else 0.0
        print(f"{position.san(entry.move):8} {entry.move.uci():6} weight {entry.weight:5}  {share:5.1f}%")
    return 0


def command_opening(args: argparse.Namespace) -> int:
    from varo.openings import openings_lookup

    text = " ".join(args.moves)
    if "/" in text:
        opening = openings_lookup(position_arg(text))
    else:
        opening = game_from_moves(text.split()).opening()
    print(opening if opening is not None else "no named opening")
    return 0


def command_explain(args: argparse.Namespace) -> int:
    position = position_arg(args.fen)
    lines = []
    for colour in ("white", "black"):
        for wing in ("short", "long"):
            lines.append(position.castling(colour, wing).describe())
    lines.append(position.en_passant_status().describe())
    for colour in ("white", "black"):
        lines += [pin.describe() for pin in position.pins(colour)]
        lines += [skewer.describe() for skewer in position.skewers(colour)]
    status = varo.Game.from_position(position).draw_status()
    lines.append(status.describe())
    lines += [draw.describe() for draw in status.automatic]
    lines += [draw.describe() for draw in status.claimable]
    print("\n".join(lines))
    return 0


def command_ending(args: argparse.Namespace) -> int:
    ending = position_arg(args.fen).ending()
    verdict = ending.verdict
    winner = getattr(verdict, "winner", None)
    print(ending.describe())
    print(f"class: {ending.class_}")
    print(f"verdict: {verdict}" + (f" for {winner}" if winner else ""))
    print(f"technique: {ending.technique}: {ending.technique.describe()}")
    return 0


def command_facts(args: argparse.Namespace) -> int:
    position = position_arg(args.fen)
    print(json.dumps(position.facts().to_dict()))
    return 0


def command_svg(args: argparse.Namespace) -> int:
    from varo import svg

    arrows = []
    for text in args.arrow:
        if len(text) != 4:
            raise UserError(f"an arrow is two squares such as e2e4, not {text!r}")
        arrows.append((text[:2], text[2:]))
    document = svg.board(position_arg(args.fen), orientation=args.orientation, last_move=args.last_move,
                         arrows=arrows, coordinates=not args.no_coordinates, size=args.size)
    if args.output == "-":
        sys.stdout.write(document)
    else:
        Path(args.output).write_text(document, encoding="utf-8")
    return 0


def positive(text: str) -> int:
    value = int(text)
    if value < 0:
        raise ValueError(text)
    return value


positive.__name__ = "non-negative integer"


def build_parser(prog: str) -> Parser:
    parser = Parser(prog=prog, description="varo's command line: everyday chess jobs.")
    parser.add_argument("--version", action="version", version=f"varo {varo.__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def command(name: str, run: Callable[[argparse.Namespace], int], help: str, parent: Any = commands) -> Parser:
        sub: Parser = parent.add_parser(name, help=help, description=help[0].upper() + help[1:] + ".")
        sub.set_defaults(run=run)
        return sub

    command("demo", command_demo, "show what the library does, on real data")
    perft = command("perft", command_perft, "count the legal move tree of a position in C++")
    perft.add_argument("fen")
    perft.add_argument("depth", type=int)
    perft.add_argument("--chess960", action="store_true", help="Chess960 rules")

    count = command("count", command_count, "count the games and bad games of PGN files, with the speed")
    count.add_argument("files", nargs="+", metavar="FILE")
    check = command("check", command_check,
                    "list every bad game of a PGN file with its line, column and message; exit status 1 when any")
    check.add_argument("file", metavar="FILE")

    book = commands.add_parser("book", help="build or read Polyglot opening books",
                               description="Build or read Polyglot opening books.")
    book_commands = book.add_subparsers(dest="book_command", required=True, metavar="COMMAND")
    build = command("build", command_book_build, "build a book from the main lines of PGN files", book_commands)
    build.add_argument("pgn", nargs="+", metavar="PGN")
    build.add_argument("-o", "--output", required=True, metavar="BOOK", help="the book file to write")
    build.add_argument("--max-ply", type=positive, default=None, metavar="N", help="count the first N plies only")
    build.add_argument("--min-count", type=positive, default=1, metavar="N",
                       help="keep moves played at least N times (default 1)")
    show = command("show", command_book_show, "show a position's book moves with weights and SAN", book_commands)
    show.add_argument("book", metavar="BOOK")
    show.add_argument("fen", nargs="?", default=START_FEN, metavar="FEN", help="the position (default: the start)")

    opening = command("opening", command_opening, "name the opening of a position or of moves from the start")
    opening.add_argument("moves", nargs="+", metavar="FEN|MOVES", help='a FEN, or moves such as "e4 e5 Nf3"')
    explain = command("explain", command_explain, "explain castling, en passant, pins, skewers and draws")
    explain.add_argument("fen", metavar="FEN")
    ending = command("ending", command_ending, "classify the ending, with theory's verdict and the technique")
    ending.add_argument("fen", metavar="FEN")
    facts = command("facts", command_facts, "print the position's facts as JSON")
    facts.add_argument("fen", metavar="FEN")
    svg = command("svg", command_svg, "draw the board as an SVG document")
    svg.add_argument("fen", metavar="FEN")
    svg.add_argument("-o", "--output", required=True, metavar="FILE", help='the file to write ("-" for stdout)')
    svg.add_argument("--orientation", choices=["white", "black"], default="white", help="the side at the bottom")
    svg.add_argument("--last-move", metavar="UCI", help="mark this move's squares")
    svg.add_argument("--arrow", action="append", default=[], metavar="SQUARES", help="an arrow such as e2e4 (repeatable)")
    svg.add_argument("--size", type=int, default=360, help="width and height in pixels (default 360)")
    svg.add_argument("--no-coordinates", action="store_true", help="leave out the file letters and rank digits")
    return parser


def main(argv: list[str] | None = None) -> int:
    prog = "python -m varo" if Path(sys.argv[0]).name == "__main__.py" else "varo"
    args = build_parser(prog).parse_args(argv)
    try:
        status: int = args.run(args)
        return status
    except KeyboardInterrupt:
        print(f"{prog}: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader of our output has gone (`varo count ... | head`): nothing more to say.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (UserError, varo.Error, ValueError, OSError) as error:
        print(f"{prog}: error: {one_line(error)}", file=sys.stderr)
        return 1


def one_line(error: BaseException) -> str:
    text = str(error) if not isinstance(error, OSError) or not error.filename else \
        f"{error.strerror}: {os.fsdecode(error.filename)}"
    return " ".join(text.split())


if __name__ == "__main__":
    sys.exit(main())
