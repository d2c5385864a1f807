// Argument parsing for METH_FASTCALL | METH_KEYWORDS methods.
//
// A method's parameters are declared once as a Params value, which both the parser and the
// docstring's text signature (signature.hpp) read:
//   constexpr Params<3> uci_params{"uci", {"mv", {"variant", "None"}, {"castling", "'king_to_rook'"}}, 1, 1};
// is `uci(mv, *, variant=None, castling='king_to_rook')`. Parameters [0, positional) may be given by
// position, the rest only by keyword; parameters [0, required) must be given, and every
// other one names the default its signature shows. parse() fills one borrowed slot per
// parameter (NULL when absent), allocating nothing; keyword names are interned once and
// compared by identity first.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

#include "python/ref.hpp"

namespace varo::py {

// One parameter: its name, and for an optional one the default as its signature shows it.
struct Param {
  const char* name = nullptr;
  const char* fallback = nullptr;
  constexpr Param() = default;
  constexpr Param(const char* name, const char* fallback = nullptr) : name(name), fallback(fallback) {}
};

template <std::size_t N>
struct Params {
  static constexpr std::size_t size = N;
  const char* function;
  Param params[N > 0 ? N : 1];  // a plain array, so `{{"seed", "0"}}` needs no extra braces
  int positional = int(N);
  int required = int(N);

  // What the parser and the text signature both rely on.
  constexpr bool well_formed() const {
    if (positional < 0 || required < 0 || positional > int(N) || required > int(N)) return false;
    for (int i = 0; i < int(N); ++i)
      if ((i < required) == (params[i].fallback != nullptr)) return false;
    return true;
  }
};

template <std::size_t N>
using Args = std::array<PyObject*, N>;

// Shared by every Params: reports errors naming the function and the parameter.
bool parse_args(const char* function, const Param* params, PyObject** keys, int n,
                int positional, int required, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** out);

// Parses into `out`; throws ErrorSet with a TypeError set on a bad call.
template <const auto& P>
void parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           Args<P.size>& out) {
  constexpr int n = int(P.size);
  static_assert(P.well_formed(), "every optional parameter, and only those, names its default");
  // Interned once per parameter list; the interpreter lock serialises the first call.
  static PyObject* keys[n > 0 ? n : 1] = {};
  if (!parse_args(P.function, P.params, keys, n, P.positional, P.required, args, nargs,
                  kwnames, out.data()))
    throw ErrorSet{};
}

// Raises TypeError "argument '{name}' must be {expected}, not {type}".
[[noreturn]] void wrong_type(const char* name, const char* expected, PyObject* got);

}  // namespace varo::py

namespace varo::py {

bool parse_tuple_args(const char* function, const Param* params, int n, int positional,
                      int required, PyObject* args, PyObject* kwargs, PyObject** out);

// The same for a (tuple, dict) call, as tp_new receives.
template <const auto& P>
void parse_tuple(PyObject* args, PyObject* kwargs, Args<P.size>& out) {
  constexpr int n = int(P.size);
  static_assert(P.well_formed(), "every optional parameter, and only those, names its default");
  if (!parse_tuple_args(P.function, P.params, n, P.positional, P.required, args, kwargs,
                        out.data()))
    throw ErrorSet{};
}

}  // namespace varo::py
