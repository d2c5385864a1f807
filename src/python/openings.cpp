// The class Opening and the module functions that name openings.
#include "python/openings.hpp"

#include <string>

#include "python/binding.hpp"
#include "python/siphash.hpp"

namespace varo::py {
namespace {

using openings::Opening;

// Both return views into the Opening's own strings; the getter template turns them into Python
// values.
std::string_view opening_eco(const Opening& o) { return o.eco; }
std::string_view opening_name(const Opening& o) { return o.name; }

// The ECO code, one space, then the name: eco "C60" with name "Ruy Lopez" gives "C60 Ruy Lopez".
// Reserving the exact length first means the appends allocate at most once.
std::string opening_str(const Opening& o) {
  std::string text;
  text.reserve(o.eco.size() + 1 + o.name.size());
  text.append(o.eco).append(" ").append(o.name);
  return text;
}

// Wraps the str form, e.g. "<Opening C60 Ruy Lopez>".
std::string opening_repr(const Opening& o) { return "<Opening " + opening_str(o) + ">"; }

// A 0xff byte after each field marks where one field ends. Without it, eco "AB" with name "C" and
// eco "A" with name "BC" would feed identical bytes.
Py_hash_t opening_hash(const Opening& o) {
  SipHasher h;
  h.write(o.eco);
  h.write_u8(0xff);
  h.write(o.name);
  h.write_u8(0xff);
  return h.finish_py();
}

// Pickling is refused. Copying, with or without a memo, hands back the same object, since an
// Opening is never changed.
PyMethodDef opening_methods[] = {
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The opening itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The opening itself: it never changes.">(),
    {},
};

PyGetSetDef opening_getset[] = {
    {"eco", getter<opening_eco>, nullptr, "The ECO classification: a volume letter A to E and two digits.", nullptr},
    {"name", getter<opening_name>, nullptr, "The name, in English.", nullptr},
    {},
};

PyType_Slot opening_slots[] = {
    {Py_tp_doc, const_cast<char*>("An ECO code and the name that goes with it.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Opening>)},
    {Py_tp_methods, opening_methods},
    {Py_tp_getset, opening_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<Opening>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<opening_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<opening_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<opening_str>)},
    {},
};

// DISALLOW_INSTANTIATION keeps Python code from calling Opening(); instances come only from
// opening_object.
PyType_Spec opening_spec = {
    .name = "varo.openings.Opening",
    .basicsize = sizeof(Boxed<Opening>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = opening_slots,
};

constexpr Params<1> lookup_params{"openings_lookup", {"position"}};
// Rejects anything but a Position before unboxing. A position with no name gives None.
Ref openings_lookup_impl(PyObject*, const Args<1>& a) {
  if (!is_instance<Position>(a[0])) wrong_type("position", "a Position", a[0]);
  return opening_object(openings::lookup(unbox<Position>(a[0])));
}

std::size_t openings_count_impl(PyObject*) { return openings::count(); }

}  // namespace

// An empty optional gives None; otherwise a new boxed copy of the opening.
Ref opening_object(const std::optional<openings::Opening>& opening) {
  return opening ? box(*opening) : Ref::borrow(Py_None);
}

PyMethodDef openings_functions[] = {
    function_def<lookup_params, openings_lookup_impl, "The opening `position` is named after, if it has a name.">(),
    noargs_function_def<"openings_count", openings_count_impl, "How many named positions the catalogue holds.">(),
    {},
};

PyTypeObject* opening_class() { return make_class(ClassOf<Opening>::type, opening_spec); }

}  // namespace varo::py
