// The facts classes. `Facts` owns one computed record, the FEN it was computed for and
// the variant; each group class is one template over the group's record type, its
// attributes made from the catalogue, so the fourteen classes share every line of code.
// A group object holds a reference to its `Facts` and nothing else: no object here holds
// a reference that could lead back to itself, and the classes are final, so there are no
// reference cycles to collect.
#include "python/facts.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "error/quote.hpp"
#include "facts/facts.hpp"
#include "facts/json.hpp"
#include "facts/white_space.hpp"
#include "fen/fen.hpp"
#include "moves/uci.hpp"
#include "python/attributes.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/game.hpp"
#include "python/siphash.hpp"

namespace varo::py {
namespace {

namespace vf = varo::facts;

// ---- Values of fields ----

PyObject* field_py(bool v) { return to_py(v); }
// The requires clause keeps bool out of this template, so a bool field reaches the bool overload
// above rather than being converted as an integer.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
PyObject* field_py(I v) {
  return to_py(v);
}
// The value is widened to double before conversion, since a Python float holds a double.
PyObject* field_py(vf::f32 v) { return to_py(double(v)); }
PyObject* field_py(SquareSet v) { return to_py(v); }
PyObject* field_py(FileSet v) { return to_py(v); }
PyObject* field_py(Square v) { return to_py(v); }
PyObject* field_py(File v) { return to_py(v); }
PyObject* field_py(Role v) { return to_py(v); }
// Any value other than Short is shown as "long".
PyObject* field_py(vf::CastledSide v) { return to_py(v == vf::CastledSide::Short ? "short" : "long"); }
PyObject* field_py(vf::Opposition v) { return to_py(v == vf::Opposition::Direct ? "direct" : "distant"); }
PyObject* field_py(vf::DrawishMaterial v) {
  // Indexed by the enumerator's integer value, so the order of these names must follow the order
  // the enum declares its values in.
  constexpr const char* names[] = {"two_knights", "wrong_bishop", "opposite_bishops"};
  return to_py(names[int(v)]);
}
template <class T>
PyObject* field_py(const vf::Option<T>& v) {
  // An empty Option becomes a new reference to None; a present one is converted by the overload
  // for its contained type.
  return v ? field_py(*v) : Py_NewRef(Py_None);
}
template <class T, int N, int Tag>
PyObject* field_py(const vf::Run<T, N, Tag>& run) {
  // A Run always becomes a tuple of exactly N items, and PyTuple_SET_ITEM takes over each new
  // reference that field_py returns.
  Ref tuple = Ref::checked(PyTuple_New(N));
  for (int i = 0; i < N; ++i) PyTuple_SET_ITEM(tuple.get(), i, field_py(run[i]));
  return tuple.release();
}
template <class T>
PyObject* field_py(const ByColour<T>& pair) {
  // White is converted before black, and make_pair receives both references.
  Ref white = Ref::steal(field_py(pair.white));
  Ref black = Ref::steal(field_py(pair.black));
  return make_pair(std::move(white), std::move(black));
}

// The Python value of field `index` of `record`.
template <class R>
PyObject* field_value(const R& record, int index) {
  // Walks the fields in declaration order and converts only the one whose position equals `index`;
  // for an index past the last field, `out` stays null.
  PyObject* out = nullptr;
  int i = 0;
  vf::for_each_field(record, [&](std::string_view, const auto& value) {
    if (i++ == index) out = field_py(value);
  });
  return out;
}

// ---- Shared helpers ----

// The plain form of a JSON text: json.loads of it, which must be a dict.
Ref plain(const std::string& json) {
  // Looked up on the first call and then reused; this reference is never released.
  static PyObject* loads = nullptr;  // kept for the life of the process
  if (!loads) {
    Ref module = Ref::checked(PyImport_ImportModule("json"));
    loads = check(PyObject_GetAttrString(module.get(), "loads"));
  }
  // The JSON text is passed to json.loads as a str of exactly its byte length.
  Ref text = Ref::checked(PyUnicode_FromStringAndSize(json.data(), Py_ssize_t(json.size())));
  Ref value = Ref::checked(PyObject_CallOneArg(loads, text.get()));
  // A JSON form whose top level is not an object raises TypeError, so every to_dict returns a
  // dict.
  if (!PyDict_Check(value.get())) {
    PyErr_SetString(PyExc_TypeError, "the JSON form is not an object");
    throw ErrorSet{};
  }
  return value;
}

// Hashes the JSON text, so two values with the same JSON text hash alike; a fixed trailing byte is
// written after the text before finishing.
Py_hash_t hash_json(const std::string& json) {
  SipHasher h;
  h.write(json);
  h.write_u8(0xff);
  return h.finish_py();
}

// Catalogue texts handed to the interpreter as C strings: trimmed copies, kept for the
// life of the process (class docstrings and attribute docstrings point into them).
const char* kept_text(std::string_view text) {
  // A deque keeps each stored string in place as more are appended, so a pointer returned earlier
  // stays valid for the life of the process.
  static std::deque<std::string> kept;
  return kept.emplace_back(text).c_str();
}

// The equality of two objects of one record class: NotImplemented for ordering, False
// (True for !=) for an object of any other class.
template <class Equal>
PyObject* compare_records(PyObject* a, PyObject* b, int op, Equal equal) {
  // Ordering operators return NotImplemented, so Python can try the other operand or raise
  // TypeError.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  // `equal` is only called once `b` is known to be of a's type, so the lambdas passed in can unbox
  // both objects. Example: op == Py_NE with objects of different classes gives eq false, and false
  // == false yields True.
  bool eq = PyObject_TypeCheck(b, Py_TYPE(a)) && equal();
  return Py_NewRef((eq == (op == Py_EQ)) ? Py_True : Py_False);
}

// "Name(field=value, ...)" with each attribute's own repr.
template <class R>
Ref record_repr(const char* class_name, const R& record) {
  // Example shape: "KingFacts(shield=(...), storm=(...))", with each value written by its Python
  // repr.
  std::string text = class_name;
  text += '(';
  int i = 0;
  bool failed = false;
  vf::for_each_field(record, [&](std::string_view name, const auto& value) {
    // After the first failure the remaining fields are skipped, and the Python error set by the
    // conversion or by repr is left in place for the ErrorSet thrown below.
    if (failed) return;
    if (i++) text += ", ";
    text += name;
    text += '=';
    Ref item = Ref::steal(field_py(value));
    // A failed conversion leaves `item` null, which carries through to `shown` and then `utf8`.
    Ref shown = Ref::steal(item ? PyObject_Repr(item.get()) : nullptr);
    const char* utf8 = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    if (!utf8) {
      failed = true;
      return;
    }
    text += utf8;
  });
  if (failed) throw ErrorSet{};
  text += ')';
  return Ref::steal(to_py(text));
}

// ---- Facts ----

struct FactsValue {
  // The computed record that every group object reads from, through the Facts object it belongs
  // to.
  vf::Facts record;
  // Written by format_fen and kept so that `position` and pickling can read the position back.
  std::string fen;  // six fields, clocks always written
  // Compared and hashed by its name alone.
  const Variant* rules;
};

// The caller must pass a Facts object; unbox does not check the type here.
const vf::Facts& record_of(PyObject* facts) { return unbox<FactsValue>(facts).record; }

Ref new_facts(const vf::Facts& record, const Position& position, const Variant& rules) {
  // Pairs the record with the FEN written from the same position, so the stored FEN always
  // describes what the record was computed from.
  return box(FactsValue{record, format_fen(position, true), &rules});
}

vf::Facts compute_facts(const Position& position, const Variant& rules) {
  // Each computation gets its own scratch space, which is released when this function returns.
  auto scratch = std::make_unique<vf::MoveScratch>();
  return vf::compute(position, rules, *scratch);
}

// The group keys in catalogue order, and the index of a key.
int group_index(std::string_view key) {
  // A linear search over the catalogue; any key not found there gives -1, which group_named turns
  // into ValueError.
  for (int g = 0; g < vf::GROUP_COUNT; ++g)
    if (vf::facts_catalogue[g].name == key) return g;
  return -1;
}

// ---- Group classes ----

struct GroupObject {
  // Holds a strong reference to its Facts object, which keeps the record the group reads alive for
  // as long as the group exists.
  PyObject_HEAD
  PyObject* owner;  // the Facts object the group was taken from
};

// What each group class needs to know about its record: its key, class name and the
// member of `Facts` holding it.
template <class R>
struct Group;
// Specialises Group once per record type: `of` returns the member of Facts named by the group's
// key, and `type` stays null until group_class makes the class.
#define VARO_GROUP_TRAITS(record_type, key_name, fields, meaning)            \
  template <>                                                                \
  struct Group<vf::record_type> {                                            \
    static constexpr std::string_view key = #key_name;                       \
    static constexpr const char* name = #record_type;                        \
    static constexpr const char* dotted = "varo." #record_type;              \
    static const vf::record_type& of(const vf::Facts& f) { return f.key_name; } \
    static inline PyTypeObject* type = nullptr;                              \
  };
// Expands the specialisation once for each group the facts declare.
VARO_FACT_GROUPS(VARO_GROUP_TRAITS)
#undef VARO_GROUP_TRAITS

// The group classes by catalogue index, filled as they are made.
PyTypeObject* group_types[vf::GROUP_COUNT] = {};

template <class R>
const R& group_record(PyObject* self) {
  // A group reads its record through its owner on every access, so it never holds the record
  // itself.
  return Group<R>::of(record_of(reinterpret_cast<GroupObject*>(self)->owner));
}

// `index` must name a group whose class group_class has already made, because group_types is only
// filled there.
Ref new_group(int index, PyObject* owner) {
  PyTypeObject* type = group_types[index];
  auto* obj = static_cast<GroupObject*>(PyObject_Malloc(sizeof(GroupObject)));
  if (!obj) {
    PyErr_NoMemory();
    throw ErrorSet{};
  }
  // PyObject_Init sets the type and reference count; for a heap type it also takes a reference to
  // the type, which group_dealloc gives back.
  PyObject_Init(reinterpret_cast<PyObject*>(obj), type);
  obj->owner = Py_NewRef(owner);
  return Ref::steal(reinterpret_cast<PyObject*>(obj));
}

void group_dealloc(PyObject* self) {
  // Holds the type reference taken at creation until the end of this function, so the type stays
  // alive while its tp_free is being called.
  Ref type = Ref::steal(reinterpret_cast<PyObject*>(Py_TYPE(self)));
  // Dropping the owner may free the Facts object, and with it the record.
  Py_CLEAR(reinterpret_cast<GroupObject*>(self)->owner);
  Py_TYPE(self)->tp_free(self);
}

template <class R>
PyObject* group_field(PyObject* self, void* closure) noexcept {
  // The closure carries the field's index, as stored by field_getset; guarded turns a thrown C++
  // error into a null return with a Python error set.
  return guarded<PyObject*>(nullptr, [&] { return field_value(group_record<R>(self), int(intptr_t(closure))); });
}

template <class R>
Ref group_to_dict(PyObject* self) {
  // The record goes to its JSON text and back through json.loads, so to_dict gives exactly the
  // plain data of the JSON form.
  return plain(vf::to_json(group_record<R>(self)));
}

Ref group_reduce(PyObject* self) {
  // Pickles a group as a call to varo._varo._facts_group(owner, key), so the owning Facts object
  // is pickled along with it and the group is rebuilt from it.
  Ref module = Ref::checked(PyImport_ImportModule("varo._varo"));
  Ref rebuild = Ref::checked(PyObject_GetAttr(module.get(), attribute_name<"_facts_group">()));
  // Finds the catalogue index by comparing classes; when no class matches, index 0 is used.
  const int index = [&] {
    for (int g = 0; g < vf::GROUP_COUNT; ++g)
      if (group_types[g] == Py_TYPE(self)) return g;
    return 0;
  }();
  std::string_view key = vf::facts_catalogue[index].name;
  Ref name = Ref::checked(PyUnicode_FromStringAndSize(key.data(), Py_ssize_t(key.size())));
  return Ref::checked(Py_BuildValue("(O(OO))", rebuild.get(), reinterpret_cast<GroupObject*>(self)->owner, name.get()));
}

template <class R>
PyObject* group_richcompare(PyObject* a, PyObject* b, int op) noexcept {
  // Compares only the records, not the owners, so groups taken from two different Facts objects
  // are equal when their records are equal.
  return compare_records(a, b, op, [&] { return group_record<R>(a) == group_record<R>(b); });
}

template <class R>
Py_hash_t group_hash(PyObject* self) {
  // The hash comes from the record's JSON text, the same text that to_dict reads.
  return hash_json(vf::to_json(group_record<R>(self)));
}

template <class R>
Ref group_repr(PyObject* self) {
  return record_repr(Group<R>::name, group_record<R>(self));
}

// Attributes whose docstring says more than the catalogue's one line.
struct DocOverride {
  std::string_view cls, field;
  const char* doc;
};
// Matched on both the class name and the field name; any field not listed here takes its catalogue
// meaning instead.
constexpr DocOverride doc_overrides[] = {
    {"PawnFacts", "candidates",
     "The side's candidate passers: pawns on a file the enemy has left whose own side leads the pawn count on "
     "that wing's neighbouring files."},
    {"KingFacts", "shield_files", "The three files the king's shelter is read on, in ascending order."},
    {"KingFacts", "shield", "Ranks to the nearest friendly pawn ahead of the king, per shield file."},
    {"KingFacts", "shield_file_open", "Each shield file carries no pawn of either colour."},
    {"KingFacts", "shield_file_semi_open_for_enemy", "Each shield file is semi-open for the enemy of that king."},
    {"KingFacts", "storm", "Ranks to the nearest enemy pawn ahead of the king, per shield file."},
};

const char* field_doc(std::string_view cls, const vf::CatalogueField& field) {
  for (const DocOverride& o : doc_overrides)
    if (o.cls == cls && o.field == field.name) return o.doc;
  // The trimmed text is copied into kept storage, because the attribute table keeps a pointer to
  // it.
  return kept_text(vf::trimmed(field.meaning));
}

// ---- Derived attributes: computed from the record on each access ----

// A ByColour of f(White), f(Black).
template <class F>
PyObject* derived_pair(F f) {
  // White's value is computed and converted before black's.
  Ref white = Ref::steal(to_py(f(Colour::White)));
  Ref black = Ref::steal(to_py(f(Colour::Black)));
  return make_pair(std::move(white), std::move(black));
}

Ref king_surplus(PyObject* self) {
  const vf::KingFacts& k = group_record<vf::KingFacts>(self);
  return Ref::steal(derived_pair([&](Colour c) {
    // Both weights are converted to long before the subtraction, so the result can go negative:
    // for example, an attack weight of 3 against a defence weight of 7 gives -4.
    return long(k.ring_attack_weight[c]) - long(k.ring_defence_weight[c]);
  }));
}

template <auto Field>
Ref tactics_nonzero(PyObject* self) {
  const vf::TacticsFacts& t = group_record<vf::TacticsFacts>(self);
  // `Field` is a pointer to a member of TacticsFacts, so each derived attribute gets its own
  // instantiation; any count other than zero reads as True.
  return Ref::steal(derived_pair([&](Colour c) { return bool((t.*Field)[c] != 0); }));
}

template <auto Field>
Ref tactics_nonempty(PyObject* self) {
  const vf::TacticsFacts& t = group_record<vf::TacticsFacts>(self);
  return Ref::steal(derived_pair([&](Colour c) { return !(t.*Field)[c].empty(); }));
}

Ref tactics_only_moves(PyObject* self) {
  const vf::TacticsFacts& t = group_record<vf::TacticsFacts>(self);
  // True only when the side's legal move count is under three and `available` is set: for example,
  // a count of 2 with `available` set gives True, while a count of 0 with `available` unset gives
  // False.
  return Ref::steal(derived_pair([&](Colour c) { return t.legal_move_count[c] < 3 && t.available[c]; }));
}

template <class R>
std::vector<PyGetSetDef> derived_getset() {
  // Only KingFacts and TacticsFacts gain derived attributes; every other record type adds none.
  if constexpr (std::is_same_v<R, vf::KingFacts>) {
    return {{"ring_attacker_surplus", getter<king_surplus>, nullptr,
             "The weight besieging each king's ring, less the weight defending it.", nullptr}};
  } else if constexpr (std::is_same_v<R, vf::TacticsFacts>) {
    using T = vf::TacticsFacts;
    return {
        {"check_available", getter<tactics_nonzero<&T::check_count>>, nullptr, "Whether the side has a checking move.",
         nullptr},
        {"safe_check_available", getter<tactics_nonzero<&T::safe_check_count>>, nullptr,
         "Whether it has a checking move with a safe destination.", nullptr},
        {"promotion_available", getter<tactics_nonempty<&T::promotion_files>>, nullptr, "Whether it has a promotion.",
         nullptr},
        {"safe_promotion_available", getter<tactics_nonempty<&T::safe_promotion_files>>, nullptr,
         "Whether it has a promotion with a safe destination.", nullptr},
        {"capture_available", getter<tactics_nonzero<&T::capture_count>>, nullptr, "Whether it has a capture.",
         nullptr},
        {"fork_available", getter<tactics_nonzero<&T::fork_count>>, nullptr, "Whether it has a forking move.",
         nullptr},
        {"pin_creation_available", getter<tactics_nonzero<&T::pin_creation_count>>, nullptr,
         "Whether it has a move creating a pin.", nullptr},
        {"only_moves", getter<tactics_only_moves>, nullptr, "Whether the side has at most two legal moves.", nullptr},
    };
  } else {
    return {};
  }
}

// The attributes of a record class: one per catalogue field, then the derived ones.
template <class R, class Getter>
PyGetSetDef* field_getset(std::string_view cls, const vf::CatalogueField* fields, int count, Getter get) {
  // One table for each pair of record type and getter, filled on the first call; after that it is
  // never appended to, so the pointer handed to Python stays valid.
  static std::vector<PyGetSetDef> defs;  // one table per record type, kept for the process
  if (defs.empty()) {
    for (int i = 0; i < count; ++i)
      defs.push_back({fields[i].name.data(), get, nullptr, field_doc(cls, fields[i]),
                      reinterpret_cast<void*>(intptr_t(i))});
    for (const PyGetSetDef& d : derived_getset<R>()) defs.push_back(d);
    // The all-zero entry marks the end of the table, as Python requires.
    defs.push_back({});
  }
  return defs.data();
}

template <class R>
PyTypeObject* group_class() {
  // Each class is made once; later calls return the class already made.
  if (Group<R>::type) return Group<R>::type;
  // The key must appear in the catalogue, because `index` is used to index into it without a
  // check.
  const int index = group_index(Group<R>::key);
  const vf::CatalogueGroup& entry = vf::facts_catalogue[index];
  // Static, because the class made from this spec refers to these tables for as long as the
  // process runs.
  static PyMethodDef methods[] = {
      noargs_def<"to_dict", group_to_dict<R>,
                 "The group as plain data, in the one JSON form `docs/features.md`\ndescribes.">(),
      noargs_def<"__reduce__", group_reduce, "">(),
      {},
  };
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(kept_text(vf::trimmed(entry.meaning)))},
      {Py_tp_dealloc, reinterpret_cast<void*>(group_dealloc)},
      {Py_tp_methods, methods},
      {Py_tp_getset, field_getset<R>(Group<R>::name, entry.fields, entry.field_count, group_field<R>)},
      {Py_tp_richcompare, reinterpret_cast<void*>(group_richcompare<R>)},
      {Py_tp_hash, reinterpret_cast<void*>(hash_slot<group_hash<R>>)},
      {Py_tp_repr, reinterpret_cast<void*>(unary<group_repr<R>>)},
      {},
  };
  static PyType_Spec spec = {
      .name = Group<R>::dotted,
      .basicsize = sizeof(GroupObject),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      .slots = slots,
  };
  // Stores the new class in Group<R>::type.
  make_class(Group<R>::type, spec);
  // Recorded at its catalogue index, which is what new_group and group_reduce look up.
  group_types[index] = Group<R>::type;
  return Group<R>::type;
}

// ---- MoveFacts ----

const vf::MoveFacts& move_record(PyObject* self) { return unbox<vf::MoveFacts>(self); }

// Reads the field whose catalogue position is stored in the closure, as group_field does for
// groups.
PyObject* move_field(PyObject* self, void* closure) noexcept {
  return guarded<PyObject*>(nullptr, [&] { return field_value(move_record(self), int(intptr_t(closure))); });
}

Ref move_facts_to_dict(const vf::MoveFacts& m) { return plain(vf::to_json(m)); }
Py_hash_t move_facts_hash(const vf::MoveFacts& m) { return hash_json(vf::to_json(m)); }
Ref move_facts_repr(const vf::MoveFacts& m) { return record_repr("MoveFacts", m); }
PyObject* move_facts_richcompare(PyObject* a, PyObject* b, int op) noexcept {
  return compare_records(a, b, op, [&] { return move_record(a) == move_record(b); });
}

// Pickling is refused, while copy and deepcopy hand back the same object.
PyMethodDef move_facts_methods[] = {
    noargs_def<"to_dict", move_facts_to_dict,
               "What the move does, as plain data, in the one JSON form\n`docs/features.md` describes.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object, "The object itself: it never changes.">(),
    method_def<memo_params, same_object_memo, "The object itself: it never changes.">(),
    {},
};

// Built on the same helpers as the group classes, but the record is held inside the object itself
// rather than read through an owner.
PyTypeObject* move_facts_class() {
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("What one legal move does, beyond what the move itself says. The mover is "
                                    "the side to move; the enemy is the other side.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<vf::MoveFacts>)},
      {Py_tp_methods, move_facts_methods},
      {Py_tp_getset, field_getset<vf::MoveFacts>("MoveFacts", vf::move_facts_catalogue,
                                                 int(std::size(vf::move_facts_catalogue)), move_field)},
      {Py_tp_richcompare, reinterpret_cast<void*>(move_facts_richcompare)},
      {Py_tp_hash, reinterpret_cast<void*>(hash_slot<move_facts_hash>)},
      {Py_tp_repr, reinterpret_cast<void*>(unary<move_facts_repr>)},
      {},
  };
  static PyType_Spec spec = {
      .name = "varo.MoveFacts",
      .basicsize = sizeof(Boxed<vf::MoveFacts>),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      .slots = slots,
  };
  // Records the class in ClassOf<vf::MoveFacts>::type.
  return make_class(ClassOf<vf::MoveFacts>::type, spec);
}

// ---- AnnotatedMove ----

Move annotated_move(const vf::AnnotatedMove& a) { return a.move; }
// Boxes the move's facts into a new MoveFacts object on each access.
Ref annotated_facts(const vf::AnnotatedMove& a) { return box(a.facts); }
// Example shape: "<AnnotatedMove " followed by the move's UCI text and ">".
std::string annotated_repr(const vf::AnnotatedMove& a) { return "<AnnotatedMove " + uci_text(a.move, false) + ">"; }

// As for MoveFacts, pickling is refused and copies return the same object.
PyMethodDef annotated_methods[] = {
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object, "The object itself: it never changes.">(),
    method_def<memo_params, same_object_memo, "The object itself: it never changes.">(),
    {},
};

PyGetSetDef annotated_getset[] = {
    {"move", getter<annotated_move>, nullptr, "The move.", nullptr},
    {"facts", getter<annotated_facts>, nullptr, "What it does.", nullptr},
    {},
};

PyType_Slot annotated_slots[] = {
    {Py_tp_doc, const_cast<char*>("A legal move and its facts.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<vf::AnnotatedMove>)},
    {Py_tp_methods, annotated_methods},
    {Py_tp_getset, annotated_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<annotated_repr>)},
    {},
};

PyType_Spec annotated_spec = {
    .name = "varo.AnnotatedMove",
    .basicsize = sizeof(Boxed<vf::AnnotatedMove>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = annotated_slots,
};

PyTypeObject* annotated_move_class() { return make_class(ClassOf<vf::AnnotatedMove>::type, annotated_spec); }

// ---- Facts ----

constexpr Params<2> facts_params{"Facts", {"fen", {"variant", "None"}}, 1, 1};
// A FEN that does not parse raises ValueError carrying the reader's own message.
Ref facts_new(PyTypeObject*, const Args<2>& a) {
  Text fen = text_arg(a[0], "fen");
  const Variant& rules = variant_arg(a[1]);
  auto position = parse_fen(fen.view);
  if (!position) throw BuiltinError{PyExc_ValueError, std::string(fen_error_text(position.error()))};
  return new_facts(compute_facts(*position, rules), *position, rules);
}

Ref facts_variant(const FactsValue& f) { return variant_object(*f.rules); }
Colour facts_side(const FactsValue& f) { return f.record.side_to_move; }
Position facts_position(const FactsValue& f) {
  // The position is read back from the stored FEN on each access; since that FEN was written by
  // format_fen, a failure here is reported as SystemError.
  auto position = parse_fen(f.fen);
  if (!position) throw BuiltinError{PyExc_SystemError, "the stored FEN does not read back"};
  return *position;
}

PyObject* facts_group_getter(PyObject* self, void* closure) noexcept {
  // Each access makes a new group object, so two reads of the same attribute give equal objects
  // that are not the same object.
  return guarded<PyObject*>(nullptr, [&] { return new_group(int(intptr_t(closure)), self).release(); });
}

Ref facts_groups(PyObject*) {
  // A static method: it lists the catalogue's group names, with no instance needed.
  return list_of(vf::facts_catalogue, [](const vf::CatalogueGroup& g) { return to_py(g.name); });
}

// The group named `name`, or ValueError.
Ref group_named(PyObject* facts, PyObject* name) {
  Text key = text_arg(name, "name");
  const int index = group_index(key.view);
  // The error message quotes the name that was asked for.
  if (index < 0) throw BuiltinError{PyExc_ValueError, "not a facts group: " + quote(key.view)};
  return new_group(index, facts);
}

constexpr Params<1> group_params{"group", {"name"}};
Ref facts_group(PyObject* self, const Args<1>& a) { return group_named(self, a[0]); }

Ref facts_to_dict(const FactsValue& f) { return plain(vf::to_json(f.record)); }
std::string facts_summary(const FactsValue& f) { return vf::summary(f.record); }

// Returns ((fen,), {"variant": variant}); the FEN is passed with its length.
Ref facts_getnewargs_ex(const FactsValue& f) {
  Ref variant = variant_object(*f.rules);
  return Ref::checked(Py_BuildValue("((s#){sO})", f.fen.data(), Py_ssize_t(f.fen.size()), "variant", variant.get()));
}

// Every protocol, 0 and 1 included, rebuilds through the constructor, as
// `__getnewargs_ex__` describes.
Ref facts_reduce(PyObject* self) {
  // Passes the constructor's own arguments to copyreg.__newobj_ex__, so unpickling calls
  // Facts(fen, variant=...) and computes the facts afresh.
  Ref copyreg = Ref::checked(PyImport_ImportModule("copyreg"));
  Ref newobj = Ref::checked(PyObject_GetAttr(copyreg.get(), attribute_name<"__newobj_ex__">()));
  Ref args = facts_getnewargs_ex(unbox<FactsValue>(self));
  // The items taken from `args` are borrowed, and they stay alive because `args` is still held;
  // Py_BuildValue's O takes its own references to them.
  return Ref::checked(Py_BuildValue("(O(OOO))", newobj.get(), Py_TYPE(self), PyTuple_GET_ITEM(args.get(), 0),
                                    PyTuple_GET_ITEM(args.get(), 1)));
}

// The JSON text hashing reads: [variant name, FEN, record].
std::string facts_hash_text(const FactsValue& f) {
  // The variant name and the FEN are written as JSON strings, followed by the record's JSON form,
  // all inside one array.
  std::string out = "[";
  vf::append_json_string(out, f.rules->name());
  out += ',';
  vf::append_json_string(out, f.fen);
  out += ',';
  vf::append_json(out, f.record);
  out += ']';
  return out;
}

Py_hash_t facts_hash(const FactsValue& f) { return hash_json(facts_hash_text(f)); }

std::string facts_repr(const FactsValue& f) {
  // Shows the variant by its bare name, without quotes.
  return "Facts(" + quote(f.fen) + ", variant=" + std::string(f.rules->name()) + ")";
}

PyObject* facts_richcompare(PyObject* a, PyObject* b, int op) noexcept {
  return compare_records(a, b, op, [&] {
    const FactsValue& x = unbox<FactsValue>(a);
    const FactsValue& y = unbox<FactsValue>(b);
    // Two Facts are equal only when the variant name, the FEN and the record all match.
    return x.rules->name() == y.rules->name() && x.fen == y.fen && x.record == y.record;
  });
}

PyMethodDef facts_methods[] = {
    noargs_static_def<"groups", facts_groups, "The names of the groups, in the order they are declared.">(),
    method_def<group_params, facts_group, "The group of that name.">(),
    noargs_def<"to_dict", facts_to_dict,
               "Every group, by name, as the plain data of the one JSON form\n`docs/features.md` describes.">(),
    noargs_def<"summary", facts_summary,
               "Material, structure, king safety and threats, for a human reader. Not a\nstable format.">(),
    noargs_def<"__getnewargs_ex__", facts_getnewargs_ex, "">(),
    {"__reduce__", noargs<facts_reduce>, METH_NOARGS, nullptr},
    {},
};

PyGetSetDef* facts_getset() {
  // Built once: first the three fixed attributes, then one attribute per group in catalogue order,
  // each with its catalogue index as the closure.
  static std::vector<PyGetSetDef> defs;
  if (defs.empty()) {
    defs.push_back({"variant", getter<facts_variant>, nullptr, "The variant the facts were computed under.", nullptr});
    defs.push_back({"side_to_move", getter<facts_side>, nullptr, "The colour to move: `\"white\"` or `\"black\"`.",
                    nullptr});
    defs.push_back({"position", getter<facts_position>, nullptr, "The position the facts were computed for.", nullptr});
    for (int g = 0; g < vf::GROUP_COUNT; ++g)
      defs.push_back({vf::facts_catalogue[g].name.data(), facts_group_getter, nullptr, nullptr,
                      reinterpret_cast<void*>(intptr_t(g))});
    defs.push_back({});
  }
  return defs.data();
}

PyTypeObject* facts_class() {
  static PyType_Slot slots[] = {
      {Py_tp_doc, class_doc<facts_params,
                            "Every group of facts about one position.\n"
                            "\n"
                            "What each *move* of the position does is a separate answer:\n"
                            "`Position.annotated_moves()` and `Game.annotated_moves()`. Pickling\n"
                            "re-reads the facts from the position they were computed for, so the\n"
                            "history flags a game supplies do not survive a round trip.">()},
      {Py_tp_new, reinterpret_cast<void*>(construct<facts_params, facts_new>)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<FactsValue>)},
      {Py_tp_methods, facts_methods},
      {Py_tp_getset, facts_getset()},
      {Py_tp_richcompare, reinterpret_cast<void*>(facts_richcompare)},
      {Py_tp_hash, reinterpret_cast<void*>(hash_slot<facts_hash>)},
      {Py_tp_repr, reinterpret_cast<void*>(unary<facts_repr>)},
      {},
  };
  // Unlike the group classes, Facts can be created from Python, through tp_new.
  static PyType_Spec spec = {
      .name = "varo.Facts",
      .basicsize = sizeof(Boxed<FactsValue>),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
      .slots = slots,
  };
  return make_class(ClassOf<FactsValue>::type, spec);
}

// ---- Module functions ----

constexpr Params<2> facts_group_params{"_facts_group", {"facts", "name"}};
Ref facts_group_function(PyObject*, const Args<2>& a) {
  // Rejects any first argument that is not a Facts object before looking up the group.
  if (!is_instance<FactsValue>(a[0])) wrong_type("facts", "Facts", a[0]);
  return group_named(a[0], a[1]);
}

Ref catalogue_fields(const vf::CatalogueField* fields, int count) {
  // PyList_SET_ITEM takes over the dict that Py_BuildValue returns for each field, after check has
  // passed it.
  Ref list = Ref::checked(PyList_New(count));
  for (int i = 0; i < count; ++i) {
    const vf::CatalogueField& f = fields[i];
    std::string_view meaning = vf::trimmed(f.meaning);
    PyList_SET_ITEM(list.get(), i,
                    check(Py_BuildValue("{s:s#,s:s#,s:s#}", "name", f.name.data(), Py_ssize_t(f.name.size()), "type",
                                        f.type.data(), Py_ssize_t(f.type.size()), "meaning", meaning.data(),
                                        Py_ssize_t(meaning.size()))));
  }
  return list;
}

Ref facts_catalogue_function(PyObject*) {
  // One dict per group, in catalogue order, each with its list of fields.
  return list_of(vf::facts_catalogue, [](const vf::CatalogueGroup& g) {
    Ref fields = catalogue_fields(g.fields, g.field_count);
    std::string_view meaning = vf::trimmed(g.meaning);
    return Ref::checked(Py_BuildValue("{s:s#,s:s#,s:O}", "name", g.name.data(), Py_ssize_t(g.name.size()), "meaning",
                                      meaning.data(), Py_ssize_t(meaning.size()), "fields", fields.get()));
  });
}

Ref move_facts_catalogue_function(PyObject*) {
  return catalogue_fields(vf::move_facts_catalogue, int(std::size(vf::move_facts_catalogue)));
}

// Each group class, by its record type, for the registration table.
template <class R>
PyTypeObject* group_maker() {
  return group_class<R>();
}

}  // namespace

// A null-terminated table of the functions that make each class: Facts, then the group classes,
// then MoveFacts and AnnotatedMove. group_types is filled by looking up each key in the catalogue,
// so the order of the groups here does not affect it.
PyTypeObject* (*const facts_classes[])() = {
    facts_class,
#define VARO_GROUP_MAKER(record, key, fields, meaning) group_maker<vf::record>,
    VARO_FACT_GROUPS(VARO_GROUP_MAKER)
#undef VARO_GROUP_MAKER
    move_facts_class,
    annotated_move_class,
    nullptr,
};

PyMethodDef facts_functions[] = {
    function_def<facts_group_params, facts_group_function, "Rebuilds a facts group from the facts it belongs to.">(),
    noargs_function_def<"facts_catalogue", facts_catalogue_function,
                        "Every group, field, type and meaning, as data.\n"
                        "\n"
                        "One entry per group: `name`, `meaning` and `fields`, each field carrying its\n"
                        "`name`, `type` and `meaning`.">(),
    noargs_function_def<"move_facts_catalogue", move_facts_catalogue_function,
                        "The fields of `MoveFacts`, each with its type and meaning.">(),
    {},
};

// Computes the facts of a bare position with fresh scratch space, as Facts(fen) does.
Ref facts_object(const Position& position, const Variant& rules) {
  return new_facts(compute_facts(position, rules), position, rules);
}

// The record comes from vf::facts_of(game), while the stored FEN comes from the game's current
// position.
Ref facts_object(const Game& game) { return new_facts(vf::facts_of(game), game.position(), game.variant()); }

Ref annotated_moves(const Position& position, const Variant& rules) {
  // Compute fills the sink with one entry per move it annotates, and its returned record is not
  // used here.
  auto scratch = std::make_unique<vf::MoveScratch>();
  auto sink = std::make_unique<vf::AnnotatedMoves>();
  vf::compute(position, rules, *scratch, sink.get());
  Ref list = Ref::checked(PyList_New(sink->count));
  // Each entry is boxed into a new AnnotatedMove, and the list takes over its reference.
  for (int i = 0; i < sink->count; ++i) PyList_SET_ITEM(list.get(), i, box(sink->entries[i]).release());
  return list;
}

}  // namespace varo::py
