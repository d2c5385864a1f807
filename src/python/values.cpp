// The board value classes SquareSet, FileSet and ByColour.
#include "python/values.hpp"

#include <structmember.h>

#include "python/binding.hpp"
#include "python/siphash.hpp"

namespace varo::py {

// Boxes the set in its Python class and hands the new reference to the caller through `release`.
PyObject* to_py(SquareSet s) { return box(s).release(); }
PyObject* to_py(FileSet s) { return box(s).release(); }

namespace {

// A sequence of names (not a str or bytes, which would read as single letters), each
// converted by `convert`; nothing is built when one fails.
template <class Set, class Convert>
Set set_from_names(PyObject* names, const char* argname, const char* item_kind, Convert convert) {
  // A default-constructed set is empty, which is what a missing or None argument yields.
  Set set;
  if (!names || names == Py_None) return set;
  if (PyUnicode_Check(names) || PyBytes_Check(names) || PyByteArray_Check(names) ||
      !PySequence_Check(names))
    wrong_type(argname, item_kind, names);
  // `PySequence_Fast` gives a list or tuple whose items can be read by pointer; a NULL result, for
  // example from a failing iteration, becomes an error through `Ref::checked`.
  Ref items = Ref::checked(PySequence_Fast(names, "a sequence"));
  Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  PyObject** item = PySequence_Fast_ITEMS(items.get());
  // Each converted name is OR-ed in, so duplicates collapse: `["e4", "e4", "d4"]` yields a set of
  // two. If `convert` fails, the partly built set is dropped as the function unwinds.
  for (Py_ssize_t i = 0; i < n; ++i) set = set | Set::of(convert(item[i], argname));
  return set;
}

// These overloads let the shared templates below get a Python list of member names for either set
// type.
Ref member_list(const SquareSet& s) { return square_list(s); }
Ref member_list(const FileSet& s) { return file_list(s); }

// ---- SquareSet ----

constexpr Params<1> squareset_params{"SquareSet", {{"squares", "None"}}, 1, 0};
// `a[0]` is the optional `squares` argument, which defaults to None in `squareset_params`.
SquareSet squareset_new(PyTypeObject*, const Args<1>& a) {
  return set_from_names<SquareSet>(a[0], "squares", "a sequence of square names", square_arg);
}

std::uint64_t squareset_bits(const SquareSet& s) { return s.bits; }
Ref squareset_squares(const SquareSet& s) { return square_list(s); }
FileSet squareset_files(const SquareSet& s) { return files_of(s); }

// Both set classes share this parameter list; `other` has no default, so it is required.
constexpr Params<1> subset_params{"is_subset", {"other"}};
template <class Set>
bool is_subset_impl(const Set& self, const Args<1>& a) {
  // `other` must be an instance of the same set class as `self`, so passing a FileSet to
  // `SquareSet.is_subset` is rejected.
  if (!is_instance<Set>(a[0])) wrong_type("other", ClassOf<Set>::type->tp_name, a[0]);
  return self.is_subset(unbox<Set>(a[0]));
}

// Returns a one-element tuple holding the member-name list, which matches the constructor's single
// sequence parameter.
template <class Set>
Ref getnewargs_impl(const Set& s) {
  Ref names = member_list(s);
  return Ref::checked(PyTuple_Pack(1, names.get()));
}

// Gives `(class, (names,))`, so unpickling calls the class with the list of names and rebuilds an
// equal set.
template <class Set>
Ref reduce_impl(const Set& s) {
  Ref args = getnewargs_impl(s);
  return Ref::checked(PyTuple_Pack(2, ClassOf<Set>::type, args.get()));
}

// Only the 64 membership bits feed the hash, so sets with the same bits hash alike.
Py_hash_t squareset_hash(const SquareSet& s) {
  SipHasher h;
  h.write_u64(s.bits);
  return h.finish_py();
}

// repr: the class name and the member names as a list of double-quoted strings.
template <class Set>
Ref set_repr(const Set& s) {
  Ref names = member_list(s);
  std::string text = ClassOf<Set>::type->tp_name + 5;  // past "varo."
  text += "([";
  // Builds the text from the snapshot list; for a set holding a1 and h8 in that order the result
  // is `SquareSet(["a1", "h8"])`, and an empty set gives `SquareSet([])`.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
    if (i) text += ", ";
    text += '"';
    text += PyUnicode_AsUTF8(PyList_GET_ITEM(names.get(), i));
    text += '"';
  }
  text += "])";
  // `Ref::steal` takes ownership of the str that `to_py` creates, without adding a reference.
  return Ref::steal(to_py(text));
}

// Iterates over a snapshot list, so the set cannot change under the iterator.
template <class Set>
Ref set_iter(const Set& s) {
  Ref list = member_list(s);
  // The iterator holds its own reference to the list, so the list stays alive after `list` goes
  // out of scope.
  return Ref::checked(PyObject_GetIter(list.get()));
}

// `len()` is the member count, and truth (`set_nonempty`) is true exactly when there is at least
// one member.
template <class Set>
int set_len(const Set& s) { return s.count(); }
template <class Set>
bool set_nonempty(const Set& s) { return !s.empty(); }
template <class Set>
Set set_invert(const Set& s) { return ~s; }
template <class Set>
Set set_and(const Set& a, const Set& b) { return a & b; }
template <class Set>
Set set_or(const Set& a, const Set& b) { return a | b; }
template <class Set>
Set set_sub(const Set& a, const Set& b) { return a - b; }
// Only SquareSet gets `^`; the FileSet slot table has no `Py_nb_xor`, so `^` between two FileSets
// is not supported.
SquareSet set_xor(const SquareSet& a, const SquareSet& b) { return a ^ b; }

// The `in` key goes through the same `square_arg` conversion that the constructor applies to
// names.
bool squareset_contains(const SquareSet& s, PyObject* key) { return s.contains(square_arg(key, "square")); }

PyMethodDef squareset_methods[] = {
    method_def<subset_params, is_subset_impl<SquareSet>, "Whether every member is a member of `other`.">(),
    {"__getnewargs__", noargs<getnewargs_impl<SquareSet>>, METH_NOARGS, nullptr},
    {"__reduce__", noargs<reduce_impl<SquareSet>>, METH_NOARGS, nullptr},
    {},
};

// Every getter has a null setter, so these attributes are read-only.
PyGetSetDef squareset_getset[] = {
    {"bits", getter<squareset_bits>, nullptr, "The membership bits, bit *i* for square *i*.", nullptr},
    {"squares", getter<squareset_squares>, nullptr, "The members, in ascending square index.", nullptr},
    {"files", getter<squareset_files>, nullptr, "The files the members stand on.", nullptr},
    {},
};

// Setting both the hash slot and the value comparison lets equal sets work as the same dict key or
// set member.
PyType_Slot squareset_slots[] = {
    {Py_tp_doc, class_doc<squareset_params, "A set of squares.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<squareset_params, squareset_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<SquareSet>)},
    {Py_tp_methods, squareset_methods},
    {Py_tp_getset, squareset_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<SquareSet>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<squareset_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<set_repr<SquareSet>>)},
    {Py_tp_iter, reinterpret_cast<void*>(unary<set_iter<SquareSet>>)},
    {Py_sq_length, reinterpret_cast<void*>(length_slot<set_len<SquareSet>>)},
    {Py_sq_contains, reinterpret_cast<void*>(contains_slot<squareset_contains>)},
    {Py_nb_bool, reinterpret_cast<void*>(inquiry_slot<set_nonempty<SquareSet>>)},
    {Py_nb_invert, reinterpret_cast<void*>(unary<set_invert<SquareSet>>)},
    {Py_nb_and, reinterpret_cast<void*>(binary_value<SquareSet, set_and<SquareSet>>)},
    {Py_nb_or, reinterpret_cast<void*>(binary_value<SquareSet, set_or<SquareSet>>)},
    {Py_nb_xor, reinterpret_cast<void*>(binary_value<SquareSet, set_xor>)},
    {Py_nb_subtract, reinterpret_cast<void*>(binary_value<SquareSet, set_sub<SquareSet>>)},
    {},
};

// `Py_TPFLAGS_IMMUTABLETYPE` stops Python code from setting attributes on the class, and the
// instance size is that of the boxed value.
PyType_Spec squareset_spec = {
    .name = "varo.SquareSet",
    .basicsize = sizeof(Boxed<SquareSet>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = squareset_slots,
};

// ---- FileSet ----

constexpr Params<1> fileset_params{"FileSet", {{"files", "None"}}, 1, 0};
// Mirrors `squareset_new`, converting each item with `file_arg` instead.
FileSet fileset_new(PyTypeObject*, const Args<1>& a) {
  return set_from_names<FileSet>(a[0], "files", "a sequence of file letters", file_arg);
}

Ref fileset_files(const FileSet& s) { return file_list(s); }

// FileSet's bits are hashed as a single byte.
Py_hash_t fileset_hash(const FileSet& s) {
  SipHasher h;
  h.write_u8(s.bits);
  return h.finish_py();
}

bool fileset_contains(const FileSet& s, PyObject* key) { return s.contains(file_arg(key, "file")); }

PyMethodDef fileset_methods[] = {
    method_def<subset_params, is_subset_impl<FileSet>, "Whether every member is a member of `other`.">(),
    {"__getnewargs__", noargs<getnewargs_impl<FileSet>>, METH_NOARGS, nullptr},
    {"__reduce__", noargs<reduce_impl<FileSet>>, METH_NOARGS, nullptr},
    {},
};

PyGetSetDef fileset_getset[] = {
    {"files", getter<fileset_files>, nullptr, "The members, from file a upwards.", nullptr},
    {},
};

// This table has the same slots as SquareSet's except for xor.
PyType_Slot fileset_slots[] = {
    {Py_tp_doc, class_doc<fileset_params, "A set of files.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<fileset_params, fileset_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<FileSet>)},
    {Py_tp_methods, fileset_methods},
    {Py_tp_getset, fileset_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<FileSet>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<fileset_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<set_repr<FileSet>>)},
    {Py_tp_iter, reinterpret_cast<void*>(unary<set_iter<FileSet>>)},
    {Py_sq_length, reinterpret_cast<void*>(length_slot<set_len<FileSet>>)},
    {Py_sq_contains, reinterpret_cast<void*>(contains_slot<fileset_contains>)},
    {Py_nb_bool, reinterpret_cast<void*>(inquiry_slot<set_nonempty<FileSet>>)},
    {Py_nb_invert, reinterpret_cast<void*>(unary<set_invert<FileSet>>)},
    {Py_nb_and, reinterpret_cast<void*>(binary_value<FileSet, set_and<FileSet>>)},
    {Py_nb_or, reinterpret_cast<void*>(binary_value<FileSet, set_or<FileSet>>)},
    {Py_nb_subtract, reinterpret_cast<void*>(binary_value<FileSet, set_sub<FileSet>>)},
    {},
};

PyType_Spec fileset_spec = {
    .name = "varo.FileSet",
    .basicsize = sizeof(Boxed<FileSet>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = fileset_slots,
};

// ---- ByColour ----

// Holds two arbitrary objects, so it takes part in garbage collection.
struct PairObject {
  PyObject_HEAD
  PyObject* white;
  // Each field owns a reference; it is NULL only after `pair_clear` has run.
  PyObject* black;
};

// Set once by `bycolour_class`; `make_pair`, `pair_reduce` and `pair_richcompare` all read it.
PyTypeObject* pair_type = nullptr;

// The cast is valid because `PairObject` starts with `PyObject_HEAD`.
PairObject& pair_of(PyObject* o) { return *reinterpret_cast<PairObject*>(o); }

// Both fields are filled before `PyObject_GC_Track`, so the collector never visits an
// uninitialised pointer. On allocation failure it throws before taking the references, which the
// Refs then drop.
PyObject* new_pair(PyTypeObject* type, Ref white, Ref black) {
  auto* obj = PyObject_GC_New(PairObject, type);
  if (!obj) throw ErrorSet{};
  obj->white = white.release();
  obj->black = black.release();
  PyObject_GC_Track(obj);
  return reinterpret_cast<PyObject*>(obj);
}

constexpr Params<2> pair_params{"ByColour", {"white", "black"}};
PyObject* pair_new(PyTypeObject* type, const Args<2>& a) {
  return new_pair(type, Ref::borrow(a[0]), Ref::borrow(a[1]));
}

// `Py_VISIT` skips NULL fields. The type is visited too because each instance holds a reference to
// its heap class.
int pair_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(pair_of(self).white);
  Py_VISIT(pair_of(self).black);
  Py_VISIT(Py_TYPE(self));
  return 0;
}

// `Py_CLEAR` sets each field to NULL before dropping the reference, so a second call does nothing
// and `side` reads the cleared fields as None.
int pair_clear(PyObject* self) {
  Py_CLEAR(pair_of(self).white);
  Py_CLEAR(pair_of(self).black);
  return 0;
}

// A long chain of pairs frees through the interpreter's trashcan, which puts off the
// inner frees once the C stack is deep, instead of recursing once per link.
void pair_dealloc(PyObject* self) {
  // The type is read before the object is freed because its reference is only dropped after
  // `PyObject_GC_Del`.
  PyTypeObject* type = Py_TYPE(self);
  // The object is untracked first so the collector never sees it half torn down.
  PyObject_GC_UnTrack(self);
  Py_TRASHCAN_BEGIN(self, pair_dealloc)
  pair_clear(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);  // instances own their heap class
  Py_TRASHCAN_END
}

// A cleared pair (only reachable while the collector breaks a cycle) reads as None.
PyObject* side(PyObject* self, Colour c) {
  PyObject* v = c == Colour::White ? pair_of(self).white : pair_of(self).black;
  return v ? v : Py_None;
}

constexpr Params<1> of_params{"of", {"colour"}};
// Backs `pair.of("white")`; `colour_arg` turns the name into a Colour.
Ref pair_of_impl(PyObject* self, const Args<1>& a) {
  return Ref::borrow(side(self, colour_arg(a[0], "colour")));
}

// `pair["w"]` takes the same path as `of`.
Ref pair_getitem(PyObject* self, PyObject* key) { return Ref::borrow(side(self, colour_arg(key, "colour"))); }

// Checks only whether the key names a colour, not the values held: `"white" in pair` is true for
// every pair, and a name that does not parse gives false.
bool pair_contains(PyObject*, PyObject* key) {
  Text t = text_arg(key, "colour");
  return parse_colour(t.view).has_value();
}

// The length is always 2, cleared or not.
int pair_len(PyObject*) { return 2; }

// Builds `(white, black)`, with None standing for any side that has been cleared.
Ref pair_tuple(PyObject* self) {
  return Ref::checked(PyTuple_Pack(2, side(self, Colour::White), side(self, Colour::Black)));
}

// Iterating over this tuple is what makes `white, black = pair` unpack in that order.
Ref pair_iter(PyObject* self) {
  Ref t = pair_tuple(self);
  return Ref::checked(PyObject_GetIter(t.get()));
}

// Gives a two-item list of `(colour_str(c), value)` tuples, White first.
Ref pair_items(PyObject* self) {
  constexpr Colour colours[] = {Colour::White, Colour::Black};
  return list_of(colours, [&](Colour c) { return PyTuple_Pack(2, colour_str(c), side(self, c)); });
}

// Hashing a nested pair recurses through its values, so it counts against the recursion
// limit like repr and ==: a deep chain raises RecursionError instead of overflowing the stack.
Py_hash_t pair_hash(PyObject* self) {
  // The tuple is built before entering the recursion guard, so a failure there never leaves the
  // guard entered.
  Ref t = pair_tuple(self);
  if (Py_EnterRecursiveCall(" while hashing a ByColour")) throw ErrorSet{};
  Py_hash_t h = PyObject_Hash(t.get());
  Py_LeaveRecursiveCall();
  // `PyObject_Hash` returns -1 on error, so an unhashable value makes the whole pair unhashable.
  if (h == -1) throw ErrorSet{};
  return h;
}

Ref pair_repr(PyObject* self) {
  // `Py_ReprEnter` returns a positive value when this pair is already being printed higher up the
  // stack. A pair that contains itself then prints the `ByColour(...)` placeholder instead of
  // recursing, and a negative result is raised through `check`.
  int status = check(Py_ReprEnter(self));
  if (status > 0) return Ref::checked(PyUnicode_FromString("ByColour(...)"));
  // Each `%R` calls `repr` on a value. If one fails, `r` is NULL, but `Py_ReprLeave` still runs
  // before `Ref::checked` raises.
  Ref r = Ref::steal(PyUnicode_FromFormat("ByColour(white=%R, black=%R)", side(self, Colour::White),
                                          side(self, Colour::Black)));
  Py_ReprLeave(self);
  return Ref::checked(r.release());
}

Ref pair_getnewargs(PyObject* self) { return pair_tuple(self); }
// Unpickling calls `ByColour(white, black)` with the two values.
Ref pair_reduce(PyObject* self) {
  Ref args = pair_tuple(self);
  return Ref::checked(PyTuple_Pack(2, pair_type, args.get()));
}

PyObject* pair_richcompare(PyObject* a, PyObject* b, int op) noexcept {
  // Only `==` and `!=` are handled; ordering returns NotImplemented, so `<` between pairs raises
  // TypeError.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = false;
  // Both operands must be exactly ByColour; anything else, such as a tuple with the same values,
  // compares unequal rather than deferring.
  if (Py_IS_TYPE(a, pair_type) && Py_IS_TYPE(b, pair_type)) {
    int r = PyObject_RichCompareBool(side(a, Colour::White), side(b, Colour::White), Py_EQ);
    if (r < 0) return nullptr;
    // Black is compared only when White matched; otherwise `r` is already 0.
    if (r) {
      r = PyObject_RichCompareBool(side(a, Colour::Black), side(b, Colour::Black), Py_EQ);
      if (r < 0) return nullptr;
    }
    equal = r;
  }
  // `equal == (op == Py_EQ)` gives True for `==` when equal and for `!=` when not.
  return Py_NewRef(equal == (op == Py_EQ) ? Py_True : Py_False);
}

// METH_O: the interpreter passes the one argument; the list only signs the docstring.
constexpr Params<1> class_getitem_params{"__class_getitem__", {"item"}};
// `ByColour[int]` returns a generic alias.
PyObject* pair_class_getitem(PyObject* cls, PyObject* item) { return Py_GenericAlias(cls, item); }

PyMethodDef pair_methods[] = {
    method_def<of_params, pair_of_impl,
               "The value of `colour`, named `\"white\"`, `\"black\"`, `\"w\"` or `\"b\"`.">(),
    noargs_def<"items", pair_items, "Each colour with its value, White first.">(),
    {"__class_getitem__", pair_class_getitem, METH_O | METH_CLASS,
     doc<class_getitem_params, Receiver::Class, "`ByColour[T]`, so that the pair can be written as the type it holds.">},
    {"__getnewargs__", noargs<pair_getnewargs>, METH_NOARGS, nullptr},
    {"__reduce__", noargs<pair_reduce>, METH_NOARGS, nullptr},
    {},
};

// `T_OBJECT` reads a NULL field as None, and `READONLY` rejects assignment.
PyMemberDef pair_members[] = {
    {"white", T_OBJECT, offsetof(PairObject, white), READONLY, "White's value."},
    {"black", T_OBJECT, offsetof(PairObject, black), READONLY, "Black's value."},
    {},
};

// Both `mp_length` and `sq_length` point at `pair_len`, so `len()` works through either protocol.
PyType_Slot pair_slots[] = {
    {Py_tp_doc, class_doc<pair_params,
                          "One value for White and one for Black.\n\n"
                    "Read a side by name \xe2\x80\x94 `.white`, `.black` \xe2\x80\x94 or by colour, with `of(\"white\")`\n"
                    "or `[\"w\"]`. Iterating gives the two values, White first, so `white, black =\n"
                    "pair` unpacks; `items()` gives them with the colour each belongs to. A pair\n"
                          "hashes when both of its values do.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<pair_params, pair_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pair_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(pair_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(pair_clear)},
    {Py_tp_methods, pair_methods},
    {Py_tp_members, pair_members},
    {Py_tp_richcompare, reinterpret_cast<void*>(pair_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<pair_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<pair_repr>)},
    {Py_tp_iter, reinterpret_cast<void*>(unary<pair_iter>)},
    {Py_mp_subscript, reinterpret_cast<void*>(subscript_slot<pair_getitem>)},
    {Py_mp_length, reinterpret_cast<void*>(length_slot<pair_len>)},
    {Py_sq_length, reinterpret_cast<void*>(length_slot<pair_len>)},
    {Py_sq_contains, reinterpret_cast<void*>(contains_slot<pair_contains>)},
    {},
};

// `Py_TPFLAGS_HAVE_GC` pairs with the traverse and clear slots, since values may point back at the
// pair.
PyType_Spec pair_spec = {
    .name = "varo.ByColour",
    .basicsize = sizeof(PairObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = pair_slots,
};

}  // namespace

// Needs `bycolour_class` to have run first, because it reads `pair_type`.
PyObject* make_pair(Ref white, Ref black) { return new_pair(pair_type, std::move(white), std::move(black)); }

PyTypeObject* squareset_class() { return make_class(ClassOf<SquareSet>::type, squareset_spec); }
PyTypeObject* fileset_class() { return make_class(ClassOf<FileSet>::type, fileset_spec); }
// The first call builds the class and sets `__match_args__`, so `case ByColour(w, b)` binds White
// then Black. Later calls return the cached class.
PyTypeObject* bycolour_class() {
  if (!pair_type) {
    make_class(pair_type, pair_spec);
    Ref match_args = Ref::checked(Py_BuildValue("(ss)", "white", "black"));
    set_class_attr(pair_type, "__match_args__", match_args.get());
  }
  return pair_type;
}

}  // namespace varo::py
