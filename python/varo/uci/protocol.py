"""varo.uci.protocol: UCI command and message texts and conversation rules. Nothing here yet."""

__all__: list[str] = []
