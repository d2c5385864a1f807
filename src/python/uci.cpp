/*
 * Exposes a UCI engine client to Python through value classes (Limits, Option, Info, Answer,
 * Command, Message, Session) and two live classes, Engine and Search, that drive a running engine
 * process. Python arguments are converted near the top by shared rules for seconds, one-line text
 * and move text, and every uci::Error is turned into a Python exception by throw_engine_error. An
 * Engine and the Searches it starts share one Slot through shared_ptr, and every call that waits
 * goes through blocking(). blocking() releases the interpreter lock, takes the slot's lock,
 * applies a per-call timeout and a Ctrl-C gate, and restores both on the way out. A Search keeps a
 * SearchState that iteration, answer, stop and ponderhit all read and write. The four exception
 * objects start null and are created by add_uci_errors, so it must run before any call can raise
 * them.
 */
#include "python/uci.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "error/quote.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/game.hpp"
#include "uci/engine.hpp"
#include "variant/classic.hpp"

namespace varo::py {
namespace {

using uci::Duration;

// ---- Exceptions ----

PyObject* uci_error = nullptr;
// Subclasses of uci_error, created together by add_uci_errors. They stay nullptr until that runs.
PyObject* engine_timeout = nullptr;
PyObject* engine_died = nullptr;
PyObject* protocol_error = nullptr;

// Sets no Python error here: BuiltinError carries the exception type and the message up to the
// call boundary. throw_uci, by contrast, sets the error at once.
[[noreturn]] void throw_value_error(std::string message) { throw BuiltinError{PyExc_ValueError, std::move(message)}; }

// Sets the error immediately, then unwinds with ErrorSet so the boundary returns NULL or -1 with
// that error already in place.
[[noreturn]] void throw_uci(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw ErrorSet{};
}

// Maps each error kind to one Python exception. Io becomes OSError built from errno, with the file
// name when one is known. Timeout becomes EngineTimeout, and Died or Closed becomes EngineDied.
// Protocol, NotIdentified and IllegalAnswer become ProtocolError. NoOption, BadValue and Endless
// become ValueError. Interrupted keeps whatever a signal handler raised.
[[noreturn]] void throw_engine_error(const uci::Error& e) {
  using K = uci::Error::Kind;
  switch (e.kind) {
    case K::Io:
      if (!e.name.empty()) {
        // The name is decoded with the filesystem encoding, so a path whose bytes are not valid
        // UTF-8 still reaches the exception's filename. Decoding happens before errno is set, so
        // the decode cannot overwrite it.
        Ref path = Ref::checked(PyUnicode_DecodeFSDefaultAndSize(e.name.data(), Py_ssize_t(e.name.size())));
        // PyErr_SetFromErrnoWithFilenameObject reads errno to pick the message and the OSError
        // subclass, so errno must hold the engine's code right before the call.
        errno = e.os_error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.get());
      } else {
        errno = e.os_error;
        PyErr_SetFromErrno(PyExc_OSError);
      }
      throw ErrorSet{};
    case K::Timeout: throw_uci(engine_timeout, e.text());
    case K::Died:
    case K::Closed: throw_uci(engine_died, e.text());
    case K::Protocol:
    case K::NotIdentified:
    case K::IllegalAnswer: throw_uci(protocol_error, e.text());
    case K::NoOption:
    case K::BadValue:
    case K::Endless: throw_value_error(e.text());
    case K::Interrupted:
      // The gate may already have run a Python signal handler that raised, for instance
      // KeyboardInterrupt from SIGINT. That exception is kept; only when none is pending is a bare
      // KeyboardInterrupt raised.
      if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw ErrorSet{};
  }
  // Reached only for a kind the switch does not name. Such an error falls back to the base
  // UciError.
  throw_uci(uci_error, e.text());
}

// Does nothing for an empty optional, so engine calls that return std::optional<uci::Error> can be
// passed straight in.
void check_engine(const std::optional<uci::Error>& e) {
  if (e) throw_engine_error(*e);
}

// ---- Conversions ----

// The shortest decimal that reads back to `v`, without exponent or a trailing ".0".
std::string plain_decimal(double v) {
  // NaN and the infinities have no digits to rearrange, so they are spelled out before formatting.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Mode 'r' gives the shortest text that reads back to v and ignores the precision argument. The
  // buffer belongs to the caller and must go back through PyMem_Free. NULL means the call failed
  // with an error set.
  char* repr = PyOS_double_to_string(v, 'r', 0, 0, nullptr);
  if (!repr) throw ErrorSet{};
  std::string s(repr);
  PyMem_Free(repr);
  std::string sign;
  // The sign is taken off first so the exponent arithmetic below works on digits only. It is put
  // back on the result at the end.
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  if (auto e = s.find('e'); e != std::string::npos) {
    // In "1.5e-05", e is 3, so exp is -5 and the mantissa is "1.5".
    int exp = std::stoi(s.substr(e + 1));
    std::string mantissa = s.substr(0, e);
    std::size_t dot = mantissa.find('.');
    std::string digits = mantissa;
    if (dot != std::string::npos) digits.erase(dot, 1);
    // point is the index in `digits` where the decimal point lands once the exponent is applied.
    // For "1.5e-05", dot 1 plus exp -5 gives -4.
    int point = int(dot == std::string::npos ? mantissa.size() : dot) + exp;
    // Three cases. A point at or before the start pads with zeros: "1.5e-05" gives "0." + "0000" +
    // "15" = "0.000015". A point past the end pads on the right: "1e+16" gives "1" followed by
    // sixteen zeros. Otherwise the point goes inside the digits.
    if (point <= 0) s = "0." + std::string(std::size_t(-point), '0') + digits;
    else if (point >= int(digits.size())) s = digits + std::string(std::size_t(point) - digits.size(), '0');
    else s = digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  }
  // Strips a trailing ".0" but only from text longer than two characters, so the result is never
  // left empty.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return sign + s;
}

// The seconds rule: finite, not negative, and small enough to hold.
Duration seconds_arg(PyObject* o, const char* name) {
  // Both int and float are accepted. bool is an int subclass, so True passes this test and is read
  // as 1.0.
  if (!PyFloat_Check(o) && !PyLong_Check(o)) wrong_type(name, "float", o);
  double v = PyFloat_AsDouble(o);
  // -1.0 is a legal result and only means failure when an error is set, for example OverflowError
  // from an int too large for a double.
  if (v == -1.0 && PyErr_Occurred()) throw ErrorSet{};
  // 18446744073709551616.0 is 2^64, the first value whose whole part no longer fits the uint64
  // seconds field. A NaN fails isfinite and is refused here too.
  if (!std::isfinite(v) || v < 0 || v >= 18446744073709551616.0)
    throw_value_error(std::string(name) + " is a count of seconds, not " + plain_decimal(v));
  double whole = std::floor(v);
  // The fraction can round up to a full second. For 1.9999999999, 0.9999999999 * 1e9 rounds to
  // 1000000000, which is carried below into 2 s and 0 ns.
  auto nanos = std::llround((v - whole) * 1e9);
  Duration d{std::uint64_t(whole), 0};
  if (nanos >= 1000000000) {
    d.seconds += 1;
    nanos -= 1000000000;
  }
  d.nanos = std::uint32_t(nanos);
  return d;
}

// A duration a "go" line carries as whole milliseconds, which 64 bits must hold.
Duration wire_seconds_arg(PyObject* o, const char* name) {
  Duration d = seconds_arg(o, name);
  if (!d.fits_millis()) {
    // Floats this large are whole numbers; the shortest text that reads back to one may
    // look smaller than the limit, so it is written out in full.
    char exact[32];
    // PyFloat_AsDouble is called again on `o`; it succeeded once already in seconds_arg. "%.0f"
    // prints every integer digit of the value.
    std::snprintf(exact, sizeof exact, "%.0f", PyFloat_AsDouble(o));
    throw_value_error(std::string(name) + " is at most 18446744073709551.615 seconds, not " + exact);
  }
  return d;
}

// Returns a new float reference. check turns a failed allocation into ErrorSet.
PyObject* seconds_py(const Duration& d) { return check(PyFloat_FromDouble(d.to_seconds())); }

// Asks uint_arg for a 32-bit width, and the cast narrows its 64-bit return to the field's type.
std::uint32_t u32_arg(PyObject* o, const char* name) { return std::uint32_t(uint_arg(o, name, 32)); }

std::int64_t i64_arg(PyObject* o, const char* name) {
  // bool is refused by name because it is an int subclass and would otherwise pass as 0 or 1.
  if (!PyLong_Check(o) || PyBool_Check(o)) wrong_type(name, "int", o);
  long long v = PyLong_AsLongLong(o);
  // Like the float case, -1 signals an error only when one is set. An int outside long long raises
  // OverflowError.
  if (v == -1 && PyErr_Occurred()) throw ErrorSet{};
  return v;
}

// A sequence of str (a single str is refused).
std::vector<std::string> texts_arg(PyObject* o, const char* name) {
  // A str is itself a sequence of one-character str. It is refused first, so "abc" is not read as
  // ["a", "b", "c"].
  if (PyUnicode_Check(o) || !PySequence_Check(o)) wrong_type(name, "a sequence of str", o);
  // PySequence_Fast yields a list or tuple whose items can be read by index with no further calls.
  // Any iteration error comes through as NULL.
  Ref seq = Ref::checked(PySequence_Fast(o, "a sequence of str"));
  std::vector<std::string> out;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A borrowed item, kept alive by `seq` for the rest of the loop.
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!PyUnicode_Check(item)) wrong_type(name, "a sequence of str", item);
    // Each item is copied into its own std::string.
    out.emplace_back(text_arg(item, name).view);
  }
  return out;
}

// A text that travels inside one line: no CR, LF or NUL.
std::string line_text_arg(PyObject* o, const char* name) {
  // Line breaks and NUL are refused because the text is written into a single command line. An
  // embedded newline would start a second command.
  Text t = text_arg(o, name);
  if (!uci::single_line(t.view))
    throw_value_error(std::string(name) + " " + quote(t.view) + " holds a line break or NUL");
  return std::string(t.view);
}

// Checks shape only, not legality: a file a-h and a rank 1-8 twice, then an optional promotion
// letter from "nbrqk". "e7e8q" passes; "e7e8Q", "e9e1" and "e2e4x" do not.
bool uci_move_text(std::string_view s) {
  auto file = [](char c) { return c >= 'a' && c <= 'h'; };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  if (s.size() != 4 && s.size() != 5) return false;
  if (!file(s[0]) || !rank(s[1]) || !file(s[2]) || !rank(s[3])) return false;
  return s.size() == 4 || std::string_view("nbrqk").find(s[4]) != std::string_view::npos;
}

const Game& game_arg(PyObject* o, const char* name) {
  // game_value returns null for an object that is not a Game. That case becomes a type error
  // naming the parameter.
  const Game* g = game_value(o);
  if (!g) wrong_type(name, "Game", o);
  return *g;
}

// A function-local static, built on first use and then shared by every uci_parse call that is
// given no game.
const Game& classic_start_game() {
  static const Game game = Game::seeded(*classic_variant(), Position::standard_start());
  return game;
}

Ref move_list(const std::vector<Move>& moves) {
  // A fresh list's slots are empty until filled. PyList_SET_ITEM takes over each reference
  // returned by to_py, so no decref follows.
  Ref list = Ref::checked(PyList_New(Py_ssize_t(moves.size())));
  for (std::size_t i = 0; i < moves.size(); ++i) PyList_SET_ITEM(list.get(), Py_ssize_t(i), to_py(moves[i]));
  return list;
}

Ref text_list(const std::vector<std::string>& texts) {
  Ref list = Ref::checked(PyList_New(Py_ssize_t(texts.size())));
  for (std::size_t i = 0; i < texts.size(); ++i) PyList_SET_ITEM(list.get(), Py_ssize_t(i), to_py(texts[i]));
  return list;
}

// UCI text of a move, king-to-rook spelling.
std::string move_text(const Move& m) {
  // The Move object from to_py lives until the end of this statement, long enough for PyObject_Str
  // to produce its text.
  Ref s = Ref::checked(PyObject_Str(Ref::steal(to_py(m)).get()));
  return std::string(text_arg(s.get(), "move").view);
}

// ---- Limits ----

constexpr Params<12> limits_params{
    "Limits",
    {{"depth", "None"}, {"nodes", "None"}, {"movetime", "None"}, {"mate", "None"}, {"infinite", "False"}, {"ponder", "False"}, {"white_time", "None"}, {"black_time", "None"}, {"white_increment", "None"},
     {"black_increment", "None"}, {"moves_to_go", "None"}, {"search_moves", "None"}},
    0,
    0};

// The Args indices follow the order of limits_params: 0 depth, 1 nodes, 2 movetime, 3 mate, 4
// infinite, 5 ponder, 6 to 9 the clocks and increments, 10 moves_to_go, 11 search_moves. When
// several arguments are bad, the first failing conversion in this order is the one raised.
uci::Limits limits_new(PyTypeObject*, const Args<12>& a) {
  uci::Limits l;
  // A missing argument and an explicit None are treated alike for every field whose default is
  // None.
  auto present = [](PyObject* o) { return o && o != Py_None; };
  if (present(a[0])) l.depth = u32_arg(a[0], "depth");
  if (present(a[1])) l.nodes = uint_arg(a[1], "nodes", 64);
  if (present(a[3])) l.mate = u32_arg(a[3], "mate");
  // infinite and ponder default to False rather than None, so whatever is passed goes to bool_arg.
  if (a[4]) l.infinite = bool_arg(a[4], "infinite");
  if (a[5]) l.ponder = bool_arg(a[5], "ponder");
  // Clock values go through wire_seconds_arg, which also requires the duration to fit as whole
  // milliseconds on the "go" line.
  if (present(a[6])) l.white_time = wire_seconds_arg(a[6], "white_time");
  if (present(a[7])) l.black_time = wire_seconds_arg(a[7], "black_time");
  if (present(a[8])) l.white_increment = wire_seconds_arg(a[8], "white_increment");
  if (present(a[9])) l.black_increment = wire_seconds_arg(a[9], "black_increment");
  if (present(a[2])) l.movetime = wire_seconds_arg(a[2], "movetime");
  if (present(a[10])) l.moves_to_go = u32_arg(a[10], "moves_to_go");
  if (present(a[11])) {
    l.search_moves = texts_arg(a[11], "search_moves");
    // Each entry gets only the shape check of uci_move_text; whether the move is legal in the
    // searched position is left to the engine.
    for (const std::string& m : l.search_moves)
      if (!uci_move_text(m)) throw_value_error("search_moves: " + quote(m) + " is not a move in UCI notation");
  }
  return l;
}

PyObject* limits_depth(const uci::Limits& l) { return to_py(l.depth); }
PyObject* limits_nodes(const uci::Limits& l) { return to_py(l.nodes); }
PyObject* limits_movetime(const uci::Limits& l) { return l.movetime ? seconds_py(*l.movetime) : Py_NewRef(Py_None); }
PyObject* limits_mate(const uci::Limits& l) { return to_py(l.mate); }
bool limits_infinite(const uci::Limits& l) { return l.infinite; }
bool limits_ponder(const uci::Limits& l) { return l.ponder; }
PyObject* limits_white_time(const uci::Limits& l) { return l.white_time ? seconds_py(*l.white_time) : Py_NewRef(Py_None); }
PyObject* limits_black_time(const uci::Limits& l) { return l.black_time ? seconds_py(*l.black_time) : Py_NewRef(Py_None); }
PyObject* limits_white_increment(const uci::Limits& l) { return l.white_increment ? seconds_py(*l.white_increment) : Py_NewRef(Py_None); }
PyObject* limits_black_increment(const uci::Limits& l) { return l.black_increment ? seconds_py(*l.black_increment) : Py_NewRef(Py_None); }
PyObject* limits_moves_to_go(const uci::Limits& l) { return to_py(l.moves_to_go); }
Ref limits_search_moves(const uci::Limits& l) { return text_list(l.search_moves); }
// The repr reuses the exact "go" line these limits would produce. Empty limits show as the bare go
// line.
std::string limits_repr(const uci::Limits& l) {
  return "<Limits " + uci::Command{.keyword = uci::Keyword::Go, .limits = l}.to_line() + ">";
}

// Every entry has a null setter, so Limits attributes are read-only once constructed.
PyGetSetDef limits_getset[] = {
    {"depth", getter<limits_depth>, nullptr, "Plies to search.", nullptr},
    {"nodes", getter<limits_nodes>, nullptr, "Nodes to search.", nullptr},
    {"movetime", getter<limits_movetime>, nullptr, "Seconds to search for.", nullptr},
    {"mate", getter<limits_mate>, nullptr, "Moves to a mate to search for.", nullptr},
    {"infinite", getter<limits_infinite>, nullptr, "Whether the search runs until stopped.", nullptr},
    {"ponder", getter<limits_ponder>, nullptr, "Whether the search runs on the move the position ends with.", nullptr},
    {"white_time", getter<limits_white_time>, nullptr, "White's clock, in seconds.", nullptr},
    {"black_time", getter<limits_black_time>, nullptr, "Black's clock, in seconds.", nullptr},
    {"white_increment", getter<limits_white_increment>, nullptr, "White's increment per move, in seconds.", nullptr},
    {"black_increment", getter<limits_black_increment>, nullptr, "Black's increment per move, in seconds.", nullptr},
    {"moves_to_go", getter<limits_moves_to_go>, nullptr, "Moves left to the next time control.", nullptr},
    {"search_moves", getter<limits_search_moves>, nullptr, "The only moves to consider, in UCI notation.", nullptr},
    {},
};

// Py_tp_new routes construction through construct<limits_params, limits_new>, which parses
// arguments against the same Params the docstring's signature is built from.
PyType_Slot limits_slots[] = {
    {Py_tp_doc, class_doc<limits_params,
     "What bounds a search. Times are seconds; nothing set asks the engine to\n"
     "search until stopped.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<limits_params, limits_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<uci::Limits>)},
    {Py_tp_getset, limits_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<limits_repr>)},
    {},
};

PyType_Spec limits_spec = {
    .name = "varo.uci.Limits",
    .basicsize = sizeof(Boxed<uci::Limits>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = limits_slots,
};

// For a missing or None argument this returns the caller's `none`. The caller must keep that
// object alive as long as it uses the reference.
const uci::Limits& limits_arg(PyObject* o, const char* name, uci::Limits& none) {
  if (!o || o == Py_None) return none;
  // is_instance guards unbox, so a Limits reference is returned only for a real Limits object.
  if (!is_instance<uci::Limits>(o)) wrong_type(name, "Limits", o);
  return unbox<uci::Limits>(o);
}

// ---- Option ----

struct OptionHandle {
  // A separate struct gives Option its own boxed class, keyed through ClassOf<OptionHandle>.
  uci::OptionSpec spec;
};

// The value rule: a Python value of the option's own type.
uci::OptionValue value_rule(const uci::OptionSpec& spec, PyObject* v, std::string_view shown_name) {
  using uci::OptionKind;
  // Indexed by kind: 0 for check, 1 for spin, 2 for combo, 3 for button, 4 for string.
  static constexpr const char* takes[] = {"True or False", "an integer", "one of its values", "no value", "text"};
  auto refuse = [&](const char* what) {
    throw_value_error("option " + quote(shown_name) + " is a " + std::string(uci::option_kind_text(spec.kind)) +
                      " option, which takes " + what);
  };
  // A missing value and an explicit None both count as "no value".
  bool none = !v || v == Py_None;
  uci::OptionValue out{.kind = spec.kind};
  // A button is the only kind that takes no value; anything passed to it is refused. Its
  // OptionValue carries only the kind.
  if (spec.kind == OptionKind::Button) {
    if (!none) refuse(takes[3]);
    return out;
  }
  // Every kind other than button needs a value.
  if (none) refuse("a value");
  switch (spec.kind) {
    case OptionKind::Check:
      if (!PyBool_Check(v)) refuse(takes[0]);
      out.flag = v == Py_True;
      break;
    case OptionKind::Spin: {
      // bool is refused for a spin even though it is an int subclass.
      if (!PyLong_Check(v) || PyBool_Check(v)) refuse(takes[1]);
      int overflow = 0;
      long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
      // An int outside long long is reported as the same "takes an integer" refusal rather than as
      // OverflowError.
      if (overflow) refuse(takes[1]);
      if (n == -1 && PyErr_Occurred()) throw ErrorSet{};
      out.number = n;
      break;
    }
    // Combo and string both take text. The combo refusal names its values, while the string
    // refusal says only "text".
    default:
      if (!PyUnicode_Check(v)) refuse(takes[spec.kind == OptionKind::Combo ? 2 : 4]);
      out.text = std::string(text_arg(v, "value").view);
      // The text must fit on one line because it is written into the setoption line. This check is
      // about shape only; the domain (min, max, vars) is judged elsewhere by spec.accepts.
      if (!uci::single_line(out.text))
        throw_value_error("option " + quote(spec.name) + ": " + quote(out.text) + " holds a line break or NUL");
      break;
  }
  return out;
}

PyObject* option_name(const OptionHandle& o) { return to_py(o.spec.name); }
PyObject* option_type(const OptionHandle& o) { return to_py(uci::option_kind_text(o.spec.kind)); }
// The default is returned as a value of the option's own type: bool for check, int for spin, None
// for button, and text for combo and string.
PyObject* option_default(const OptionHandle& o) {
  switch (o.spec.kind) {
    case uci::OptionKind::Check: return to_py(o.spec.check_default);
    case uci::OptionKind::Spin: return to_py(o.spec.spin_default);
    case uci::OptionKind::Button: return Py_NewRef(Py_None);
    default: return to_py(o.spec.text_default);
  }
}
// min and max belong only to a spin; every other kind gives None.
PyObject* option_min(const OptionHandle& o) { return o.spec.kind == uci::OptionKind::Spin ? to_py(o.spec.min) : Py_NewRef(Py_None); }
PyObject* option_max(const OptionHandle& o) { return o.spec.kind == uci::OptionKind::Spin ? to_py(o.spec.max) : Py_NewRef(Py_None); }
Ref option_vars(const OptionHandle& o) { return text_list(o.spec.vars); }
std::string option_repr(const OptionHandle& o) {
  return "<Option " + o.spec.name + " type " + std::string(uci::option_kind_text(o.spec.kind)) + ">";
}

// value is the single parameter and defaults to None, so calling value_text() with no argument
// fits a button.
constexpr Params<1> value_text_params{"value_text", {{"value", "None"}}, 1, 0};
PyObject* option_value_text(const OptionHandle& o, const Args<1>& a) {
  // Two stages: value_rule checks the Python type, then spec.accepts checks the declared domain. A
  // returned reason string is the refusal text.
  uci::OptionValue v = value_rule(o.spec, a[0], o.spec.name);
  if (auto reason = o.spec.accepts(v)) throw_value_error("option " + quote(o.spec.name) + ": " + *reason);
  return to_py(v.to_text());
}

PyMethodDef option_methods[] = {
    method_def<value_text_params, option_value_text,
     "The text a `setoption` carries to set this option to `value`, refusing\n"
     "a value the declared domain does not accept; `None` for a button.">(),
    {},
};

PyGetSetDef option_getset[] = {
    {"name", getter<option_name>, nullptr, "The name to set it by, as the engine wrote it.", nullptr},
    {"type", getter<option_type>, nullptr, "`check`, `spin`, `combo`, `button` or `string`.", nullptr},
    {"default", getter<option_default>, nullptr, "The value the engine starts with, of this option's own type.", nullptr},
    {"min", getter<option_min>, nullptr, "The smallest value a `spin` accepts.", nullptr},
    {"max", getter<option_max>, nullptr, "The largest value a `spin` accepts.", nullptr},
    {"vars", getter<option_vars>, nullptr, "The values a `combo` offers, in the order declared.", nullptr},
    {},
};

PyType_Slot option_slots[] = {
    {Py_tp_doc, const_cast<char*>("One option an engine offers, and the domain it declared for it.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<OptionHandle>)},
    {Py_tp_methods, option_methods},
    {Py_tp_getset, option_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<option_repr>)},
    {},
};

PyType_Spec option_spec = {
    .name = "varo.uci.Option",
    .basicsize = sizeof(Boxed<OptionHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = option_slots,
};

// ---- Info ----

struct InfoHandle {
  // The raw Info is kept alongside its lines already turned into Move values, so the getters
  // convert nothing again.
  uci::Info info;
  std::vector<Move> pv, refutation, currline;
  std::optional<Move> currmove;
};

// The move lines are read from `info` before it is moved into the handle. Moving first would leave
// pv, refutation and the rest empty.
InfoHandle read_info(uci::Info info, const Game& game) {
  InfoHandle h;
  h.pv = uci::moves_of_line(game, info.pv);
  h.refutation = uci::moves_of_line(game, info.refutation);
  if (info.currline) h.currline = uci::moves_of_line(game, *info.currline);
  // currline and currmove are optional in the report and are converted only when present.
  if (info.currmove) h.currmove = uci::read_move(game, *info.currmove);
  h.info = std::move(info);
  return h;
}

PyObject* info_depth(const InfoHandle& h) { return to_py(h.info.depth); }
PyObject* info_seldepth(const InfoHandle& h) { return to_py(h.info.seldepth); }
PyObject* info_time(const InfoHandle& h) { return h.info.time ? seconds_py(*h.info.time) : Py_NewRef(Py_None); }
PyObject* info_nodes(const InfoHandle& h) { return to_py(h.info.nodes); }
PyObject* info_nps(const InfoHandle& h) { return to_py(h.info.nps); }
Ref info_pv(const InfoHandle& h) { return move_list(h.pv); }
PyObject* info_multipv(const InfoHandle& h) { return to_py(h.info.multipv); }
PyObject* info_cp(const InfoHandle& h) {
  // cp and mate share the `score` field, and score_kind decides which getter shows it. The other
  // getter gives None.
  return h.info.score_kind == uci::ScoreKind::Centipawns ? to_py(h.info.score) : Py_NewRef(Py_None);
}
PyObject* info_mate(const InfoHandle& h) {
  return h.info.score_kind == uci::ScoreKind::Mate ? to_py(h.info.score) : Py_NewRef(Py_None);
}
PyObject* info_bound(const InfoHandle& h) {
  // Bound::None means the score is exact and shows as None. Any other bound is spelled as the UCI
  // keyword.
  if (h.info.bound == uci::Bound::None) return Py_NewRef(Py_None);
  return to_py(h.info.bound == uci::Bound::Lower ? "lowerbound" : "upperbound");
}
PyObject* info_wdl(const InfoHandle& h) {
  if (!h.info.wdl) return Py_NewRef(Py_None);
  const auto& w = *h.info.wdl;
  // "(III)" builds a tuple of three unsigned ints: win, draw, loss.
  return check(Py_BuildValue("(III)", w[0], w[1], w[2]));
}
PyObject* info_currmove(const InfoHandle& h) { return to_py(h.currmove); }
PyObject* info_currmovenumber(const InfoHandle& h) { return to_py(h.info.currmovenumber); }
PyObject* info_hashfull(const InfoHandle& h) { return to_py(h.info.hashfull); }
PyObject* info_tbhits(const InfoHandle& h) { return to_py(h.info.tbhits); }
PyObject* info_sbhits(const InfoHandle& h) { return to_py(h.info.sbhits); }
PyObject* info_cpuload(const InfoHandle& h) { return to_py(h.info.cpuload); }
Ref info_refutation(const InfoHandle& h) { return move_list(h.refutation); }
Ref info_currline(const InfoHandle& h) { return move_list(h.currline); }
PyObject* info_currline_cpu(const InfoHandle& h) { return to_py(h.info.currline_cpu); }
PyObject* info_string(const InfoHandle& h) { return to_py(h.info.string); }
Ref info_unknown(const InfoHandle& h) { return text_list(h.info.unknown); }
// Gives for example "<Info depth 12 cp 35 pv e2e4 e7e5>". A missing depth shows as "-", and a
// missing score leaves out the cp or mate part.
std::string info_repr(const InfoHandle& h) {
  std::string s = "<Info depth " + (h.info.depth ? std::to_string(*h.info.depth) : std::string("-"));
  if (h.info.score_kind == uci::ScoreKind::Centipawns) s += " cp " + std::to_string(h.info.score);
  if (h.info.score_kind == uci::ScoreKind::Mate) s += " mate " + std::to_string(h.info.score);
  s += " pv ";
  for (std::size_t i = 0; i < h.pv.size(); ++i) s += (i ? " " : "") + move_text(h.pv[i]);
  return s + ">";
}

PyGetSetDef info_getset[] = {
    {"depth", getter<info_depth>, nullptr, "Plies searched.", nullptr},
    {"seldepth", getter<info_seldepth>, nullptr, "Plies searched on the deepest line.", nullptr},
    {"time", getter<info_time>, nullptr, "Seconds spent.", nullptr},
    {"nodes", getter<info_nodes>, nullptr, "Nodes searched.", nullptr},
    {"nps", getter<info_nps>, nullptr, "Nodes per second.", nullptr},
    {"pv", getter<info_pv>, nullptr, "The principal variation, up to the first move that is not legal.", nullptr},
    {"multipv", getter<info_multipv>, nullptr, "Which of the ranked variations this report is, counting from 1.", nullptr},
    {"cp", getter<info_cp>, nullptr, "The score in centipawns, from the side to move's point of view.", nullptr},
    {"mate", getter<info_mate>, nullptr, "Moves to a forced mate, negative when it is against the side to move.", nullptr},
    {"bound", getter<info_bound>, nullptr, "`lowerbound`, `upperbound`, or `None` when the score is exact.", nullptr},
    {"wdl", getter<info_wdl>, nullptr, "Win, draw and loss in permille, for the side to move.", nullptr},
    {"currmove", getter<info_currmove>, nullptr, "The move being searched.", nullptr},
    {"currmovenumber", getter<info_currmovenumber>, nullptr, "Its ordinal among the root moves, counting from 1.", nullptr},
    {"hashfull", getter<info_hashfull>, nullptr, "How full the hash table is, in permille.", nullptr},
    {"tbhits", getter<info_tbhits>, nullptr, "Endgame-table hits.", nullptr},
    {"sbhits", getter<info_sbhits>, nullptr, "Shredder-base hits.", nullptr},
    {"cpuload", getter<info_cpuload>, nullptr, "CPU load, in permille.", nullptr},
    {"refutation", getter<info_refutation>, nullptr, "The move refuted followed by the line that refutes it.", nullptr},
    {"currline", getter<info_currline>, nullptr, "The line a CPU is searching now.", nullptr},
    {"currline_cpu", getter<info_currline_cpu>, nullptr, "Which CPU `currline` belongs to, when the engine says.", nullptr},
    {"string", getter<info_string>, nullptr, "The rest of the line after `string`, spacing kept.", nullptr},
    {"unknown", getter<info_unknown>, nullptr, "Tokens the parser did not understand, in the order they arrived.", nullptr},
    {},
};

PyType_Slot info_slots[] = {
    {Py_tp_doc, const_cast<char*>("One `info` line of a search, with its moves read against the position\nsearched.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<InfoHandle>)},
    {Py_tp_getset, info_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<info_repr>)},
    {},
};

PyType_Spec info_spec = {
    .name = "varo.uci.Info",
    .basicsize = sizeof(Boxed<InfoHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = info_slots,
};

// ---- Answer ----

PyObject* answer_best(const uci::Answer& a) { return to_py(a.best); }
PyObject* answer_ponder(const uci::Answer& a) { return to_py(a.ponder); }
// An answer without a best move shows as "<Answer (none)>".
std::string answer_repr(const uci::Answer& a) { return a.best ? "<Answer " + move_text(*a.best) + ">" : "<Answer (none)>"; }

PyGetSetDef answer_getset[] = {
    {"best", getter<answer_best>, nullptr, "The move chosen, or `None` when the engine reported that it has none.", nullptr},
    {"ponder", getter<answer_ponder>, nullptr, "The reply it expects.", nullptr},
    {},
};

PyType_Slot answer_slots[] = {
    {Py_tp_doc, const_cast<char*>("An engine's answer to a search.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<uci::Answer>)},
    {Py_tp_getset, answer_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<answer_repr>)},
    {},
};

PyType_Spec answer_spec = {
    .name = "varo.uci.Answer",
    .basicsize = sizeof(Boxed<uci::Answer>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = answer_slots,
};

// ---- Command ----

Ref command_object(uci::Command c) { return box(std::move(c)); }

// These constructors ignore their first argument. The type disallows instantiation, so static
// methods are the only way to make a Command.
Ref command_uci(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::Uci)); }
Ref command_isready(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::IsReady)); }
Ref command_ucinewgame(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::UciNewGame)); }
Ref command_stop(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::Stop)); }
Ref command_ponderhit(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::PonderHit)); }
Ref command_quit(PyObject*) { return command_object(uci::Command::plain(uci::Keyword::Quit)); }

constexpr Params<1> debug_params{"debug", {"on"}};
Ref command_debug(PyObject*, const Args<1>& a) {
  // A Command with only the fields for its keyword set; `on` is converted with bool_arg.
  return command_object(uci::Command{.keyword = uci::Keyword::Debug, .on = bool_arg(a[0], "on")});
}

// name and value become parts of one setoption line, so both pass the one-line rule. A None value
// leaves value unset, which is how a button is set.
constexpr Params<2> setoption_params{"setoption", {"name", {"value", "None"}}, 2, 1};
Ref command_setoption(PyObject*, const Args<2>& a) {
  uci::Command c{.keyword = uci::Keyword::SetOption, .name = line_text_arg(a[0], "name")};
  if (a[1] && a[1] != Py_None) c.value = line_text_arg(a[1], "value");
  return command_object(std::move(c));
}

constexpr Params<2> position_params{"position", {"game", {"castling", "None"}}, 2, 1};
Ref command_position(PyObject*, const Args<2>& a) {
  const Game& game = game_arg(a[0], "game");
  // Without an explicit style, uci::engine_castling picks one from the game.
  CastlingStyle style = a[1] && a[1] != Py_None ? castling_style_arg(a[1], "castling") : uci::engine_castling(game);
  return command_object(uci::Command{.keyword = uci::Keyword::Position, .setup = uci::Setup::of_game(game, style)});
}

constexpr Params<1> go_params{"go", {{"limits", "None"}}, 1, 0};
Ref command_go(PyObject*, const Args<1>& a) {
  // `none` stands in for missing limits and must outlive the Command built from it, which it does
  // by living in this scope.
  uci::Limits none;
  return command_object(uci::Command{.keyword = uci::Keyword::Go, .limits = limits_arg(a[0], "limits", none)});
}

// Serves both to_line() and str(command), so the two always agree.
std::string command_to_line(const uci::Command& c) { return c.to_line(); }
PyObject* command_keyword(const uci::Command& c) { return to_py(uci::keyword_text(c.keyword)); }
std::string command_repr(const uci::Command& c) { return "<Command " + c.to_line() + ">"; }

// All entries except to_line are static constructors; to_line needs an existing Command.
PyMethodDef command_methods[] = {
    noargs_static_def<"uci", command_uci,
     "Ask the engine to identify itself and list its options.">(),
    static_def<debug_params, command_debug,
     "Turn the engine's `info string` diagnostics on or off.">(),
    noargs_static_def<"isready", command_isready,
     "Ask for a `readyok`.">(),
    static_def<setoption_params, command_setoption,
     "Set one option; the text is the value as the engine will read it, and\n"
     "`None` is what a button carries.">(),
    noargs_static_def<"ucinewgame", command_ucinewgame,
     "Announce that the next position belongs to a new game.">(),
    static_def<position_params, command_position,
     "Set the position to `game`, its moves written as `castling` asks, or as\n"
     "an engine reads them: the king's two squares in classic chess, and king\n"
     "takes rook in Chess960, where the engine is in its `UCI_Chess960` mode.">(),
    static_def<go_params, command_go,
     "Start searching under `limits`; none asks for a search until stopped.">(),
    noargs_static_def<"stop", command_stop,
     "Ask the search to finish now.">(),
    noargs_static_def<"ponderhit", command_ponderhit,
     "Tell the engine the move it is pondering on was played.">(),
    noargs_static_def<"quit", command_quit,
     "Ask the engine to exit.">(),
    noargs_def<"to_line", command_to_line,
     "The line to write, without its newline.">(),
    {},
};

PyGetSetDef command_getset[] = {
    {"keyword", getter<command_keyword>, nullptr, "The keyword the command is named by.", nullptr},
    {},
};

PyType_Slot command_slots[] = {
    {Py_tp_doc, const_cast<char*>("One line a client sends to an engine.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<uci::Command>)},
    {Py_tp_methods, command_methods},
    {Py_tp_getset, command_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<command_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<command_to_line>)},
    {},
};

PyType_Spec command_spec = {
    .name = "varo.uci.protocol.Command",
    .basicsize = sizeof(Boxed<uci::Command>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = command_slots,
};

// ---- Message ----

struct MessageHandle {
  uci::Message message;
  // Holding the original str lets `line` return the same object the caller passed to uci_parse.
  Ref line;  // the str exactly as passed in
  InfoHandle info;
  uci::Answer answer;
};

// Moves are read against `game` while it is at hand. Only the info or the answer matching the
// message's kind is filled.
Ref message_object(uci::Message m, Ref line, const Game& game) {
  MessageHandle h;
  if (m.kind == uci::MessageKind::Info) h.info = read_info(std::move(m.info), game);
  if (m.kind == uci::MessageKind::BestMove) {
    // The best move is converted only when bestmove named one. The ponder reply is worked out by
    // uci::ponder_move from the same line.
    if (m.bestmove.best) h.answer.best = uci::read_move(game, *m.bestmove.best);
    h.answer.ponder = uci::ponder_move(m.bestmove, game);
  }
  h.message = std::move(m);
  h.line = std::move(line);
  return box(std::move(h));
}

PyObject* message_kind(const MessageHandle& h) { return to_py(uci::message_kind_text(h.message.kind)); }
// Returns a new reference to the stored str, not a copy.
PyObject* message_line(const MessageHandle& h) { return Py_NewRef(h.line.get()); }
PyObject* message_key(const MessageHandle& h) { return h.message.kind == uci::MessageKind::Id ? to_py(h.message.key) : Py_NewRef(Py_None); }
PyObject* message_value(const MessageHandle& h) { return h.message.kind == uci::MessageKind::Id ? to_py(h.message.value) : Py_NewRef(Py_None); }
// A kind-specific getter gives None for other kinds. For its own kind, each access boxes a fresh
// object from the stored data.
Ref message_option(const MessageHandle& h) {
  if (h.message.kind != uci::MessageKind::Option) return Ref::borrow(Py_None);
  return box(OptionHandle{h.message.option});
}
Ref message_info(const MessageHandle& h) {
  if (h.message.kind != uci::MessageKind::Info) return Ref::borrow(Py_None);
  return box(h.info);
}
Ref message_answer(const MessageHandle& h) {
  if (h.message.kind != uci::MessageKind::BestMove) return Ref::borrow(Py_None);
  return box(h.answer);
}
// The repr quotes the parsed line held in the message, not the stored Python str.
std::string message_repr(const MessageHandle& h) {
  return "<Message " + std::string(uci::message_kind_text(h.message.kind)) + " " + quote(h.message.line) + ">";
}

PyGetSetDef message_getset[] = {
    {"kind", getter<message_kind>, nullptr,
     "`id`, `uciok`, `readyok`, `option`, `info`, `bestmove`, or `raw` for a line\nthe grammar has no reading for.", nullptr},
    {"line", getter<message_line>, nullptr, "The line as it arrived.", nullptr},
    {"key", getter<message_key>, nullptr, "What an `id` names: `name`, `author`, or the key the engine chose.", nullptr},
    {"value", getter<message_value>, nullptr, "The rest of an `id` line.", nullptr},
    {"option", getter<message_option>, nullptr, "The option an `option` line declares.", nullptr},
    {"info", getter<message_info>, nullptr, "The report an `info` line carries.", nullptr},
    {"answer", getter<message_answer>, nullptr, "The answer a `bestmove` line carries.", nullptr},
    {},
};

PyType_Slot message_slots[] = {
    {Py_tp_doc, const_cast<char*>("One line an engine sent, read into what it says.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<MessageHandle>)},
    {Py_tp_getset, message_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<message_repr>)},
    {},
};

PyType_Spec message_spec = {
    .name = "varo.uci.protocol.Message",
    .basicsize = sizeof(Boxed<MessageHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = message_slots,
};

constexpr Params<2> parse_params{"uci_parse", {"line", {"game", "None"}}, 2, 1};
Ref uci_parse_impl(PyObject*, const Args<2>& a) {
  // The line is checked before the game, so a non-str line is reported even when `game` is also
  // wrong.
  Text line = text_arg(a[0], "line");
  const Game& game = a[1] && a[1] != Py_None ? game_arg(a[1], "game") : classic_start_game();
  // Ref::borrow adds a reference to the caller's str so the message can hand back that same
  // object.
  return message_object(uci::parse(line.view), Ref::borrow(a[0]), game);
}

// ---- Session ----

uci::Session session_new(PyTypeObject*, const Args<0>&) { return {}; }
// Session takes no arguments; session_new gives a default-constructed uci::Session.
constexpr Params<0> session_params{"Session", {}};

constexpr Params<1> sent_params{"sent", {"command"}};
PyObject* session_sent(uci::Session& s, const Args<1>& a) {
  if (!is_instance<uci::Command>(a[0])) wrong_type("command", "Command", a[0]);
  // A command this state has no room for raises ProtocolError with the session's reason text.
  if (auto e = s.sent(unbox<uci::Command>(a[0]))) throw_uci(protocol_error, e->text());
  return Py_NewRef(Py_None);
}

constexpr Params<1> received_params{"received", {"message"}};
PyObject* session_received(uci::Session& s, const Args<1>& a) {
  if (!is_instance<MessageHandle>(a[0])) wrong_type("message", "Message", a[0]);
  // Only the parsed message inside the MessageHandle is recorded; its converted moves play no
  // part.
  if (auto e = s.received(unbox<MessageHandle>(a[0]).message)) throw_uci(protocol_error, e->text());
  return Py_NewRef(Py_None);
}

PyObject* session_state(const uci::Session& s) { return to_py(uci::state_text(s.state)); }
// pending_ready is the count of isready commands not yet answered by readyok.
PyObject* session_pending(const uci::Session& s) { return to_py(s.pending_ready); }
std::string session_repr(const uci::Session& s) { return "<Session " + std::string(uci::state_text(s.state)) + ">"; }

constexpr const char* state_doc =
    "What the engine is doing: `started`, `identifying`, `idle`,\n`searching`, `pondering` or `quitting`.";

PyMethodDef session_methods[] = {
    method_def<sent_params, session_sent,
     "Records a command as sent, raising `ProtocolError` for one this state\n"
     "has no room for.">(),
    method_def<received_params, session_received,
     "Records a message as received, raising `ProtocolError` for one this\n"
     "state has no room for.">(),
    {},
};

PyGetSetDef session_getset[] = {
    {"state", getter<session_state>, nullptr, state_doc, nullptr},
    {"pending_ready", getter<session_pending>, nullptr, "How many `isready` commands are still unanswered.", nullptr},
    {},
};

PyType_Slot session_slots[] = {
    {Py_tp_doc, class_doc<session_params,
     "Which commands may go out and which messages may come in, tracked over one\n"
     "conversation.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<session_params, session_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<uci::Session>)},
    {Py_tp_methods, session_methods},
    {Py_tp_getset, session_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<session_repr>)},
    {},
};

PyType_Spec session_spec = {
    .name = "varo.uci.protocol.Session",
    .basicsize = sizeof(Boxed<uci::Session>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = session_slots,
};

// ---- Engine ----

// The engine an Engine object and its searches share. `lock` serialises calls and is only
// ever taken with the interpreter lock released; `view` guards the pointer and the
// timeout for readers that must not wait behind a running call.
struct Slot {
  // Held for the whole of each engine call, so calls from several threads run one at a time.
  std::mutex lock;
  mutable std::mutex view;
  std::shared_ptr<uci::Engine> engine;
  Duration timeout{10, 0};

  // Returns a copy of the shared_ptr. The caller keeps the engine alive even if another thread
  // takes it out of the slot meanwhile.
  std::shared_ptr<uci::Engine> current() const {
    std::lock_guard g(view);
    return engine;
  }
  // Leaves the slot empty. Every later current() gives null, which blocking() reports as a closed
  // engine.
  std::shared_ptr<uci::Engine> take() {
    std::lock_guard g(view);
    return std::move(engine);
  }
};

struct EngineHandle {
  // A shared_ptr lets Search objects keep the slot after the Engine object that made them is gone.
  std::shared_ptr<Slot> slot;
};

// Lets a wait stop for Ctrl-C: takes the interpreter lock back for a moment to run the
// signal handlers; a pending exception ends the wait.
bool signals_gate(void* arg) {
  auto* state = static_cast<PyThreadState**>(arg);
  // The thread state is stored through `arg`, so the state saved again after the handlers run is
  // the one the caller later restores.
  PyEval_RestoreThread(*state);
  int r = PyErr_CheckSignals();
  *state = PyEval_SaveThread();
  // A nonzero result means a handler raised. Returning false ends the wait with that exception
  // pending.
  return r == 0;
}

// Runs `body(engine)` with the interpreter lock released and the slot's lock held; an
// empty slot is a closed engine. `timeout` replaces the engine's own for this call.
template <class F>
auto blocking(Slot& slot, std::optional<Duration> timeout, F&& body) -> decltype(body(std::declval<uci::Engine&>())) {
  using R = decltype(body(std::declval<uci::Engine&>()));
  // Declared first so it is destroyed last: the slot's lock and the Restore guard are released
  // before the interpreter lock is retaken. Waiting for slot.lock therefore happens without the
  // interpreter lock, as Slot's rule requires.
  struct Released {
    PyThreadState* state = PyEval_SaveThread();
    ~Released() { PyEval_RestoreThread(state); }
  } released;
  std::unique_lock lock(slot.lock);
  auto engine = slot.current();
  if (!engine) {
    // A closed engine is reported in whichever error shape the body returns: an optional error, or
    // an Unexpected inside Expected.
    uci::Error closed{.kind = uci::Error::Kind::Closed};
    if constexpr (std::is_same_v<R, std::optional<uci::Error>>) return R(closed);
    else return R(Unexpected{closed});
  }
  Duration saved;
  {
    // The default timeout is read under `view` because engine_timeout_set may write it at any
    // time.
    std::lock_guard g(slot.view);
    saved = slot.timeout;
  }
  // Restores the engine's timeout and clears the gate even when the body returns early or throws.
  // The gate points at released.state, a local that must not outlive this call.
  struct Restore {
    uci::Engine& engine;
    Duration timeout;
    ~Restore() {
      engine.set_gate({});
      engine.set_timeout(timeout);
    }
  } restore{*engine, saved};
  // A per-call timeout overrides the slot's default only for this call; Restore puts the default
  // back.
  engine->set_timeout(timeout ? *timeout : saved);
  engine->set_gate(uci::Gate{signals_gate, &released.state});
  return body(*engine);
}

// Wraps a call that gives only an optional error.
template <class F>
void blocking_call(Slot& slot, std::optional<Duration> timeout, F&& body) {
  // Adapts a body returning std::optional<uci::Error> so blocking() returns the same type, then
  // raises any error only after the interpreter lock is back.
  auto e = blocking(slot, timeout, [&](uci::Engine& engine) -> std::optional<uci::Error> { return body(engine); });
  check_engine(e);
}

std::optional<Duration> timeout_arg(PyObject* o) {
  // None means no override, so the engine's own timeout applies.
  if (!o || o == Py_None) return std::nullopt;
  return seconds_arg(o, "timeout");
}

// command and args may be positional; cwd and timeout are keyword-only, since the "*" goes before
// index 2.
constexpr Params<4> engine_params{"Engine", {"command", {"args", "()"}, {"cwd", "None"}, {"timeout", "10.0"}}, 2, 1};
Ref engine_new(PyTypeObject*, const Args<4>& a) {
  uci::Launch launch;
  // PyOS_FSPath accepts str, bytes or os.PathLike. Its TypeError is replaced by the binding's own
  // wrong-type message naming `command`, while any other error passes through.
  Ref command = Ref::steal(PyOS_FSPath(a[0]));
  if (!command) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      wrong_type("command", "str, bytes or os.PathLike", a[0]);
    }
    throw ErrorSet{};
  }
  // PyUnicode_FSConverter encodes a str with the filesystem encoding and passes bytes through. Its
  // new reference is owned by `bytes` until the contents are copied out.
  auto fs_bytes = [](PyObject* path) {
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path, &encoded)) throw ErrorSet{};
    Ref bytes = Ref::steal(encoded);
    return std::string(PyBytes_AS_STRING(encoded), std::size_t(PyBytes_GET_SIZE(encoded)));
  };
  launch.command = fs_bytes(command.get());
  if (a[1]) launch.args = texts_arg(a[1], "args");
  if (a[2] && a[2] != Py_None) {
    Ref cwd = Ref::steal(PyOS_FSPath(a[2]));
    if (!cwd) throw ErrorSet{};
    launch.cwd = fs_bytes(cwd.get());
  }
  if (a[3]) launch.timeout = seconds_arg(a[3], "timeout");
  // The NUL checks run after conversion because argv entries and paths end at NUL, so an embedded
  // one would cut the text short.
  for (const std::string& arg : launch.args)
    if (arg.find('\0') != std::string::npos) throw_value_error("args: an argument cannot hold NUL");
  if (launch.command.find('\0') != std::string::npos) throw_value_error("command: a path cannot hold NUL");
  // spawn returns an Expected. Its error is raised before a Slot is made, so no Engine object
  // exists for a process that failed to start.
  auto engine = launch.spawn();
  if (!engine) throw_engine_error(engine.error());
  auto slot = std::make_shared<Slot>();
  slot->engine = std::move(*engine);
  // The launch timeout becomes the slot's default for every call not given its own.
  slot->timeout = launch.timeout;
  return box(EngineHandle{std::move(slot)});
}

// Properties read snapshots: they never wait behind a running call.
PyObject* engine_timeout_get(const EngineHandle& h) {
  // Reads only under `view`, so this never waits behind a running call. A closed engine reports
  // 0.0.
  std::lock_guard g(h.slot->view);
  return h.slot->engine ? seconds_py(h.slot->timeout) : to_py(0.0);
}

int engine_timeout_set(PyObject* self, PyObject* value, void*) noexcept {
  return guarded<int>(-1, [&] {
    // Deleting the attribute is refused with AttributeError.
    if (!value) throw BuiltinError{PyExc_AttributeError, "timeout cannot be deleted"};
    // The value is checked before the lock is taken. Once the engine is closed, a valid value is
    // accepted but not stored.
    Duration d = seconds_arg(value, "timeout");
    Slot& slot = *unbox<EngineHandle>(self).slot;
    std::lock_guard g(slot.view);
    if (slot.engine) slot.timeout = d;
    return 0;
  });
}

PyObject* engine_name(const EngineHandle& h) {
  auto e = h.slot->current();
  // Once the slot is empty, name and author read as None.
  return e ? to_py(e->identity().name) : Py_NewRef(Py_None);
}
PyObject* engine_author(const EngineHandle& h) {
  auto e = h.slot->current();
  return e ? to_py(e->identity().author) : Py_NewRef(Py_None);
}
Ref engine_options(const EngineHandle& h) {
  Ref dict = Ref::checked(PyDict_New());
  auto e = h.slot->current();
  // A closed engine gives an empty dict.
  if (!e) return dict;
  // A dict keeps insertion order, so options appear in the order e->options() gives them. Each
  // value is a fresh Option holding a copy of the spec.
  for (const uci::OptionSpec& spec : e->options()) {
    Ref name = Ref::steal(to_py(spec.name));
    Ref option = box(OptionHandle{spec});
    check(PyDict_SetItem(dict.get(), name.get(), option.get()));
  }
  return dict;
}
PyObject* engine_state(const EngineHandle& h) {
  auto e = h.slot->current();
  // An empty slot is reported as the quitting state.
  return to_py(uci::state_text(e ? e->state() : uci::State::Quitting));
}
bool engine_is_alive(const EngineHandle& h) {
  auto e = h.slot->current();
  return e && e->is_alive();
}
std::string engine_repr(const EngineHandle& h) {
  auto e = h.slot->current();
  std::string state(uci::state_text(e ? e->state() : uci::State::Quitting));
  auto name = e ? e->identity().name : std::nullopt;
  return name ? "<Engine " + *name + " " + state + ">" : "<Engine " + state + ">";
}

constexpr Params<1> option_params{"option", {"name"}};
Ref engine_option(const EngineHandle& h, const Args<1>& a) {
  Text name = text_arg(a[0], "name");
  auto e = h.slot->current();
  auto spec = e ? e->option(name.view) : std::nullopt;
  // An unknown name gives None rather than raising.
  if (!spec) return Ref::borrow(Py_None);
  return box(OptionHandle{*spec});
}

// Looks the option up and converts the value with the interpreter lock held, then sends.
void set_option_now(const EngineHandle& h, PyObject* name_obj, PyObject* value) {
  Text name = text_arg(name_obj, "name");
  auto e = h.slot->current();
  auto spec = e ? e->option(name.view) : std::nullopt;
  if (!spec) throw_value_error("the engine offers no option " + quote(name.view));
  uci::OptionValue v = value_rule(*spec, value, name.view);
  // The name is sent as the engine declared it, not as the caller typed it. The spec and value are
  // worked out before blocking() because that work touches Python objects.
  std::string declared = spec->name;
  // The slot may be emptied between the lookup above and this call; blocking() then raises
  // EngineDied.
  blocking_call(*h.slot, std::nullopt, [&](uci::Engine& engine) { return engine.set_option(declared, v); });
}

constexpr Params<2> set_option_params{"set_option", {"name", {"value", "None"}}, 2, 1};
PyObject* engine_set_option(const EngineHandle& h, const Args<2>& a) {
  set_option_now(h, a[0], a[1]);
  return Py_NewRef(Py_None);
}

PyObject* engine_handshake(const EngineHandle& h) {
  blocking_call(*h.slot, std::nullopt, [](uci::Engine& e) { return e.handshake(); });
  return Py_NewRef(Py_None);
}

PyObject* engine_is_ready(const EngineHandle& h) {
  blocking_call(*h.slot, std::nullopt, [](uci::Engine& e) { return e.is_ready(); });
  return Py_NewRef(Py_None);
}

PyObject* engine_new_game(const EngineHandle& h) {
  blocking_call(*h.slot, std::nullopt, [](uci::Engine& e) -> std::optional<uci::Error> {
    // ucinewgame, then isready, so the call returns once the engine is ready again. A send error
    // stops before isready.
    if (auto err = e.send(uci::Command::plain(uci::Keyword::UciNewGame))) return err;
    return e.is_ready();
  });
  return Py_NewRef(Py_None);
}

constexpr Params<1> engine_debug_params{"debug", {"on"}};
PyObject* engine_debug(const EngineHandle& h, const Args<1>& a) {
  bool on = bool_arg(a[0], "on");
  blocking_call(*h.slot, std::nullopt, [&](uci::Engine& e) { return e.send(uci::Command{.keyword = uci::Keyword::Debug, .on = on}); });
  return Py_NewRef(Py_None);
}

constexpr Params<1> set_position_params{"set_position", {"game"}};
PyObject* engine_set_position(const EngineHandle& h, const Args<1>& a) {
  // The Game is copied out of the Python object while the interpreter lock is held. The body, run
  // without that lock, reads only this copy.
  Game game = game_arg(a[0], "game");
  blocking_call(*h.slot, std::nullopt, [&](uci::Engine& e) { return e.set_position(game); });
  return Py_NewRef(Py_None);
}

constexpr Params<3> play_params{"play", {"game", {"limits", "None"}, {"timeout", "None"}}, 2, 1};
Ref engine_play(const EngineHandle& h, const Args<3>& a) {
  Game game = game_arg(a[0], "game");
  uci::Limits none;
  const uci::Limits& limits = limits_arg(a[1], "limits", none);
  auto timeout = timeout_arg(a[2]);
  // Limits that would never end are refused before any engine I/O.
  check_engine(uci::refuse_endless(game, limits));
  auto answer = blocking(*h.slot, timeout, [&](uci::Engine& e) { return e.play(game, limits); });
  if (!answer) throw_engine_error(answer.error());
  return box(*answer);
}

constexpr Params<4> analyse_params{"analyse", {"game", {"limits", "None"}, {"multipv", "None"}, {"timeout", "None"}}, 2, 1};
Ref engine_analyse(const EngineHandle& h, const Args<4>& a) {
  Game game = game_arg(a[0], "game");
  uci::Limits none;
  const uci::Limits& limits = limits_arg(a[1], "limits", none);
  auto timeout = timeout_arg(a[3]);
  // Checking first means endless limits leave the engine's MultiPV untouched.
  check_engine(uci::refuse_endless(game, limits));  // before the MultiPV option is set
  if (a[2] && a[2] != Py_None) {
    // The int check only validates the type and its value is discarded. set_option_now then
    // applies the MultiPV option's own rules, and raises ValueError if the engine offers none.
    i64_arg(a[2], "multipv");
    Ref name = Ref::checked(PyUnicode_FromString("MultiPV"));
    set_option_now(h, name.get(), a[2]);
  }
  auto infos = blocking(*h.slot, timeout, [&](uci::Engine& e) { return e.analyse(game, limits); });
  if (!infos) throw_engine_error(infos.error());
  Ref list = Ref::checked(PyList_New(0));
  // Each report is read against `game` and boxed. PyList_Append adds its own reference, and the
  // temporary Ref drops the box's.
  for (uci::Info& info : *infos) check(PyList_Append(list.get(), box(read_info(std::move(info), game)).get()));
  return list;
}

constexpr Params<1> send_line_params{"send_line", {"text"}};
PyObject* engine_send_line(const EngineHandle& h, const Args<1>& a) {
  // Passes the one-line rule, so a single call cannot write more than one line.
  std::string text = line_text_arg(a[0], "text");
  blocking_call(*h.slot, std::nullopt, [&](uci::Engine& e) { return e.send_line(text); });
  return Py_NewRef(Py_None);
}

constexpr Params<1> next_line_params{"next_line", {{"timeout", "None"}}, 1, 0};
PyObject* engine_next_line(const EngineHandle& h, const Args<1>& a) {
  auto timeout = timeout_arg(a[0]);
  // The timeout goes to next_line itself rather than to blocking(). Without one, e.timeout() is
  // the slot's default, set by blocking() just before.
  auto line = blocking(*h.slot, std::nullopt, [&](uci::Engine& e) { return e.next_line(timeout ? *timeout : e.timeout()); });
  if (!line) throw_engine_error(line.error());
  return to_py(*line);
}

// Not built on blocking(), because quit must take the engine out of the slot before talking to it.
PyObject* engine_quit(const EngineHandle& h) {
  struct Released {
    PyThreadState* state = PyEval_SaveThread();
    ~Released() { PyEval_RestoreThread(state); }
  };
  std::shared_ptr<uci::Engine> engine;
  Duration timeout;
  // Starts as an empty optional. A second quit finds the slot empty and answers with that instead
  // of raising.
  Expected<std::optional<int>, uci::Error> code = std::optional<int>();
  {
    // Scoped to this inner block: the lock and the engine reference are let go, and the
    // interpreter lock retaken, before any Python object is built or any error raised.
    Released released;
    std::unique_lock lock(h.slot->lock);
    {
      std::lock_guard g(h.slot->view);
      timeout = h.slot->timeout;
    }
    // Taken out before quitting, so every other call from then on sees a closed engine.
    engine = h.slot->take();
    if (engine) {
      engine->set_timeout(timeout);
      engine->set_gate(uci::Gate{signals_gate, &released.state});
      code = engine->quit();
      engine->set_gate({});
      // The last reference from this call is dropped while the interpreter lock is still released.
      engine.reset();
    }
  }
  if (!code) throw_engine_error(code.error());
  return to_py(*code);
}

// Ends a running call on another thread at once, then empties the slot.
PyObject* engine_kill(const EngineHandle& h) {
  // abandon runs first, without taking the slot's lock, so a call blocked on another thread ends.
  // Taking the lock first would wait for that call.
  if (auto e = h.slot->current()) e->abandon();
  std::shared_ptr<uci::Engine> engine;
  {
    // The interpreter lock is released before waiting on slot.lock. The thread that holds
    // slot.lock needs the interpreter lock back to finish its call.
    PyThreadState* state = PyEval_SaveThread();
    {
      std::unique_lock lock(h.slot->lock);
      engine = h.slot->take();
      if (engine) engine->kill();
      engine.reset();
    }
    PyEval_RestoreThread(state);
  }
  return Py_NewRef(Py_None);
}

PyObject* engine_enter(PyObject* self) { return Py_NewRef(self); }
PyObject* engine_exit(PyObject* self, PyObject* const*, Py_ssize_t) noexcept {
  return guarded<PyObject*>(nullptr, [&] {
    // Ends in engine_quit and discards the exit code. Returning None, which is falsy, lets any
    // exception from the with-block propagate.
    Ref code = Ref::checked(engine_quit(unbox<EngineHandle>(self)));
    return Py_NewRef(Py_None);
  });
}

// ---- Search ----

struct SearchState {
  // The position the search started from, kept so each report's moves are read against it rather
  // than against any later position.
  std::optional<Game> game;
  std::uint64_t number = 0;  // the engine's count of searches when this one started
  std::mutex mutex;          // guards the two below
  uci::Patience patience{Duration{}};  // written only with the slot's lock held
  std::optional<uci::Answer> answer;

  // Returns a copy taken under the mutex, so the caller never reads `answer` while another thread
  // writes it.
  std::optional<uci::Answer> answered() {
    std::lock_guard g(mutex);
    return answer;
  }
  bool expired() {
    std::lock_guard g(mutex);
    return patience.expired();
  }
};

struct SearchHandle {
  // Shares the engine's slot, so a search still works through the engine after its Engine object
  // is gone, until the slot is emptied.
  std::shared_ptr<Slot> slot;
  std::shared_ptr<SearchState> state;
};

constexpr Params<2> go_search_params{"go", {{"limits", "None"}, {"timeout", "None"}}, 1, 0};
Ref engine_go(const EngineHandle& h, const Args<2>& a) {
  uci::Limits none;
  const uci::Limits& limits = limits_arg(a[0], "limits", none);
  auto timeout = timeout_arg(a[1]);
  auto state = std::make_shared<SearchState>();
  // game, number and patience are filled inside the locked body, right after start_search. They
  // therefore match the search just started, not a later one.
  check_engine(blocking(*h.slot, timeout, [&](uci::Engine& e) -> std::optional<uci::Error> {
    if (auto err = e.start_search(limits)) return err;
    state->game = e.search_game();
    state->number = e.searches();
    state->patience = uci::Patience(e.patience(limits));
    return std::nullopt;
  }));
  return box(SearchHandle{h.slot, std::move(state)});
}

// A search whose answer a later call has taken reads nothing more from the engine.
std::optional<uci::Error> superseded(const uci::Engine& e, const SearchState& s) {
  // Any call that started another search has raised the engine's count, so a mismatch means this
  // search's answer was already taken.
  if (e.searches() == s.number) return std::nullopt;
  return uci::Error{.kind = uci::Error::Kind::IllegalAnswer, .reason = "the engine has moved on to a later search"};
}

[[noreturn]] void search_expired() { throw_uci(engine_timeout, "no bestmove within the timeout"); }

// The next report, or nothing once the answer is stored.
std::optional<InfoHandle> search_step(const SearchHandle& s) {
  // Once the answer is stored, steps return nothing without touching the engine. An expired
  // patience raises before any engine call.
  if (s.state->answered()) return std::nullopt;
  if (s.state->expired()) search_expired();
  auto progress = blocking(*s.slot, std::nullopt, [&](uci::Engine& e) -> Expected<uci::Progress, uci::Error> {
    if (auto stale = superseded(e, *s.state)) return Unexpected{*stale};
    // patience is read without the mutex because it is written only with the slot's lock held, and
    // this thread holds it. The updated copy is written back under the mutex so expired() readers
    // see it whole.
    uci::Patience patience = s.state->patience;  // the slot's lock keeps other writers out
    auto p = e.progress(patience);
    std::lock_guard g(s.state->mutex);
    s.state->patience = patience;
    return p;
  });
  if (!progress) {
    // A Timeout while waiting for progress is reported with the search's own message rather than
    // the generic timeout text.
    if (progress.error().kind == uci::Error::Kind::Timeout) search_expired();
    throw_engine_error(progress.error());
  }
  if (progress->answer) {
    std::lock_guard g(s.state->mutex);
    // The stored answer ends iteration. Later steps and done see it through answered().
    s.state->answer = *progress->answer;
    return std::nullopt;
  }
  return read_info(std::move(*progress->info), *s.state->game);
}

PyObject* search_iter(PyObject* self) noexcept { return Py_NewRef(self); }
PyObject* search_next(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    auto info = search_step(unbox<SearchHandle>(self));
    // NULL with no error set is how tp_iternext signals exhaustion, so the loop ends with
    // StopIteration once the answer arrives.
    if (!info) return nullptr;
    // release hands the box's new reference to the interpreter as the iterator's value.
    return box(std::move(*info)).release();
  });
}

Ref search_answer(const SearchHandle& s) {
  while (!s.state->answered()) search_step(s);
  return box(*s.state->answered());
}

void search_send(const SearchHandle& s, uci::Keyword k) {
  blocking_call(*s.slot, std::nullopt, [&](uci::Engine& e) -> std::optional<uci::Error> {
    // A superseded search sends nothing, so stop or ponderhit cannot reach a later search.
    if (auto stale = superseded(e, *s.state)) return stale;
    if (auto err = e.send(uci::Command::plain(k))) return err;
    if (k == uci::Keyword::Stop) {
      // Once stopped, the answer is owed within the engine's timeout, even past the deadline.
      std::lock_guard g(s.state->mutex);
      // Resets the patience from the engine's timeout, so the wait for bestmove after stop is
      // bounded anew even if the earlier deadline had nearly run out.
      s.state->patience = uci::Patience(e.timeout());
    }
    return std::nullopt;
  });
}

PyObject* search_stop(const SearchHandle& s) {
  search_send(s, uci::Keyword::Stop);
  return Py_NewRef(Py_None);
}
PyObject* search_ponderhit(const SearchHandle& s) {
  search_send(s, uci::Keyword::PonderHit);
  return Py_NewRef(Py_None);
}
bool search_done(const SearchHandle& s) { return bool(s.state->answered()); }
std::string search_repr(const SearchHandle& s) { return s.state->answered() ? "<Search answered>" : "<Search running>"; }

PyObject* search_enter(PyObject* self) { return Py_NewRef(self); }
PyObject* search_exit(PyObject* self, PyObject* const*, Py_ssize_t) noexcept {
  return guarded<PyObject*>(nullptr, [&] {
    const SearchHandle& s = unbox<SearchHandle>(self);
    // A search already answered needs nothing more. Otherwise stop, then drain to the answer so
    // the engine is idle. Returning None lets exceptions from the block propagate.
    if (!s.state->answered()) {
      Ref done = Ref::checked(search_stop(s));
      search_answer(s);
    }
    return Py_NewRef(Py_None);
  });
}

PyMethodDef search_methods[] = {
    noargs_def<"answer", search_answer,
     "The engine's answer, with the reports still to come dropped.">(),
    noargs_def<"stop", search_stop,
     "Asks the engine to finish the search now.">(),
    noargs_def<"ponderhit", search_ponderhit,
     "Tells the engine the move it is pondering on was played.">(),
    {"__enter__", method(search_enter), METH_NOARGS, "__enter__($self)\n--\n\nThe search itself."},
    {"__exit__", method(search_exit), METH_FASTCALL,
     "__exit__($self, *_args)\n--\n\nStops the search and waits for the answer, so the engine is left idle."},
    {},
};

PyGetSetDef search_getset[] = {
    {"done", getter<search_done>, nullptr, "Whether the engine has answered.", nullptr},
    {},
};

PyType_Slot search_slots[] = {
    {Py_tp_doc, const_cast<char*>("A search in flight: an iterator over its reports, ending with the engine's\n"
                                  "answer.\n\n"
                                  "A search that is neither finished nor stopped leaves the engine searching.\n"
                                  "Use it as a context manager, or call `stop` and `answer`.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<SearchHandle>)},
    {Py_tp_iter, reinterpret_cast<void*>(search_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(search_next)},
    {Py_tp_methods, search_methods},
    {Py_tp_getset, search_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<search_repr>)},
    {},
};

PyType_Spec search_spec = {
    .name = "varo.uci.Search",
    .basicsize = sizeof(Boxed<SearchHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = search_slots,
};

PyMethodDef engine_methods[] = {
    method_def<option_params, engine_option,
     "The option of that name, matched without regard to case.">(),
    method_def<set_option_params, engine_set_option,
     "Sets one option to a value of the option's own type: a bool for a\n"
     "`check`, an int for a `spin`, text for a `combo` or a `string`, and\n"
     "`None` for a `button`.">(),
    noargs_def<"handshake", engine_handshake,
     "Sends `uci` and collects what the engine says about itself.">(),
    noargs_def<"is_ready", engine_is_ready,
     "Sends `isready` and waits for `readyok`.">(),
    noargs_def<"new_game", engine_new_game,
     "Announces a new game and waits for the engine to be ready again.">(),
    method_def<engine_debug_params, engine_debug,
     "Turns the engine's `info string` diagnostics on or off.">(),
    method_def<set_position_params, engine_set_position,
     "Sets the position to `game`, putting the engine into its variant first.\n"
     "\n"
     "A Chess960 game needs the engine to offer `UCI_Chess960`; one that does\n"
     "not raises `ValueError` rather than playing by the wrong rules.">(),
    method_def<go_search_params, engine_go,
     "Starts a search on the position last set, to be read report by report.\n"
     "\n"
     "Each report gives the engine another `timeout` to make the next, plus\n"
     "the search's `movetime` and the mover's clock.">(),
    method_def<play_params, engine_play,
     "Sets the position, searches it, and answers.\n"
     "\n"
     "The search must end by itself: `limits` needs a depth, nodes, a movetime\n"
     "or the clock of the side to move, and neither `infinite` nor `ponder`;\n"
     "read any other search with `go`. It lasts as long as the engine keeps\n"
     "reporting, as `go` says.">(),
    method_def<analyse_params, engine_analyse,
     "Searches `game` and answers with the deepest report of each variation,\n"
     "ranked as the engine ranked them.\n"
     "\n"
     "The search must end by itself, as `play` says.">(),
    method_def<send_line_params, engine_send_line,
     "Writes one line, bypassing the order of the conversation.">(),
    method_def<next_line_params, engine_next_line,
     "The next line the engine wrote, or `None` if it wrote none in time.">(),
    noargs_def<"quit", engine_quit,
     "Asks the engine to exit, killing it if it will not, and answers with\n"
     "its exit code.">(),
    noargs_def<"kill", engine_kill,
     "Kills the process.">(),
    {"__enter__", method(engine_enter), METH_NOARGS, "__enter__($self)\n--\n\nThe engine itself."},
    {"__exit__", method(engine_exit), METH_FASTCALL, "__exit__($self, *_args)\n--\n\nQuits the engine."},
    {},
};

PyGetSetDef engine_getset[] = {
    {"timeout", getter<engine_timeout_get>, engine_timeout_set,
     "How long a wait that is not given its own limit may take, in seconds.", nullptr},
    {"name", getter<engine_name>, nullptr, "The engine's `id name`.", nullptr},
    {"author", getter<engine_author>, nullptr, "The engine's `id author`.", nullptr},
    {"options", getter<engine_options>, nullptr, "Every option the engine offers, by name, in the order it declared them.", nullptr},
    {"state", getter<engine_state>, nullptr, state_doc, nullptr},
    {"is_alive", getter<engine_is_alive>, nullptr, "Whether the process is still running.", nullptr},
    {},
};

PyType_Slot engine_slots[] = {
    {Py_tp_doc, class_doc<engine_params,
     "A UCI engine process, addressed with blocking calls.\n"
     "\n"
     "Every wait is bounded by `timeout`, or by the `timeout` of the call that\n"
     "takes one; an engine that has exited raises `EngineDied` on every call\n"
     "after. Use it as a context manager, or call `quit`.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<engine_params, engine_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<EngineHandle>)},
    {Py_tp_methods, engine_methods},
    {Py_tp_getset, engine_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<engine_repr>)},
    {},
};

PyType_Spec engine_spec = {
    .name = "varo.uci.Engine",
    .basicsize = sizeof(Boxed<EngineHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = engine_slots,
};

}  // namespace

// Lies outside the anonymous namespace, so the module setup can reach it. Parsing never touches a
// live engine.
PyMethodDef uci_functions[] = {
    function_def<parse_params, uci_parse_impl,
     "Reads one line of engine output. Moves are read against `game`, or against\n"
     "the start of a classic game. Reading never fails: a line the grammar has no\n"
     "reading for is a `raw` message.">(),
    {},
};

void add_uci_errors(PyObject* module) {
  // The exception classes are created once, on the first call. Later calls add the same four
  // objects to the module again.
  if (!uci_error) {
    uci_error = check(PyErr_NewExceptionWithDoc("varo.uci.UciError", "The base of every error talking to an engine raises.",
                                                nullptr, nullptr));
    engine_timeout = check(PyErr_NewExceptionWithDoc(
        "varo.uci.EngineTimeout", "The engine did not say what was awaited in time.", uci_error, nullptr));
    engine_died = check(PyErr_NewExceptionWithDoc("varo.uci.EngineDied", "The engine closed its output or exited.",
                                                   uci_error, nullptr));
    protocol_error = check(PyErr_NewExceptionWithDoc(
        "varo.uci.ProtocolError", "The engine broke the order of the conversation.", uci_error, nullptr));
  }
  // PyModule_AddObjectRef adds its own reference, so the globals keep theirs.
  check(PyModule_AddObjectRef(module, "UciError", uci_error));
  check(PyModule_AddObjectRef(module, "EngineTimeout", engine_timeout));
  check(PyModule_AddObjectRef(module, "EngineDied", engine_died));
  check(PyModule_AddObjectRef(module, "ProtocolError", protocol_error));
}

// Each class is built from its spec above and keyed by the boxed C++ type through ClassOf.
PyTypeObject* limits_class() { return make_class(ClassOf<uci::Limits>::type, limits_spec); }
PyTypeObject* option_class() { return make_class(ClassOf<OptionHandle>::type, option_spec); }
PyTypeObject* info_class() { return make_class(ClassOf<InfoHandle>::type, info_spec); }
PyTypeObject* answer_class() { return make_class(ClassOf<uci::Answer>::type, answer_spec); }
PyTypeObject* command_class() { return make_class(ClassOf<uci::Command>::type, command_spec); }
PyTypeObject* message_class() { return make_class(ClassOf<MessageHandle>::type, message_spec); }
PyTypeObject* session_class() { return make_class(ClassOf<uci::Session>::type, session_spec); }
PyTypeObject* engine_class() { return make_class(ClassOf<EngineHandle>::type, engine_spec); }
PyTypeObject* search_class() { return make_class(ClassOf<SearchHandle>::type, search_spec); }

}  // namespace varo::py
