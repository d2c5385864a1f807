// Attribute and method names for lookups on Python objects from C++.
//
// A lookup by C string (PyObject_GetAttrString, PyObject_HasAttrString, PyObject_CallMethod)
// makes a new str for the name each time, and the interpreter's attribute cache files names
// by address and keeps each one it files alive: a lookup repeated per call leaves dead
// copies of its name behind, up to the size of the cache. Lookups here pass the name as a
// str interned once instead, the same object every time:
//   PyObject_GetAttr(stream, attribute_name<"readinto">())
#pragma once

#include <Python.h>

#include "python/ref.hpp"
#include "python/signature.hpp"

namespace varo::py {

// The str `Name`, interned on first use and kept for the process.
template <Literal Name>
PyObject* attribute_name() {
  static PyObject* interned = nullptr;
  if (!interned && !(interned = PyUnicode_InternFromString(Name.text))) throw ErrorSet{};
  return interned;
}

// Whether `o` is an instance of the class `module.Name`.
template <Literal Name>
bool is_instance_of(PyObject* o, PyObject* module) {
  Ref type = Ref::checked(PyObject_GetAttr(module, attribute_name<Name>()));
  return check(PyObject_IsInstance(o, type.get())) == 1;
}

}  // namespace varo::py
