/*
 * Fills one borrowed slot per declared parameter from a Python call, leaving absent ones null, and
 * sets a TypeError naming the function on a bad call. parse_args reads the fast-call layout, where
 * keyword values follow the positional ones in args and kwnames names them. parse_tuple_args reads
 * a tuple and a dict. Both run the same steps in order: reject excess positionals, store keywords
 * while refusing unknown or repeated names, then check the required prefix.
 */
#include "python/args.hpp"

namespace varo::py {
namespace {

bool check_positional(const char* function, int positional, Py_ssize_t nargs) {
  // With positional = 1 and nargs = 2 this reports "f() takes at most 1 positional argument (2
  // given)".
  if (nargs <= positional) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes at most %d positional argument%s (%zd given)", function, positional,
               positional == 1 ? "" : "s", nargs);
  return false;
}

// Stores a keyword argument's value in its slot; false with a TypeError set when the name
// is unknown (found < 0) or the slot is already filled.
bool store_keyword(const char* function, const Param* params, PyObject* key, int found, PyObject* value,
                   PyObject** out) {
  if (found < 0) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function, key);
    return false;
  }
  // A slot that is already set means the parameter arrived twice, for example once by position and
  // once by keyword.
  if (out[found]) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, params[found].name);
    return false;
  }
  out[found] = value;
  return true;
}

bool check_required(const char* function, const Param* params, int required, PyObject** out) {
  for (int i = 0; i < required; ++i) {
    if (!out[i]) {
      // The position in the message is one-based: a missing first parameter reports pos 1.
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %d)", function, params[i].name, i + 1);
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_args(const char* function, const Param* params, PyObject** keys, int n,
                int positional, int required, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** out) {
  if (!check_positional(function, positional, nargs)) return false;
  for (int i = 0; i < n; ++i) out[i] = i < nargs ? args[i] : nullptr;
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      int found = -1;
      // Keys are interned on first need and compared by identity first; an equal but distinct str
      // falls through to the comparison by value below.
      for (int i = 0; i < n && found < 0; ++i) {
        if (!keys[i]) {
          keys[i] = PyUnicode_InternFromString(params[i].name);  // kept for the process
          if (!keys[i]) return false;
        }
        if (keys[i] == key) found = i;
      }
      for (int i = 0; i < n && found < 0; ++i)
        if (PyUnicode_Compare(keys[i], key) == 0) found = i;
      // In the fast-call layout the value of the k-th keyword sits at args[nargs + k].
      if (!store_keyword(function, params, key, found, args[nargs + k], out)) return false;
    }
  }
  return check_required(function, params, required, out);
}

void wrong_type(const char* name, const char* expected, PyObject* got) {
  PyErr_Format(PyExc_TypeError, "argument '%s' must be %s, not %.200s", name, expected,
               Py_TYPE(got)->tp_name);
  throw ErrorSet{};
}

}  // namespace varo::py

namespace varo::py {

bool parse_tuple_args(const char* function, const Param* params, int n, int positional,
                      int required, PyObject* args, PyObject* kwargs, PyObject** out) {
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (!check_positional(function, positional, nargs)) return false;
  for (int i = 0; i < n; ++i) out[i] = i < nargs ? PyTuple_GET_ITEM(args, i) : nullptr;
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      int found = -1;
      for (int i = 0; i < n && found < 0; ++i)
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, params[i].name) == 0) found = i;
      if (!store_keyword(function, params, key, found, value, out)) return false;
    }
  }
  return check_required(function, params, required, out);
}

}  // namespace varo::py
