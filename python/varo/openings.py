"""varo.openings: opening names from the embedded ECO catalogue, looked up by position."""

from varo._varo import Opening, openings_count, openings_lookup

__all__ = ["Opening", "openings_count", "openings_lookup"]
