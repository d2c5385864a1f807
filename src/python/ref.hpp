// Ref: the one owner of a PyObject* reference in the binding layer.
// Ownership is stated at construction: steal(p) takes a new reference, borrow(p) adds one.
#pragma once

#include <Python.h>

#include <utility>

namespace varo::py {

// A Python error is set; unwinds to the call boundary, which returns NULL or -1.
struct ErrorSet {};

class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }

  // Takes over a new reference (which may be NULL).
  static Ref steal(PyObject* p) { return Ref(p); }
  // Takes a new reference to a borrowed one.
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }
  // Takes over a new reference that must not be NULL: NULL means a Python error is set.
  static Ref checked(PyObject* p) {
    if (!p) throw ErrorSet{};
    return Ref(p);
  }

  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up ownership: returns the reference for the caller to own.
  PyObject* release() { return std::exchange(p_, nullptr); }
  Ref copy() const { return borrow(p_); }
  void reset() { Py_CLEAR(p_); }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

// NULL or -1 from the C API means an error is set: turn it into ErrorSet.
inline PyObject* check(PyObject* p) {
  if (!p) throw ErrorSet{};
  return p;
}
inline int check(int status) {
  if (status < 0) throw ErrorSet{};
  return status;
}

}  // namespace varo::py
