"""varo.explain: rules situations explained in plain English."""

__all__: list[str] = []
