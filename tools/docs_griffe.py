"""A griffe extension for the reference pages: the compiled module's signatures come from
its type stubs (`_varo.pyi`), which carry the annotations, and its docstrings from the
module itself, where the binding layer registers them. Griffe reads the stubs; this
extension copies each docstring of the imported module onto the object the stubs
describe, so nothing is written twice.

mkdocs.yml names it under the python handler's `extensions`.
"""

from __future__ import annotations

import importlib
from typing import Any

import griffe


class CompiledDocstrings(griffe.Extension):
    MODULE = "varo._varo"

    def on_package(self, *, pkg: griffe.Module, **_: Any) -> None:
        if pkg.path != self.MODULE.split(".")[0]:
            return
        runtime = importlib.import_module(self.MODULE)
        static = pkg[self.MODULE.split(".", 1)[1]]
        for name, member in static.members.items():
            self._copy(member, getattr(runtime, name, None))

    def _copy(self, obj: griffe.Object | griffe.Alias, live: object) -> None:
        if live is None or obj.is_alias:
            return
        doc = getattr(live, "__doc__", None)
        if not obj.docstring and isinstance(doc, str) and doc.strip() and not _inherited(obj, live, doc):
            obj.docstring = griffe.Docstring(doc, parent=obj)
        if obj.is_class and isinstance(live, type):
            for name, member in obj.members.items():
                entry = live.__dict__.get(name)
                if isinstance(entry, (staticmethod, classmethod)):
                    entry = entry.__func__
                self._copy(member, entry)


def _inherited(obj: griffe.Object, live: object, doc: str) -> bool:
    """A class whose docstring is its base's (exceptions declared without one)."""
    return isinstance(live, type) and any(doc == getattr(base, "__doc__", None) for base in live.__mro__[1:])
