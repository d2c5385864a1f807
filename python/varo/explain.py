"""varo.explain: rules situations explained in plain English. Nothing here yet."""

__all__: list[str] = []
