/*
 * Out-of-line helpers for the binding layer: writing a class attribute, plus the pickling refusal
 * and the identity copies used by immutable result classes.
 */
#include "python/binding.hpp"

namespace varo::py {

void set_class_attr(PyTypeObject* type, const char* name, PyObject* value) {
  check(PyDict_SetItemString(type->tp_dict, name, value));
  PyType_Modified(type);
}

Ref refuse_pickle(PyObject* self) {
  PyErr_Format(PyExc_TypeError, "cannot pickle '%s' object", Py_TYPE(self)->tp_name);
  throw ErrorSet{};
}

Ref same_object(PyObject* self) { return Ref::borrow(self); }
Ref same_object_memo(PyObject* self, const Args<1>&) { return Ref::borrow(self); }

}  // namespace varo::py
