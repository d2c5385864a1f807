/*
 * Builds the library's exception classes once per process from a fixed table of specs, and turns
 * core failures into Python errors. init_error_table first makes Error as a subclass of Exception,
 * then each other kind as a subclass of both Error and ValueError, and stores them in a table
 * indexed by ErrorKind. error_type and raise read that table, so init_error_table must have
 * succeeded first. The failure builders put the quoted input text into the message, and raise
 * decodes the message and sets it on the matching class.
 */
#include "python/errors.hpp"

#include "error/quote.hpp"
#include "python/ref.hpp"

namespace varo::py {
namespace {

// One row per ErrorKind. error_specs[i] becomes error_table[i], so the rows must stay in
// ErrorKind's order.
struct ErrorSpec {
  const char* name;
  const char* doc;
  const char* module = "varo";
  bool positioned = false;  // carries `line` and `column`, None unless set on the instance
};

// Row 0 must be the base class, because init_error_table builds it alone and then derives every
// later row from it.
constexpr ErrorSpec error_specs[] = {
    {"Error", "Every error varo raises. Its members are `ValueError`s too."},
    {"FenError", "The text is not a FEN that varo can read."},
    {"IllegalMove", "The move is not legal in the position."},
    {"MoveParseError", "The text does not name one legal move of the position."},
    {"PositionError", "The position is not one this variant can play on."},
    {"ParseError", "The text does not name a square, file, rank, role, colour, variant, move, move kind, castling\n"
                   "output style or castling wing."},
    {"PgnError", "The PGN is malformed, or a game's tags do not set up; `line` and `column`\n"
                 "(1-based, in characters) say where, or are None.", "varo.pgn", true},
};

// Process-wide and never freed: every interpreter of the process sees these objects.
PyObject* error_table[int(ErrorKind::Count)];

// type(name, bases, {"__doc__": doc, "__module__": module, ...}), which must give a class.
Ref make_error_type(const ErrorSpec& spec, PyObject* bases) {
  Ref dict = Ref::checked(PyDict_New());
  Ref doc = Ref::checked(PyUnicode_FromString(spec.doc));
  Ref module = Ref::checked(PyUnicode_FromString(spec.module));
  check(PyDict_SetItemString(dict.get(), "__doc__", doc.get()));
  check(PyDict_SetItemString(dict.get(), "__module__", module.get()));
  // Setting line and column as class attributes gives every instance a None default that an
  // attribute set on the instance hides.
  if (spec.positioned) {
    check(PyDict_SetItemString(dict.get(), "line", Py_None));
    check(PyDict_SetItemString(dict.get(), "column", Py_None));
  }
  Ref name = Ref::checked(PyUnicode_FromString(spec.name));
  Ref cls = Ref::checked(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type),
                                                      name.get(), bases, dict.get(), nullptr));
  if (!PyType_Check(cls.get())) {
    PyErr_Format(PyExc_TypeError, "expected a class for %s", spec.name);
    throw ErrorSet{};
  }
  return cls;
}

}  // namespace

bool init_error_table() {
  // Entries are stored only after every class has been made, so a non-null first entry means the
  // whole table is filled and a later module exec returns at once.
  if (error_table[0]) return true;
  return guarded(false, [] {
    // The classes stay owned here until all of them exist, so a failure part way releases those
    // already made and leaves error_table all null, which lets a later call try again.
    Ref made[int(ErrorKind::Count)];
    Ref base_bases = Ref::checked(PyTuple_Pack(1, PyExc_Exception));
    made[0] = make_error_type(error_specs[0], base_bases.get());
    Ref bases = Ref::checked(PyTuple_Pack(2, made[0].get(), PyExc_ValueError));
    for (int i = 1; i < int(ErrorKind::Count); ++i) made[i] = make_error_type(error_specs[i], bases.get());
    // Kept for the life of the process.
    for (int i = 0; i < int(ErrorKind::Count); ++i) error_table[i] = made[i].release();
    return true;
  });
}

PyObject* error_type(ErrorKind kind) { return error_table[int(kind)]; }
const char* error_name(ErrorKind kind) { return error_specs[int(kind)].name; }

LibraryError parse_failure(std::string_view text, const char* noun) {
  // For example, text z9 with noun square gives the message "not a square: " followed by
  // quote("z9"), raised as ParseError.
  return {ErrorKind::Parse, std::string("not a ") + noun + ": " + quote(text)};
}
LibraryError parse_failure(const ParseError& e) { return parse_failure(e.text, e.noun); }

LibraryError fen_failure(FenError e, std::string_view fen) {
  std::string msg(fen_error_text(e));
  msg += ": ";
  msg += quote(fen);
  return {ErrorKind::Fen, std::move(msg)};
}

namespace {
void raise_with_message(PyObject* type, const std::string& message) {
  // With "replace", invalid UTF-8 bytes become replacement characters instead of failing the
  // decode; if the decode fails anyway, its own error stays set and this message is dropped.
  Ref msg = Ref::steal(PyUnicode_DecodeUTF8(message.data(), Py_ssize_t(message.size()), "replace"));
  if (msg) PyErr_SetObject(type, msg.get());
}
}  // namespace

void raise(const LibraryError& e) { raise_with_message(error_type(e.kind), e.message); }
void raise(const BuiltinError& e) { raise_with_message(e.type, e.message); }

}  // namespace varo::py
