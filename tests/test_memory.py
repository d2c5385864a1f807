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
