"""varo.openings: opening names from the embedded ECO catalogue."""

__all__: list[str] = []
