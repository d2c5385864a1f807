// Argument parsing for METH_FASTCALL | METH_KEYWORDS methods.
//
// A method's parameters are declared once as a Params value:
//   constexpr Params<2> of_params{"of", {"colour", "default"}, /*positional=*/2, /*required=*/1};
// Parameters [0, positional) may be given by position, the rest only by keyword;
// parameters [0, required) must be given. parse() fills one borrowed slot per parameter
// (NULL when absent), allocating nothing; keyword names are interned once and compared
// by identity first.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

#include "python/ref.hpp"

namespace varo::py {

template <std::size_t N>
struct Params {
  const char* function;
  std::array<const char*, N> names;
  int positional = int(N);
  int required = int(N);
};

template <std::size_t N>
using Args = std::array<PyObject*, N>;

// Shared by every Params: reports errors naming the function and the parameter.
bool parse_args(const char* function, const char* const* names, PyObject** keys, int n,
                int positional, int required, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** out);

// Parses into `out`; throws ErrorSet with a TypeError set on a bad call.
template <const auto& P>
void parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           Args<std::tuple_size_v<decltype(P.names)>>& out) {
  constexpr int n = int(std::tuple_size_v<decltype(P.names)>);
  // Interned once per parameter list; the interpreter lock serialises the first call.
  static PyObject* keys[n > 0 ? n : 1] = {};
  if (!parse_args(P.function, P.names.data(), keys, n, P.positional, P.required, args, nargs,
                  kwnames, out.data()))
    throw ErrorSet{};
}

// Raises TypeError "{function}() argument '{name}' must be {expected}, not {type}".
[[noreturn]] void wrong_type(const char* name, const char* expected, PyObject* got);

}  // namespace varo::py

namespace varo::py {

bool parse_tuple_args(const char* function, const char* const* names, int n, int positional,
                      int required, PyObject* args, PyObject* kwargs, PyObject** out);

// The same for a (tuple, dict) call, as tp_new receives.
template <const auto& P>
void parse_tuple(PyObject* args, PyObject* kwargs, Args<std::tuple_size_v<decltype(P.names)>>& out) {
  constexpr int n = int(std::tuple_size_v<decltype(P.names)>);
  if (!parse_tuple_args(P.function, P.names.data(), n, P.positional, P.required, args, kwargs,
                        out.data()))
    throw ErrorSet{};
}

}  // namespace varo::py
