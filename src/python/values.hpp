// The board value classes: SquareSet, FileSet, ByColour.
#pragma once

#include <Python.h>

namespace varo::py {

// Each makes its class once per process and returns it (borrowed); throws ErrorSet.
PyTypeObject* squareset_class();
PyTypeObject* fileset_class();
PyTypeObject* bycolour_class();

}  // namespace varo::py
