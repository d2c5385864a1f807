/*
 * Turns Python arguments into board values, and native results back into Python objects.
 * init_convert interns one str per square, file, role and colour, and the *_str accessors hand out
 * those borrowed objects, so it must succeed before any of them is used. text_arg yields a UTF-8
 * view that either borrows the str's own cache or owns an encoded bytes object, and parsed_arg
 * feeds that view to a parser, raising ParseError when it fails. The integer helpers either raise
 * OverflowError naming the argument or clamp to long long's range.
 */
#include "python/convert.hpp"

#include <limits>

#include "python/args.hpp"
#include "python/errors.hpp"

namespace varo::py {
namespace {

// Kept for the life of the process, like the classes that hand them out.
PyObject* square_strs[SQUARE_NB];
PyObject* file_strs[FILE_NB];
PyObject* role_strs[ROLE_NB];
PyObject* colour_strs[COLOUR_NB];

}  // namespace

bool init_convert() {
  // colour_strs[1] is filled only after the square, file and role tables and colour 0, so a
  // non-null entry means every table is complete and a repeated call does nothing; a call that
  // failed partway leaves it null and tries again.
  if (colour_strs[1]) return true;
  for (int s = 0; s < SQUARE_NB; ++s) {
    std::string name = square_name(Square(s));
    if (!(square_strs[s] = PyUnicode_InternFromString(name.c_str()))) return false;
  }
  for (int f = 0; f < FILE_NB; ++f) {
    char name[2] = {file_char(File(f)), 0};
    if (!(file_strs[f] = PyUnicode_InternFromString(name))) return false;
  }
  for (int r = 0; r < ROLE_NB; ++r) {
    char name[2] = {role_char(Role(r)), 0};
    if (!(role_strs[r] = PyUnicode_InternFromString(name))) return false;
  }
  for (int c = 0; c < COLOUR_NB; ++c) {
    std::string name(colour_name(Colour(c)));
    if (!(colour_strs[c] = PyUnicode_InternFromString(name.c_str()))) return false;
  }
  return true;
}

PyObject* square_str(Square s) { return square_strs[index(s)]; }
PyObject* file_str(File f) { return file_strs[index(f)]; }
PyObject* role_str(Role r) { return role_strs[index(r)]; }
PyObject* colour_str(Colour c) { return colour_strs[index(c)]; }

Text text_arg(PyObject* o, const char* name) {
  if (!PyUnicode_Check(o)) wrong_type(name, "str", o);
  Py_ssize_t size;
  // The view points into the str's own UTF-8 cache, which lives as long as `o`, so `keep` stays
  // empty.
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size)) return {{utf8, std::size_t(size)}, {}};
  // Only an unencodable lone surrogate is recovered from; any other failure leaves its Python
  // error set.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw ErrorSet{};
  PyErr_Clear();
  // "surrogatepass" writes a lone surrogate as its three bytes, so the parser rejects it as bad
  // text.
  Ref bytes = Ref::checked(PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass"));
  std::string_view view(PyBytes_AS_STRING(bytes.get()), std::size_t(PyBytes_GET_SIZE(bytes.get())));
  // Moving the bytes into `keep` keeps the view valid after this call returns.
  return {view, std::move(bytes)};
}

namespace {
// Text converted by `parse`, or ParseError naming `noun`.
template <class Parse>
auto parsed_arg(PyObject* o, const char* name, Parse parse, const char* noun) {
  Text t = text_arg(o, name);
  if (auto v = parse(t.view)) return *v;
  throw parse_failure(t.view, noun);
}
}  // namespace

Colour colour_arg(PyObject* o, const char* name) { return parsed_arg(o, name, parse_colour, "colour"); }
Square square_arg(PyObject* o, const char* name) { return parsed_arg(o, name, parse_square, "square"); }
File file_arg(PyObject* o, const char* name) { return parsed_arg(o, name, parse_file, "file"); }
Role role_arg(PyObject* o, const char* name) { return parsed_arg(o, name, parse_role, "role"); }

bool bool_arg(PyObject* o, const char* name) {
  if (!PyBool_Check(o)) wrong_type(name, "bool", o);
  // PyBool_Check already turned away ints such as 1, so only True and False reach here.
  return o == Py_True;
}

std::uint64_t uint_arg(PyObject* o, const char* name, unsigned bits) {
  if (!PyLong_Check(o)) wrong_type(name, "int", o);
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  // -1 is also the error sentinel, so it counts as a failure only when an error is set; a negative
  // int fails here as well and gets the range message.
  bool failed = v == (unsigned long long)-1 && PyErr_Occurred();
  // The `bits < 64` guard skips the shift, which would be undefined for 64. With bits 8, 255 >> 8
  // is 0 and is accepted, while 256 >> 8 is 1 and raises.
  if (failed || (bits < 64 && (v >> bits) != 0)) {
    // Errors other than overflow propagate unchanged.
    if (failed && !PyErr_ExceptionMatches(PyExc_OverflowError)) throw ErrorSet{};
    PyErr_Clear();
    PyErr_Format(PyExc_OverflowError, "argument '%s' must be an int from 0 to 2**%u - 1", name, bits);
    throw ErrorSet{};
  }
  return v;
}

long long saturated_int(PyObject* o) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) throw ErrorSet{};
  // For example, 2**70 sets overflow to 1 and yields long long's maximum.
  return overflow > 0 ? std::numeric_limits<long long>::max() : overflow < 0 ? std::numeric_limits<long long>::min() : v;
}

PyObject* to_py(std::string_view s) {
  // "replace" turns invalid UTF-8 into U+FFFD rather than failing.
  return check(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "replace"));
}

Ref square_list(SquareSet s) { return list_of(s); }
Ref file_list(FileSet s) { return list_of(s); }

}  // namespace varo::py
