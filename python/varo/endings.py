"""varo.endings: endgame classification by material."""

__all__: list[str] = []
