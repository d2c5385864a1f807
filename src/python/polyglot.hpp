// The book classes PolyglotRaw, PolyglotEntry, PolyglotBook, PolyglotBookIter and
// PolyglotBuilder.
#pragma once

#include <Python.h>

namespace varo::py {

PyTypeObject* polyglot_raw_class();
PyTypeObject* polyglot_entry_class();
PyTypeObject* polyglot_book_class();
PyTypeObject* polyglot_book_iter_class();
PyTypeObject* polyglot_builder_class();

}  // namespace varo::py
