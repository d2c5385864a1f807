// File paths from Python and the operating system's failures on them, shared by every
// family that opens files.
#pragma once

#include <Python.h>

#include <string>

#include "python/ref.hpp"

namespace varo::py {

// A path argument through os.fspath; the bytes to open, and the object to name in errors.
// A path with a NUL character raises ValueError.
struct PathArg {
  Ref fspath;  // str or bytes
  std::string bytes;
};
PathArg path_arg(PyObject* o, const char* name = "path");

// Raises the OSError subclass for `error`, naming the file.
[[noreturn]] void throw_os_error(int error, PyObject* filename);

// A read gate for sources read with the interpreter lock held: lets a blocked or long
// read stop for Ctrl-C; the pending exception surfaces when the reader answers Interrupted.
bool signals_gate(void*);

}  // namespace varo::py
