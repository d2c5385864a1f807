// FactsExtractor: the facts of many positions at once, as per-field arrays.
#pragma once

#include <Python.h>

namespace varo::py {

PyTypeObject* facts_extractor_class();

}  // namespace varo::py
