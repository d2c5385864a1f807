"""varo.uci: driving UCI chess engines as child processes. Nothing here yet."""

__all__: list[str] = []
