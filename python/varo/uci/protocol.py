"""varo.uci.protocol: UCI command and message texts and conversation rules."""

__all__: list[str] = []
