// File paths from Python and the operating system's failures on them, shared by every
// family that opens files; PGN inputs, which are paths (plain or compressed) or binary
// streams.
#pragma once

#include <Python.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "pgn/source.hpp"
#include "python/ref.hpp"

namespace varo::py {

// A path argument through os.fspath; the bytes to open, and the object to name in errors.
// A path with a NUL character raises ValueError.
struct PathArg {
  Ref fspath;  // str or bytes
  std::string bytes;
};
PathArg path_arg(PyObject* o, const char* name = "path");
// Whether `o` is taken for a path: str, bytes or os.PathLike.
bool is_path_like(PyObject* o);

// Raises the OSError subclass for `error`, naming the file.
[[noreturn]] void throw_os_error(int error, PyObject* filename);

// A read gate for sources read with the interpreter lock held: lets a blocked or long
// read stop for Ctrl-C; the pending exception surfaces when the reader answers Interrupted.
bool signals_gate(void*);

// The interpreter lock, released by the calling thread for long native work and taken back
// now and then to run the signal handlers, so that Ctrl-C can stop the work: `gate` (a
// ReadGate) answers false once a handler has raised. Taking the lock back can wait for
// other threads, so it is done at most every CHECK_EVERY.
struct Released {
  static constexpr auto CHECK_EVERY = std::chrono::milliseconds(50);
  PyThreadState* state = nullptr;  // from PyEval_SaveThread
  std::chrono::steady_clock::time_point next_check{};

  static bool gate(void* context);
};

// The suffix of a path read decompressed (".gz", ".bz2", ".xz", ".zst", in any case), or empty.
std::string_view compressed_suffix(std::string_view path);

// A PGN input argument opened for reading: a path (one ending in .gz, .bz2, .xz or .zst is
// decompressed on the fly), or a binary stream, anything with `readinto` or `read`
// returning bytes. A text stream raises TypeError naming the argument; a path that cannot be
// opened raises its OSError before anything is read. A stream's own exception propagates
// unchanged from the read that raised it, and ends the input (Status::PullFailed).
struct PgnInput {
  pgn::Source source;
  Ref filename;  // names the file in OSErrors; None for a stream
};
// From `offset` on, when given: a stream is asked to `seek` there (an unseekable one
// raises its own error); offsets then still count from the start of the input.
PgnInput open_pgn_input(PyObject* o, const char* name = "path", std::uint64_t offset = 0);

}  // namespace varo::py
