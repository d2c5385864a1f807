// The binding layer's building blocks: objects holding a native value inline, the class
// registry, and the noexcept trampolines that parse arguments, call a plain C++ function
// and convert its result, mapping every failure at one boundary (errors.hpp: guarded).
//
// A method is one C++ function, its parameter list, and one row of a PyMethodDef table
// made by method_def (or static_def, function_def, noargs_def), whose docstring starts
// with the text signature written out from the parameter list:
//   constexpr Params<1> of_params{"of", {"colour"}};
//   Ref pair_of_impl(PyObject* self, const Args<1>& a);
//   method_def<of_params, pair_of_impl, "The value of `colour`.">(),
// The first parameter of an impl is the native value (`const T&` or `T&`), or `PyObject*`
// for the object itself (or the class, for class methods).
#pragma once

#include <Python.h>

#include <new>
#include <type_traits>
#include <utility>

#include "python/args.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/ref.hpp"
#include "python/signature.hpp"

namespace varo::py {

// A Python object holding a native value inline.
template <class T>
struct Boxed {
  PyObject_HEAD
  T value;
};

// The process-wide class of each native value type, set when the class is made.
template <class T>
struct ClassOf {
  static inline PyTypeObject* type = nullptr;
};

template <class T>
T& unbox(PyObject* o) {
  return reinterpret_cast<Boxed<T>*>(o)->value;
}

template <class T>
bool is_instance(PyObject* o) {
  return Py_IS_TYPE(o, ClassOf<T>::type);
}

// A new object of T's class holding `value`. For classes without GC support.
template <class T>
Ref box(T value) {
  PyTypeObject* type = ClassOf<T>::type;
  auto* obj = static_cast<Boxed<T>*>(PyObject_Malloc(sizeof(Boxed<T>)));
  if (!obj) {
    PyErr_NoMemory();
    throw ErrorSet{};
  }
  PyObject_Init(reinterpret_cast<PyObject*>(obj), type);  // takes a reference to the class
  new (&obj->value) T(std::move(value));
  return Ref::steal(reinterpret_cast<PyObject*>(obj));
}

// tp_dealloc for value classes without GC support.
template <class T>
void dealloc_value(PyObject* self) {
  Ref type = Ref::steal(reinterpret_cast<PyObject*>(Py_TYPE(self)));  // instances own their heap class
  unbox<T>(self).~T();
  Py_TYPE(self)->tp_free(self);
}

// ---- Trampolines ----

template <class F>
struct impl_traits;
template <class R, class S, class... A>
struct impl_traits<R (*)(S, A...)> {
  using self_param = S;
  using native = std::remove_cvref_t<S>;
};

template <auto Impl>
decltype(auto) self_arg(PyObject* self) {
  using S = typename impl_traits<decltype(Impl)>::self_param;
  if constexpr (std::is_same_v<S, PyObject*>)
    return self;
  else
    return unbox<typename impl_traits<decltype(Impl)>::native>(self);
}

// METH_FASTCALL | METH_KEYWORDS, parsed by P.
template <const auto& P, auto Impl>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded<PyObject*>(nullptr, [&] {
    Args<P.size> a;
    parse<P>(args, nargs, kwnames, a);
    return to_py(Impl(self_arg<Impl>(self), a));
  });
}

// METH_NOARGS.
template <auto Impl>
PyObject* noargs(PyObject* self, PyObject*) noexcept {
  return guarded<PyObject*>(nullptr, [&] { return to_py(Impl(self_arg<Impl>(self))); });
}

// A read-only property.
template <auto Impl>
PyObject* getter(PyObject* self, void*) noexcept {
  return guarded<PyObject*>(nullptr, [&] { return to_py(Impl(self_arg<Impl>(self))); });
}

// A property setter: Impl(self, value) stores the new value. Deleting the property raises
// TypeError "{Name} cannot be deleted".
template <Literal Name, auto Impl>
int setter(PyObject* self, PyObject* value, void*) noexcept {
  return guarded<int>(-1, [&] {
    if (!value) {
      PyErr_Format(PyExc_TypeError, "%s cannot be deleted", Name.text);
      throw ErrorSet{};
    }
    Impl(self_arg<Impl>(self), value);
    return 0;
  });
}

// tp_new of a class with a public constructor: Impl(type, args) returns the native value
// to box, or the finished object.
template <const auto& P, auto Impl>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    Args<P.size> a;
    parse_tuple<P>(args, kwargs, a);
    auto made = Impl(type, a);
    if constexpr (std::is_same_v<decltype(made), Ref>)
      return check(made.release());
    else if constexpr (std::is_same_v<decltype(made), PyObject*>)
      return check(made);
    else
      return box(std::move(made)).release();
  });
}

// Equality within one value class; every other comparison is NotImplemented.
template <class T>
PyObject* richcompare_value(PyObject* a, PyObject* b, int op) noexcept {
  if ((op != Py_EQ && op != Py_NE) || !is_instance<T>(a) || !is_instance<T>(b))
    Py_RETURN_NOTIMPLEMENTED;
  bool eq = unbox<T>(a) == unbox<T>(b);
  return Py_NewRef((eq == (op == Py_EQ)) ? Py_True : Py_False);
}

// nb_* binary operators of one value class: NotImplemented unless both operands are T.
template <class T, auto Op>
PyObject* binary_value(PyObject* a, PyObject* b) noexcept {
  if (!is_instance<T>(a) || !is_instance<T>(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded<PyObject*>(nullptr, [&] { return to_py(Op(unbox<T>(a), unbox<T>(b))); });
}

template <auto Impl>
PyObject* unary(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&] { return to_py(Impl(self_arg<Impl>(self))); });
}

template <auto Impl>
Py_hash_t hash_slot(PyObject* self) noexcept {
  return guarded<Py_hash_t>(-1, [&] { return Py_hash_t(Impl(self_arg<Impl>(self))); });
}

template <auto Impl>
Py_ssize_t length_slot(PyObject* self) noexcept {
  return guarded<Py_ssize_t>(-1, [&] { return Py_ssize_t(Impl(self_arg<Impl>(self))); });
}

template <auto Impl>
int inquiry_slot(PyObject* self) noexcept {
  return guarded<int>(-1, [&] { return int(Impl(self_arg<Impl>(self))); });
}

template <auto Impl>
int contains_slot(PyObject* self, PyObject* key) noexcept {
  return guarded<int>(-1, [&] { return int(Impl(self_arg<Impl>(self), key)); });
}

template <auto Impl>
PyObject* subscript_slot(PyObject* self, PyObject* key) noexcept {
  return guarded<PyObject*>(nullptr, [&] { return to_py(Impl(self_arg<Impl>(self), key)); });
}

// A method table entry's function pointer, whatever calling convention its flags name.
template <class F>
PyCFunction method(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// ---- Method table rows ----
// Each names the method after its parameter list and signs its docstring from it.

// An instance method taking arguments.
template <const auto& P, auto Impl, Literal D>
PyMethodDef method_def() {
  return {P.function, method(fastcall<P, Impl>), METH_FASTCALL | METH_KEYWORDS, doc<P, Receiver::Self, D>};
}

// A static method of a class.
template <const auto& P, auto Impl, Literal D>
PyMethodDef static_def() {
  return {P.function, method(fastcall<P, Impl>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
          doc<P, Receiver::None, D>};
}

// A module function.
template <const auto& P, auto Impl, Literal D>
PyMethodDef function_def() {
  return {P.function, method(fastcall<P, Impl>), METH_FASTCALL | METH_KEYWORDS, doc<P, Receiver::None, D>};
}

// An instance method without arguments.
template <Literal Name, auto Impl, Literal D>
PyMethodDef noargs_def() {
  return {Name.text, noargs<Impl>, METH_NOARGS, doc<no_params<Name>, Receiver::Self, D>};
}

// A static method without arguments.
template <Literal Name, auto Impl, Literal D>
PyMethodDef noargs_static_def() {
  return {Name.text, noargs<Impl>, METH_NOARGS | METH_STATIC, doc<no_params<Name>, Receiver::None, D>};
}

// A module function without arguments.
template <Literal Name, auto Impl, Literal D>
PyMethodDef noargs_function_def() {
  return {Name.text, noargs<Impl>, METH_NOARGS, doc<no_params<Name>, Receiver::None, D>};
}

// The class docstring of a class whose constructor P parses: "Name(params)" and D.
template <const auto& P, Literal D>
char* class_doc() {
  return const_cast<char*>(doc<P, Receiver::None, D>);
}

// ---- Mutable objects ----

// Guards a mutable object against re-entrant mutation: any number of readers, or one
// writer. A conflicting borrow raises RuntimeError instead of corrupting the state.
struct BorrowFlag {
  int readers = 0;  // -1 while written
};

enum class Borrow { Shared, Exclusive };

class BorrowGuard {
 public:
  BorrowGuard(BorrowFlag& flag, Borrow mode) : flag_(flag), mode_(mode) {
    if (mode == Borrow::Exclusive ? flag.readers != 0 : flag.readers < 0) {
      PyErr_SetString(PyExc_RuntimeError,
                      mode == Borrow::Exclusive ? "the object is in use and cannot be changed now"
                                                : "the object is being changed and cannot be read now");
      throw ErrorSet{};
    }
    flag.readers = mode == Borrow::Exclusive ? -1 : flag.readers + 1;
  }
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;
  ~BorrowGuard() { flag_.readers = mode_ == Borrow::Exclusive ? 0 : flag_.readers - 1; }

 private:
  BorrowFlag& flag_;
  Borrow mode_;
};

// ---- Classes ----

// Makes a class from its spec once per process and keeps it in `slot`; later calls (a
// re-import of the module) return the same class, so class identity never changes.
inline PyTypeObject* make_class(PyTypeObject*& slot, PyType_Spec& spec, PyObject* bases = nullptr) {
  if (!slot) {
    slot = reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&spec, bases));
    if (!slot) throw ErrorSet{};
  }
  return slot;
}

// Sets a class attribute on an immutable class (used while the class is being made).
void set_class_attr(PyTypeObject* type, const char* name, PyObject* value);

// ---- Immutable results without a public constructor ----
//
// Such a class has nothing to rebuild it through, so it refuses to pickle (at dump time,
// rather than writing a pickle that cannot load), and a copy is the object itself:
//   {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
//   noargs_def<"__copy__", same_object, "...">(),
//   method_def<memo_params, same_object_memo, "...">(),
Ref refuse_pickle(PyObject* self);
Ref same_object(PyObject* self);
inline constexpr Params<1> memo_params{"__deepcopy__", {{"memo", "None"}}, 1, 0};
Ref same_object_memo(PyObject* self, const Args<1>&);

}  // namespace varo::py
