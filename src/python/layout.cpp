#include "python/layout.hpp"

#include <cstdio>

#include "facts/layout.hpp"
#include "python/attributes.hpp"
#include "python/binding.hpp"
#include "python/siphash.hpp"

namespace varo::py {
namespace {

// A new list of one dict per fact, read from the layout's JSON text by json.loads, so every
// call hands out lists and dicts of its own.
Ref facts_layout_impl(PyObject*) {
  const std::string& text = facts::tensors::layout_json();
  Ref json = Ref::checked(PyImport_ImportModule("json"));
  Ref loads = Ref::checked(PyObject_GetAttr(json.get(), attribute_name<"loads">()));
  Ref arg = Ref::checked(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size())));
  Ref entries = Ref::checked(PyObject_CallOneArg(loads.get(), arg.get()));
  if (!PyList_Check(entries.get())) {
    PyErr_Format(PyExc_TypeError, "json.loads gave %.100s for the facts layout, not a list", Py_TYPE(entries.get())->tp_name);
    throw ErrorSet{};
  }
  return entries;
}

// SipHash-1-3 of the layout's JSON text, as 16 hexadecimal digits: any change to a fact's
// name, order, dtype, shape or encoding changes it.
Ref facts_layout_version_impl(PyObject*) {
  SipHasher hasher;
  hasher.write(std::string_view(facts::tensors::layout_json()));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return Ref::steal(to_py(std::string_view(text, 16)));
}

}  // namespace

PyMethodDef layout_functions[] = {
    noargs_function_def<"facts_layout", facts_layout_impl,
                        "The tensor layout: one entry per fact, in the order the groups declare\n"
                        "them.\n"
                        "\n"
                        "Each entry carries the array's `name` (`group.field`), its `dtype` and\n"
                        "`shape` with the batch axis left off, an `order` note naming every axis,\n"
                        "the `packed_dtype` and `packed_shape` of the packed form, the fact's\n"
                        "`meaning`, and the `kind` tree of the type it was declared with.">(),
    noargs_function_def<"facts_layout_version", facts_layout_version_impl,
                        "A digest of the tensor layout, the same in every process: arrays stored\n"
                        "with one version read back with any build that reports the same one.">(),
    {},
};

}  // namespace varo::py
