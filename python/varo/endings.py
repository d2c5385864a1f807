"""varo.endings: endgame classification by material. Nothing here yet."""

__all__: list[str] = []
