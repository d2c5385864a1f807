#include "python/paths.hpp"

#include <cerrno>

#include "python/args.hpp"
#include "python/errors.hpp"

namespace varo::py {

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
  Ref bytes = Ref::steal(encoded);
  return {std::move(fspath), std::string(PyBytes_AS_STRING(encoded), std::size_t(PyBytes_GET_SIZE(encoded)))};
}

void throw_os_error(int error, PyObject* filename) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename);
  throw ErrorSet{};
}

bool signals_gate(void*) { return PyErr_CheckSignals() == 0; }

}  // namespace varo::py
