"""Never answers `uci` (nor anything else)."""
import sys

for _ in sys.stdin:
    pass
