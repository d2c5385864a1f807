#include "python/binding.hpp"

namespace varo::py {

void set_class_attr(PyTypeObject* type, const char* name, PyObject* value) {
  check(PyDict_SetItemString(type->tp_dict, name, value));
  PyType_Modified(type);
}

}  // namespace varo::py
