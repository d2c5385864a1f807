// Conversions between Python objects and native values: text arguments into board values
// (failing with TypeError naming the argument, or ParseError), and results into objects.
#pragma once

#include <Python.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/ref.hpp"
#include "types/types.hpp"

namespace varo {
class Position;
struct Move;
}  // namespace varo

namespace varo::py {

// The UTF-8 bytes of a str argument. A lone surrogate is kept (encoded as its three bytes)
// so that it fails as bad input for the library, not as a UnicodeEncodeError.
struct Text {
  std::string_view view;
  Ref keep;  // owns the bytes when they are not the str's own UTF-8 cache
};
Text text_arg(PyObject* o, const char* name);

Colour colour_arg(PyObject* o, const char* name);
Square square_arg(PyObject* o, const char* name);
File file_arg(PyObject* o, const char* name);
Role role_arg(PyObject* o, const char* name);
bool bool_arg(PyObject* o, const char* name);
// An int from 0 to 2**bits - 1 (TypeError or OverflowError naming `name` otherwise).
std::uint64_t uint_arg(PyObject* o, const char* name, unsigned bits);
// The value of the int `o`, one past long long's range taken as that range's nearest end:
// for counts and sizes, whose bounds the caller checks. Precondition: PyLong_Check(o).
long long saturated_int(PyObject* o);

// The cached text objects for board values; made once by init_convert().
bool init_convert();
PyObject* square_str(Square s);  // borrowed
PyObject* file_str(File f);      // borrowed
PyObject* role_str(Role r);      // borrowed
PyObject* colour_str(Colour c);  // borrowed

// Board objects (python/board.cpp).
PyObject* to_py(const Position& p);
PyObject* to_py(const Move& m);

// Results: each returns a new reference, or throws ErrorSet.
inline PyObject* to_py(PyObject* p) { return check(p); }
inline PyObject* to_py(Ref r) { return check(r.release()); }
inline PyObject* to_py(bool b) { return Py_NewRef(b ? Py_True : Py_False); }
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
PyObject* to_py(I v) {
  if constexpr (std::is_signed_v<I>)
    return check(PyLong_FromLongLong(static_cast<long long>(v)));
  else
    return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
}
inline PyObject* to_py(double v) { return check(PyFloat_FromDouble(v)); }
PyObject* to_py(std::string_view s);
inline PyObject* to_py(const std::string& s) { return to_py(std::string_view(s)); }
inline PyObject* to_py(const char* s) { return to_py(std::string_view(s)); }
inline PyObject* to_py(Square s) { return Py_NewRef(square_str(s)); }
inline PyObject* to_py(File f) { return Py_NewRef(file_str(f)); }
inline PyObject* to_py(Role r) { return Py_NewRef(role_str(r)); }
inline PyObject* to_py(Colour c) { return Py_NewRef(colour_str(c)); }
template <class T>
PyObject* to_py(const std::optional<T>& v) {
  return v ? to_py(*v) : Py_NewRef(Py_None);
}

// Board value objects (python/values.cpp).
PyObject* to_py(SquareSet s);
PyObject* to_py(FileSet s);
// A new ByColour object holding the two references.
PyObject* make_pair(Ref white, Ref black);
template <class T>
PyObject* to_py(const ByColour<T>& pair) {
  Ref white = Ref::steal(to_py(pair.white));
  Ref black = Ref::steal(to_py(pair.black));
  return make_pair(std::move(white), std::move(black));
}

// A new list of the items of `items`, each converted by `convert` (to_py by default), which
// returns a new reference or a Ref.
template <class Range, class Convert>
Ref list_of(const Range& items, Convert convert) {
  if constexpr (requires { std::size(items); } || requires { items.count(); }) {
    Py_ssize_t n;
    if constexpr (requires { std::size(items); })
      n = Py_ssize_t(std::size(items));
    else
      n = Py_ssize_t(items.count());  // a set of squares or files
    Ref list = Ref::checked(PyList_New(n));
    Py_ssize_t i = 0;
    for (const auto& item : items) PyList_SET_ITEM(list.get(), i++, to_py(convert(item)));
    return list;
  } else {
    Ref list = Ref::checked(PyList_New(0));
    for (const auto& item : items) {
      Ref value = Ref::steal(to_py(convert(item)));
      check(PyList_Append(list.get(), value.get()));
    }
    return list;
  }
}
template <class Range>
Ref list_of(const Range& items) {
  return list_of(items, [](const auto& item) { return to_py(item); });
}

// A new list of the members' names, ascending.
Ref square_list(SquareSet s);
Ref file_list(FileSet s);

}  // namespace varo::py
