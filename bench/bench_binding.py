"""Cost of the binding layer: varo calls next to comparable built-in operations.

Run: .venv/bin/python bench/bench_binding.py [--quick]
Each line gives ns per call for varo and for the built-in, and their ratio.
"""

import sys
import timeit

import varo

# --quick: a tenth of the calls, for a first look.
NUMBER = 100_000 if "--quick" in sys.argv[1:] else 1_000_000

a, b = varo.SquareSet(["e4", "d4"]), varo.SquareSet(["e4", "e5"])
fa, fb = frozenset(["e4", "d4"]), frozenset(["e4", "e5"])
pair = varo.ByColour(1, 2)
pair_dict = {"white": 1, "black": 2}

CASES = [
    ("method, one argument", lambda: a.is_subset(b), lambda: fa.issubset(fb)),
    ("method, keyword argument", lambda: pair.of(colour="w"), lambda: pair_dict.get("white", None)),
    ("method, text argument", lambda: pair.of("w"), lambda: pair_dict.get("white")),
    ("operator &", lambda: a & b, lambda: fa & fb),
    ("len()", lambda: len(a), lambda: len(fa)),
    ("membership", lambda: "e4" in a, lambda: "e4" in fa),
    ("hash()", lambda: hash(a), lambda: hash(1 << 40)),
    ("equality", lambda: a == b, lambda: fa == fb),
    ("constructor", lambda: varo.SquareSet(["e4", "d5"]), lambda: frozenset(["e4", "d5"])),
    ("property", lambda: a.bits, lambda: (1).real),
]


def per_call(fn) -> float:
    return min(timeit.repeat(fn, number=NUMBER, repeat=5)) / NUMBER * 1e9


def main() -> None:
    empty = per_call(lambda: None)
    print(f"{'operation':28} {'varo ns':>9} {'builtin ns':>11} {'ratio':>6}  (lambda overhead {empty:.1f} ns removed)")
    for name, ours, builtin in CASES:
        t_ours = per_call(ours) - empty
        t_builtin = per_call(builtin) - empty
        print(f"{name:28} {t_ours:9.1f} {t_builtin:11.1f} {t_ours / t_builtin:6.2f}")


if __name__ == "__main__":
    main()
