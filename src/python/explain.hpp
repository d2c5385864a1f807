// The explanation classes of varo.explain: read-only copies of the records in
// explain/explain.hpp, each with its fields as properties and describe().
#pragma once

#include <Python.h>

#include "explain/explain.hpp"

namespace varo::py {

// The fifteen classes, in registration order, NULL-terminated.
extern PyTypeObject* (*const explain_classes[])();

}  // namespace varo::py

namespace varo::explain {

// New objects of the explanation classes (found by argument-dependent lookup from the
// binding layer's list and result conversions).
PyObject* to_py(const Castling& v);
PyObject* to_py(const EnPassant& v);
PyObject* to_py(const EpCapture& v);
PyObject* to_py(const EpObstacle& v);
PyObject* to_py(const Pin& v);
PyObject* to_py(const Skewer& v);
PyObject* to_py(const Repetition& v);
PyObject* to_py(const NearMiss& v);
PyObject* to_py(const FiftyMove& v);
PyObject* to_py(const Reset& v);
PyObject* to_py(const DrawStatus& v);
PyObject* to_py(const AutomaticDraw& v);
PyObject* to_py(const ClaimableDraw& v);
PyObject* to_py(const StalemateDetail& v);
PyObject* to_py(const Stuck& v);

}  // namespace varo::explain
