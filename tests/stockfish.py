"""A Stockfish child process used as an oracle for legal moves and positions."""

import subprocess


class Stockfish:
    def __init__(self, path: str):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.send("uci")
        self.read_until("uciok")
        self.chess960 = False

    def send(self, line: str) -> None:
        self.proc.stdin.write(line + "\n")

    def read_until(self, prefix: str) -> list[str]:
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("stockfish stopped")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def set_chess960(self, on: bool) -> None:
        if on != self.chess960:
            self.send(f"setoption name UCI_Chess960 value {'true' if on else 'false'}")
            self.chess960 = on

    def divide(self, fen: str, depth: int) -> dict[str, int]:
        """Each legal move in UCI text with its perft count, as `go perft` lists them."""
        self.send(f"position fen {fen}")
        self.send(f"go perft {depth}")
        lines = self.read_until("Nodes searched")
        pairs = (line.split(": ") for line in lines if ": " in line and not line.startswith(("Nodes", "info")))
        return {move: int(count) for move, count in pairs}

    def perft1(self, fen: str) -> set[str]:
        """The legal moves in UCI text, as `go perft 1` lists them."""
        return set(self.divide(fen, 1))

    def fen_after(self, fen: str, move: str) -> str:
        return self.after(fen, move)[0]

    def after(self, fen: str, move: str) -> tuple[str, list[str]]:
        """The FEN after `move`, and the squares of the units giving check there, as `d` shows them."""
        self.send(f"position fen {fen} moves {move}")
        self.send("d")
        lines = self.read_until("Checkers")
        after = next(line[len("Fen: "):] for line in lines if line.startswith("Fen: "))
        return after, lines[-1][len("Checkers:"):].split()

    def mate_in(self, fen: str, depth: int) -> int | None:
        """The mate the search to `depth` finds, in moves (negative when the side to move is
        mated), or None when its last score is not a mate."""
        self.send(f"position fen {fen}")
        self.send(f"go depth {depth}")
        lines = self.read_until("bestmove")
        scores = [line.split(" score ")[1].split() for line in lines if " score " in line]
        if not scores or scores[-1][0] != "mate":
            return None
        return int(scores[-1][1])

    def close(self) -> None:
        self.send("quit")
        self.proc.wait(timeout=10)
        self.proc.stdin.close()
        self.proc.stdout.close()
