"""varo.uci: driving UCI chess engines as child processes."""

__all__: list[str] = []
