/*
 * Turns Python path arguments and file objects into PGN sources, raising Python exceptions as a
 * set error followed by a thrown ErrorSet. open_pgn_input picks one of three routes. A plain path
 * is opened natively while other threads run. A path with a compressed suffix is opened by
 * varo._streams. A binary stream is used as given. The last two go through pulled_input, which
 * seeks the stream and wraps it in a StreamPuller. StreamPuller and Released::gate take the
 * interpreter lock only around their Python calls, so the reader may run without it.
 */
#include "python/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "python/args.hpp"
#include "python/attributes.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "types/types.hpp"

namespace varo::py {

// Only checks that __fspath__ exists; path_arg reports one that fails.
bool is_path_like(PyObject* o) {
  return PyUnicode_Check(o) || PyBytes_Check(o) || PyObject_HasAttr(o, attribute_name<"__fspath__">());
}

// A TypeError from PyOS_FSPath becomes a message naming the argument; other errors pass through
// unchanged. The result keeps the fspath object for error messages and a copy of its
// filesystem-encoded bytes for opening natively.
PathArg path_arg(PyObject* o, const char* name) {
  Ref fspath = Ref::steal(PyOS_FSPath(o));
  if (!fspath) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      wrong_type(name, "str, bytes or os.PathLike", o);
    }
    throw ErrorSet{};
  }
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(fspath.get(), &encoded)) throw ErrorSet{};
  // Owns the encoded bytes until the copy on the next line is made.
  Ref bytes = Ref::steal(encoded);
  return {std::move(fspath), std::string(PyBytes_AS_STRING(encoded), std::size_t(PyBytes_GET_SIZE(encoded)))};
}

// errno is set so that PyErr_SetFromErrnoWithFilenameObject picks the matching OSError subclass,
// e.g. ENOENT gives FileNotFoundError naming the file.
void throw_os_error(int error, PyObject* filename) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename);
  throw ErrorSet{};
}

// Returns false once a signal handler has raised, leaving that exception set.
bool signals_gate(void*) { return PyErr_CheckSignals() == 0; }

// Called while the interpreter lock is released; between checks it returns true without touching
// Python. At most once per CHECK_EVERY it takes the lock, runs pending signal handlers and
// releases it again, storing the new thread state for the next round.
bool Released::gate(void* context) {
  auto& r = *static_cast<Released*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (now < r.next_check) return true;
  r.next_check = now + CHECK_EVERY;
  PyEval_RestoreThread(r.state);
  const bool go_on = PyErr_CheckSignals() == 0;
  r.state = PyEval_SaveThread();
  return go_on;
}

// ---- PGN inputs ----

namespace {

// Bytes from a Python binary stream, read through a buffer of our own so that a stream that
// keeps what it was given never holds native memory. Every call takes the interpreter lock
// (the reader may run without it); an exception the stream raises stays set for the caller.
class StreamPuller final : public pgn::Puller {
 public:
  // With readinto, the stream writes into a bytearray of our own through a memoryview. Otherwise
  // read(size) is called and its result copied.
  StreamPuller(Ref stream, bool owned, const char* name) : stream_(std::move(stream)), owned_(owned), name_(name) {
    if (PyObject_HasAttr(stream_.get(), attribute_name<"readinto">())) {
      method_ = Ref::checked(PyObject_GetAttr(stream_.get(), attribute_name<"readinto">()));
      buffer_ = Ref::checked(PyByteArray_FromStringAndSize(nullptr, Py_ssize_t(CHUNK)));
      view_ = Ref::checked(PyMemoryView_FromObject(buffer_.get()));
    } else {
      method_ = Ref::checked(PyObject_GetAttr(stream_.get(), attribute_name<"read">()));
    }
  }

  // May run without the lock and with an exception pending. Fetching and restoring keeps that
  // exception across close and the releases, which can run Python code.
  ~StreamPuller() override {
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    close();
    method_.reset();
    view_.reset();
    buffer_.reset();
    stream_.reset();
    PyErr_Restore(type, value, traceback);
    PyGILState_Release(gil);
  }

  // Returns the byte count, 0 at end (closing an owned stream then), or -1 with a Python exception
  // set. MemoryError stands in for bad_alloc.
  std::ptrdiff_t pull(char* into, std::size_t size) override {
    PyGILState_STATE gil = PyGILState_Ensure();
    std::ptrdiff_t n = -1;
    try {
      n = read(into, size);
      if (n == 0) close();
    } catch (const ErrorSet&) {
      n = -1;
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      n = -1;
    }
    PyGILState_Release(gil);
    return n;
  }

 private:
  static constexpr std::size_t CHUNK = pgn::Source::PULL_BUFFER_SIZE;

  // Once closed, stream_ is null and every further call returns 0. Size is capped so it fits the
  // buffer.
  std::ptrdiff_t read(char* into, std::size_t size) {
    if (!stream_) return 0;  // closed at the end
    if (size > CHUNK) size = CHUNK;
    if (view_) {
      // A shorter request passes a slice, so readinto cannot write past it: size 100 gives
      // view[0:100].
      Ref window = size == CHUNK ? view_.copy() : Ref::checked(PySequence_GetSlice(view_.get(), 0, Py_ssize_t(size)));
      Ref got = Ref::checked(PyObject_CallOneArg(method_.get(), window.get()));
      if (got.get() == Py_None) no_bytes_ready("readinto");
      if (!PyLong_Check(got.get())) {
        PyErr_Format(PyExc_TypeError, "argument '%s': the stream's readinto must return an int, not %.200s", name_,
                     Py_TYPE(got.get())->tp_name);
        throw ErrorSet{};
      }
      const long long n = saturated_int(got.get());
      // The count is checked against 0..size before the copy.
      if (n < 0 || std::size_t(n) > size) too_many(got.get(), size, "readinto");
      // Our own view keeps the bytearray from being resized, so its memory stays put.
      std::memcpy(into, PyByteArray_AS_STRING(buffer_.get()), std::size_t(n));
      return std::ptrdiff_t(n);
    }
    Ref asked = Ref::checked(PyLong_FromSize_t(size));
    Ref got = Ref::checked(PyObject_CallOneArg(method_.get(), asked.get()));
    if (got.get() == Py_None) no_bytes_ready("read");
    if (PyUnicode_Check(got.get()) || !PyObject_CheckBuffer(got.get())) {
      PyErr_Format(PyExc_TypeError, "argument '%s' must be a binary stream, but its read returned %.200s", name_,
                   Py_TYPE(got.get())->tp_name);
      throw ErrorSet{};
    }
    Py_buffer view;
    check(PyObject_GetBuffer(got.get(), &view, PyBUF_SIMPLE));
    const auto n = std::size_t(view.len);
    // The buffer is released first because too_many does not return.
    if (n > size) {
      PyBuffer_Release(&view);
      too_many(Ref::checked(PyLong_FromSize_t(n)).get(), size, "read");
    }
    std::memcpy(into, view.buf, n);
    PyBuffer_Release(&view);
    return std::ptrdiff_t(n);
  }

  // A stream in non-blocking mode answers None while it has nothing to give.
  [[noreturn]] void no_bytes_ready(const char* method) const {
    PyErr_Format(PyExc_BlockingIOError, "argument '%s': the stream has no bytes ready (its %s returned None)", name_,
                 method);
    throw ErrorSet{};
  }

  [[noreturn]] void too_many(PyObject* answered, std::size_t size, const char* method) const {
    PyErr_Format(PyExc_ValueError, "argument '%s': the stream's %s answered %S bytes when at most %zu were asked for",
                 name_, method, answered, size);
    throw ErrorSet{};
  }

  // Closes a stream opened here; a caller's stream is left as it is. Failures to close are
  // reported as unraisable: the input had ended or been given up already.
  void close() {
    // stream_ is reset in every case, so later reads report end.
    if (owned_ && stream_) {
      Ref done = Ref::steal(PyObject_CallMethodNoArgs(stream_.get(), attribute_name<"close">()));
      if (!done) PyErr_WriteUnraisable(stream_.get());
    }
    stream_.reset();
  }

  Ref stream_;
  bool owned_;
  // Kept as a pointer, not copied; used only in error messages.
  const char* name_;
  Ref method_;  // readinto, or read when the stream has no readinto
  Ref buffer_;  // for readinto: a bytearray of CHUNK bytes, and a view of it
  Ref view_;
};

}  // namespace

// Gives the matched suffix in lower case, or empty. The path must be longer than the suffix, so
// ".gz" alone matches nothing.
std::string_view compressed_suffix(std::string_view path) {
  for (std::string_view suffix : {".gz", ".bz2", ".xz", ".zst"}) {
    if (path.size() <= suffix.size()) continue;
    const std::string_view end = path.substr(path.size() - suffix.size());
    // In any case: "GAMES.PGN.GZ" is as compressed as "games.pgn.gz".
    if (std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) { return ascii_lower(a) == b; }))
      return suffix;
  }
  return {};
}

namespace {

bool is_text_stream(PyObject* o) {
  Ref io = Ref::checked(PyImport_ImportModule("io"));
  return is_instance_of<"TextIOBase">(o, io.get());
}

}  // namespace

namespace {

// A nonzero offset needs seek; its absence raises io.UnsupportedOperation. If the seek fails, a
// stream opened here is closed and any close error is dropped, so the seek error is what the
// caller sees.
PgnInput pulled_input(Ref stream, bool owned, const char* name, std::uint64_t offset, Ref filename) {
  if (offset) {
    if (!PyObject_HasAttr(stream.get(), attribute_name<"seek">())) {
      Ref io = Ref::checked(PyImport_ImportModule("io"));
      Ref unsupported = Ref::checked(PyObject_GetAttr(io.get(), attribute_name<"UnsupportedOperation">()));
      PyErr_Format(unsupported.get(), "argument '%s' is read at an offset by seeking, and the stream has no seek",
                   name);
      throw ErrorSet{};
    }
    Ref at = Ref::checked(PyLong_FromUnsignedLongLong(offset));
    Ref moved = Ref::steal(PyObject_CallMethodOneArg(stream.get(), attribute_name<"seek">(), at.get()));
    if (!moved) {
      if (owned) {  // close what was opened here before the error goes on
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        Ref done = Ref::steal(PyObject_CallMethodNoArgs(stream.get(), attribute_name<"close">()));
        if (!done) PyErr_Clear();
        PyErr_Restore(type, value, traceback);
      }
      throw ErrorSet{};
    }
  }
  // From here the StreamPuller owns the stream; the Source gets the same offset after the stream
  // has moved there.
  pgn::Source source = pgn::Source::pulled(std::make_unique<StreamPuller>(std::move(stream), owned, name));
  source.seek(offset);
  return {std::move(source), std::move(filename)};
}

}  // namespace

PgnInput open_pgn_input(PyObject* o, const char* name, std::uint64_t offset) {
  // Objects that are not path-like must have read or readinto and must not be io.TextIOBase
  // instances. A caller's stream is never closed here and is reported with filename None.
  if (!is_path_like(o)) {
    if (!PyObject_HasAttr(o, attribute_name<"readinto">()) && !PyObject_HasAttr(o, attribute_name<"read">()))
      wrong_type(name, "str, bytes, os.PathLike or a binary file object", o);
    if (is_text_stream(o)) wrong_type(name, "a binary file object (opened with \"rb\")", o);
    return pulled_input(Ref::borrow(o), false, name, offset, Ref::borrow(Py_None));
  }
  PathArg path = path_arg(o, name);
  if (!compressed_suffix(path.bytes).empty()) {
    Ref streams = Ref::checked(PyImport_ImportModule("varo._streams"));
    Ref stream = Ref::checked(PyObject_CallMethodOneArg(streams.get(), attribute_name<"open_compressed">(), path.fspath.get()));
    return pulled_input(std::move(stream), true, name, offset, std::move(path.fspath));
  }
  // Opening a FIFO waits for its writer: meanwhile other threads run.
  Expected<pgn::Source, int> source = Unexpected{0};
  Py_BEGIN_ALLOW_THREADS
  source = pgn::Source::open(path.bytes);
  Py_END_ALLOW_THREADS
  if (!source) throw_os_error(source.error(), path.fspath.get());
  // A failing seek is reported as an OSError naming the file, like a failing open.
  if (int error = source->seek(offset)) throw_os_error(error, path.fspath.get());
  return {std::move(*source), std::move(path.fspath)};
}

}  // namespace varo::py
