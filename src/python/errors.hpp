// The library's exception types and the one rule that turns a core failure into them.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "error/error.hpp"
#include "python/ref.hpp"

namespace varo::py {

// The library's own exceptions, in registration order.
enum class ErrorKind { Error, Fen, IllegalMove, MoveParse, Position, Parse, Pgn, Count };

// Creates the exception types once per process; called from the module's exec step.
// Returns false with a Python error set on failure.
bool init_error_table();
// Borrowed; valid after init_error_table().
PyObject* error_type(ErrorKind kind);
const char* error_name(ErrorKind kind);

// A failure carrying its finished message, raised as the library's exception of `kind` at
// the call boundary. A plain ValueError is a BuiltinError instead.
struct LibraryError {
  ErrorKind kind;
  std::string message;
};

// A built-in exception with a message, raised at the call boundary.
struct BuiltinError {
  PyObject* type;  // borrowed: one of the interpreter's static exception types
  std::string message;
};

// Message builders: each returns the failure to throw.
LibraryError parse_failure(const ParseError& e);
LibraryError parse_failure(std::string_view text, const char* noun);
LibraryError fen_failure(FenError e, std::string_view fen);

// Sets the Python error for a failure caught at the boundary.
void raise(const LibraryError& e);
void raise(const BuiltinError& e);

// The one boundary: runs `body`, mapping every failure to a Python exception.
// Returns body's result, or `failed` with the error set.
template <class R, class F>
R guarded(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (const ErrorSet&) {
  } catch (const LibraryError& e) {
    raise(e);
  } catch (const BuiltinError& e) {
    raise(e);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {  // a container asked for more than it can ever hold
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "varo internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "varo internal error");
  }
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "varo: error lost at the boundary");
  return failed;
}

}  // namespace varo::py
