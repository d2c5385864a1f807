"""varo.openings: opening names from the embedded ECO catalogue. Nothing here yet."""

__all__: list[str] = []
