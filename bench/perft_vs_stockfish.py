#!/usr/bin/env python3
"""Perft speed of varo's C++ core against Stockfish's `go perft`, same positions, same run.

    python bench/perft_vs_stockfish.py [--varo PATH] [--stockfish PATH] [--quick]

PATH defaults: the varo_perft program installed with the package (else one found under
build/), and /usr/games/stockfish.
Both sides run single-threaded; varo's time is measured inside its process, Stockfish's
from sending `go perft` to reading "Nodes searched". Node counts must agree.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time

# (name, FEN, depth) -- well-known perft positions, deep enough to run for a while.
POSITIONS = [
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6),
    ("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5),
    ("endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6),
    ("promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5),
    ("talkchess", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5),
    ("middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/2N2N2/PPP1QPPP/R4RK1 w - - 0 10", 5),
]


def find_varo(explicit):
    if explicit:
        return explicit
    try:
        from varo.__main__ import perft_program
    except ImportError:
        pass
    else:
        if perft_program().exists():
            return str(perft_program())
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    hits = sorted(glob.glob(os.path.join(root, "build", "**", "varo_perft"), recursive=True))
    hits += sorted(glob.glob(os.path.join(root, "build", "**", "varo-perft"), recursive=True))
    if not hits:
        sys.exit("varo perft binary not found under build/; pass --varo PATH")
    return hits[0]


def run_varo(binary, fen, depth):
    out = subprocess.run([binary, fen, str(depth)], capture_output=True, text=True, check=True).stdout
    m = re.search(r"nodes (\d+) time ([\d.]+) s", out)
    return int(m.group(1)), float(m.group(2))


class Stockfish:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        self.send("setoption name Threads value 1")
        self.send("isready")
        self.wait("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("stockfish exited")
            if line.startswith(prefix):
                return line

    def perft(self, fen, depth):
        self.send("position fen " + fen)
        self.send("isready")
        self.wait("readyok")
        t0 = time.perf_counter()
        self.send("go perft %d" % depth)
        line = self.wait("Nodes searched")
        return int(line.split(":")[1]), time.perf_counter() - t0

    def close(self):
        self.send("quit")
        self.p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--varo")
    ap.add_argument("--stockfish", default=shutil.which("stockfish") or "/usr/games/stockfish")
    ap.add_argument("--quick", action="store_true", help="one ply shallower everywhere")
    args = ap.parse_args()
    varo = find_varo(args.varo)
    sf = Stockfish(args.stockfish)
    print("%-11s %5s %12s %9s %9s %8s %8s %7s" % ("position", "depth", "nodes", "varo s", "sf s", "varo Mnps", "sf Mnps", "speedup"))
    tv = ts = 0.0
    nodes_total = 0
    ok = True
    for name, fen, depth in POSITIONS:
        if args.quick:
            depth -= 1
        vn, vt = run_varo(varo, fen, depth)
        sn, st = sf.perft(fen, depth)
        # varo prints its time to the millisecond: a shallow quick run can show zero.
        vt = max(vt, 1e-4)
        if vn != sn:
            ok = False
        tv += vt
        ts += st
        nodes_total += vn
        print("%-11s %5d %12d %9.3f %9.3f %9.0f %8.0f %6.1fx%s" % (
            name, depth, vn, vt, st, vn / vt / 1e6, sn / st / 1e6, st / vt, "" if vn == sn else "  COUNT MISMATCH"))
    sf.close()
    print("%-11s %5s %12d %9.3f %9.3f %9.0f %8.0f %6.1fx" % (
        "total", "", nodes_total, tv, ts, nodes_total / tv / 1e6, nodes_total / ts / 1e6, ts / tv))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
