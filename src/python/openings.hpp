// The opening names family: the class Opening and the functions openings_lookup and
// openings_count.
#pragma once

#include <Python.h>

#include "openings/openings.hpp"
#include "python/ref.hpp"

namespace varo::py {

PyTypeObject* opening_class();
// openings_lookup, openings_count; NULL-terminated.
extern PyMethodDef openings_functions[];

// A new Opening object, or None when there is no opening.
Ref opening_object(const std::optional<openings::Opening>& opening);

}  // namespace varo::py
