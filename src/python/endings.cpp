// The endings family: Ending and the values it is made of (EndingClass, EndingVerdict,
// EndingTechnique, MaterialSignature, EndingEvidence, PawnRace, Bishops), and the
// function endings_classify. Every class is an immutable result without a constructor.
#include "python/endings.hpp"

#include <string>

#include "python/binding.hpp"

namespace varo::py {
namespace {

using endings::Bishops;
using endings::Ending;
using endings::EndingClass;
using endings::Evidence;
using endings::PawnRace;
using endings::Signature;
using endings::Technique;
using endings::Verdict;

// The name of each named kind; a verdict's name comes from its kind alone, so verdicts differing
// only in winner share a name and a hash.
std::string_view value_name(EndingClass c) { return endings::class_name(c); }
std::string_view value_name(Technique t) { return endings::technique_name(t); }
std::string_view value_name(const Verdict& v) { return endings::verdict_name(v.kind); }

// ---- The three named values: each equals its name as well as its own kind ----

template <class T>
PyObject* richcompare_named(PyObject* a, PyObject* b, int op) noexcept {
  // Only == and != are answered; ordering returns NotImplemented, so Python raises TypeError for
  // `<` and its kin.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  // The slot can be reached with the instance on either side, as in `"draw" == verdict` once str's
  // own comparison declines, so `self` is whichever operand is a T.
  PyObject* self = is_instance<T>(a) ? a : b;
  PyObject* other = self == a ? b : a;
  bool eq = false;
  // Two T values compare by T's ==, a str compares against the name, and any other object is
  // simply unequal rather than NotImplemented.
  if (is_instance<T>(other)) {
    eq = unbox<T>(self) == unbox<T>(other);
  } else if (PyUnicode_Check(other)) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(other, &n);
    // A str holding a lone surrogate cannot produce UTF-8; its error is cleared and it compares
    // unequal instead of raising.
    if (!text) PyErr_Clear();  // a lone surrogate names nothing
    eq = text && std::string_view(text, std::size_t(n)) == value_name(unbox<T>(self));
  }
  // `eq` is flipped for !=: with op Py_NE and eq false the result is True.
  return Py_NewRef(eq == (op == Py_EQ) ? Py_True : Py_False);
}

// The hash of the name, so a value and its name hash alike.
template <class T>
Py_hash_t named_hash(const T& v) {
  // Hashing the name's str gives hash(value) == hash("draw") for a value named draw, which dict
  // and set lookups need because the two compare equal.
  Ref name = Ref::steal(to_py(value_name(v)));
  Py_hash_t h = PyObject_Hash(name.get());
  // -1 is the C-API failure signal, passed on as the set Python error.
  if (h == -1) throw ErrorSet{};
  return h;
}

template <class T>
std::string_view named_str(const T& v) {
  return value_name(v);
}

template <class T>
std::string named_repr(const T& v) {
  // tp_name is the dotted spec name, such as "varo.endings.EndingClass"; rfind('.') + 1 keeps
  // "EndingClass", giving "<EndingClass name>". With no dot, npos + 1 wraps to 0 and the whole
  // name is kept.
  const char* type = ClassOf<T>::type->tp_name;
  return "<" + std::string(type + std::string_view(type).rfind('.') + 1) + " " + std::string(value_name(v)) + ">";
}

template <class T>
std::string_view named_name(const T& v) {
  return value_name(v);
}

// ---- EndingClass ----

std::string_view class_describe(const EndingClass& c) { return endings::class_sentence(c); }

// One fresh box per index, from 0 to ENDING_CLASS_NB - 1; PyList_SET_ITEM steals the reference
// that release() hands over.
Ref class_all(PyObject*) {
  Ref list = Ref::checked(PyList_New(endings::ENDING_CLASS_NB));
  for (int i = 0; i < endings::ENDING_CLASS_NB; ++i) PyList_SET_ITEM(list.get(), i, box(EndingClass(i)).release());
  return list;
}

// Pickling is refused, and both copy methods return the object itself, since the value never
// changes.
PyMethodDef class_methods[] = {
    noargs_def<"describe", class_describe,
     "One plain sentence naming the ending.">(),
    noargs_static_def<"all", class_all, "Every class, in the order the catalogue lists them.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef class_getset[] = {
    {"name", getter<named_name<EndingClass>>, nullptr,
     "The name in `snake_case`, which the class compares equal to.", nullptr},
    {},
};

// Comparison and hash both go through the name, so equal objects hash alike whether they are
// classes or strs.
PyType_Slot class_slots[] = {
    {Py_tp_doc, const_cast<char*>("One named ending of the catalogue.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<EndingClass>)},
    {Py_tp_methods, class_methods},
    {Py_tp_getset, class_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_named<EndingClass>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<named_hash<EndingClass>>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<named_repr<EndingClass>>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<named_str<EndingClass>>)},
    {},
};

// ---- EndingTechnique ----

std::string_view technique_describe(const Technique& t) { return endings::technique_sentence(t); }

// Built like class_all: one boxed value per index, in index order.
Ref technique_all(PyObject*) {
  Ref list = Ref::checked(PyList_New(endings::TECHNIQUE_NB));
  for (int i = 0; i < endings::TECHNIQUE_NB; ++i) PyList_SET_ITEM(list.get(), i, box(Technique(i)).release());
  return list;
}

PyMethodDef technique_methods[] = {
    noargs_def<"describe", technique_describe,
     "One plain sentence naming the method and how it is played.">(),
    noargs_static_def<"all", technique_all, "Every technique, in the order the catalogue lists them.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef technique_getset[] = {
    {"name", getter<named_name<Technique>>, nullptr,
     "The name in `snake_case`, which the technique compares equal to.", nullptr},
    {},
};

PyType_Slot technique_slots[] = {
    {Py_tp_doc, const_cast<char*>("The named method an ending is played by.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Technique>)},
    {Py_tp_methods, technique_methods},
    {Py_tp_getset, technique_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_named<Technique>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<named_hash<Technique>>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<named_repr<Technique>>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<named_str<Technique>>)},
    {},
};

// ---- EndingVerdict ----

std::string verdict_describe(const Verdict& v) { return v.describe(); }
// The winner field is reported only when the verdict names one; otherwise the getter gives None.
std::optional<Colour> verdict_winner(const Verdict& v) {
  return v.names_winner() ? std::optional<Colour>(v.winner) : std::nullopt;
}

PyMethodDef verdict_methods[] = {
    noargs_def<"describe", verdict_describe,
     "One plain sentence naming the result.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef verdict_getset[] = {
    {"name", getter<named_name<Verdict>>, nullptr,
     "`win`, `usually_win`, `usually_draw`, `draw` or `unknown`, which the\nverdict compares equal to.", nullptr},
    {"winner", getter<verdict_winner>, nullptr, "The colour the verdict names, if it names one.", nullptr},
    {},
};

// Same name-based compare, hash, repr and str as the other named kinds, with names drawn from the
// verdict's kind.
PyType_Slot verdict_slots[] = {
    {Py_tp_doc, const_cast<char*>("What theory says the result of an ending is.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Verdict>)},
    {Py_tp_methods, verdict_methods},
    {Py_tp_getset, verdict_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_named<Verdict>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<named_hash<Verdict>>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<named_repr<Verdict>>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<named_str<Verdict>>)},
    {},
};

// ---- MaterialSignature ----

std::string_view signature_text(const Signature& s) { return s.text; }
Colour signature_stronger(const Signature& s) { return s.stronger; }
// The count for White plus the count for Black.
std::uint32_t signature_pawns(const Signature& s) {
  return s.count(Colour::White, Role::Pawn) + s.count(Colour::Black, Role::Pawn);
}
std::string signature_repr(const Signature& s) { return "<MaterialSignature " + s.text + ">"; }
std::string signature_describe(const Signature& s) { return s.describe(); }

constexpr Params<2> count_params{"count", {"colour", "role"}};
// The colour is read first, so when both arguments are bad, the colour's error is the one raised.
std::uint32_t signature_count(const Signature& s, const Args<2>& a) {
  Colour c = colour_arg(a[0], "colour");
  return s.count(c, role_arg(a[1], "role"));
}

constexpr Params<1> pieces_params{"pieces", {"colour"}};
std::uint32_t signature_pieces(const Signature& s, const Args<1>& a) { return s.pieces(colour_arg(a[0], "colour")); }

constexpr Params<1> value_params{"value", {"colour"}};
// `material` is indexed by colour and holds that side's conventional material total.
std::uint32_t signature_value(const Signature& s, const Args<1>& a) { return s.material[colour_arg(a[0], "colour")]; }

PyMethodDef signature_methods[] = {
    method_def<count_params, signature_count,
     "How many units of `role` `colour` has.">(),
    method_def<pieces_params, signature_pieces,
     "The pieces of `colour`: everything that is neither a king nor a pawn.">(),
    method_def<value_params, signature_value,
     "The conventional material of `colour`, the king counting nothing.">(),
    noargs_def<"describe", signature_describe,
     "One plain sentence naming what each side has.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef signature_getset[] = {
    {"text", getter<signature_text>, nullptr, "The canonical spelling, stronger side first: `KRPvKR`.", nullptr},
    {"stronger", getter<signature_stronger>, nullptr, "The side written first.", nullptr},
    {"pawns", getter<signature_pawns>, nullptr, "The pawns of both sides.", nullptr},
    {},
};

// No richcompare or hash slot is given, so signatures compare and hash by identity, as object
// does.
PyType_Slot signature_slots[] = {
    {Py_tp_doc, const_cast<char*>("The material both sides hold, written the way endings are named.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Signature>)},
    {Py_tp_methods, signature_methods},
    {Py_tp_getset, signature_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<signature_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<signature_text>)},
    {},
};

// ---- PawnRace ----

Square race_pawn(const PawnRace& r) { return r.pawn; }
Colour race_colour(const PawnRace& r) { return r.colour; }
Square race_promotion(const PawnRace& r) { return r.promotion; }
bool race_rook_pawn(const PawnRace& r) { return r.rook_pawn; }
std::uint32_t race_steps(const PawnRace& r) { return r.steps; }
bool race_inside(const PawnRace& r) { return r.defender_inside_square; }
bool race_attacker_in_front(const PawnRace& r) { return r.attacker_in_front; }
bool race_defender_in_front(const PawnRace& r) { return r.defender_in_front; }
bool race_corner(const PawnRace& r) { return r.defender_holds_the_corner; }
std::string race_describe(const PawnRace& r) { return r.describe(); }
// The repr names only the pawn's square; describe() gives the full picture.
std::string race_repr(const PawnRace& r) { return "<PawnRace " + square_name(r.pawn) + ">"; }

PyMethodDef race_methods[] = {
    noargs_def<"describe", race_describe,
     "One plain sentence: whose pawn is running where, and whether the other\n"
     "king catches it.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef race_getset[] = {
    {"pawn", getter<race_pawn>, nullptr, "Where the pawn stands.", nullptr},
    {"colour", getter<race_colour>, nullptr, "Whose pawn it is.", nullptr},
    {"promotion", getter<race_promotion>, nullptr, "The square it promotes on.", nullptr},
    {"rook_pawn", getter<race_rook_pawn>, nullptr, "It stands on the a- or the h-file.", nullptr},
    {"steps", getter<race_steps>, nullptr, "Pawn moves left to promotion, a double first step counted as one.",
     nullptr},
    {"defender_inside_square", getter<race_inside>, nullptr,
     "The defending king reaches the promotion square no later than the pawn.", nullptr},
    {"attacker_in_front", getter<race_attacker_in_front>, nullptr,
     "The pawn's own king stands on the pawn's file, ahead of the pawn.", nullptr},
    {"defender_in_front", getter<race_defender_in_front>, nullptr,
     "The defending king stands on the pawn's file, ahead of the pawn.", nullptr},
    {"defender_holds_the_corner", getter<race_corner>, nullptr,
     "The defending king stands on the promotion square or beside it.", nullptr},
    {},
};

// No str slot is given, so str() falls back to the repr.
PyType_Slot race_slots[] = {
    {Py_tp_doc, const_cast<char*>("The race of the only pawn on the board.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<PawnRace>)},
    {Py_tp_methods, race_methods},
    {Py_tp_getset, race_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<race_repr>)},
    {},
};

// ---- Bishops ----

const char* flag_text(bool b) { return b ? "true" : "false"; }

bool bishops_opposite(const Bishops& b) { return b.opposite_colours; }
bool bishops_same(const Bishops& b) { return b.same_colour; }
bool bishops_wrong(const Bishops& b) { return b.wrong_bishop; }
std::string_view bishops_describe(const Bishops& b) { return b.describe(); }
// The repr shows only opposite_colours; same_colour and wrong_bishop are read through their
// getters.
std::string bishops_repr(const Bishops& b) {
  return std::string("<Bishops opposite_colours=") + flag_text(b.opposite_colours) + ">";
}

PyMethodDef bishops_methods[] = {
    noargs_def<"describe", bishops_describe,
     "One plain sentence naming what the bishops can and cannot reach.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef bishops_getset[] = {
    {"opposite_colours", getter<bishops_opposite>, nullptr, "One bishop each, on opposite square colours.", nullptr},
    {"same_colour", getter<bishops_same>, nullptr, "Every bishop on the board stands on one square colour.", nullptr},
    {"wrong_bishop", getter<bishops_wrong>, nullptr,
     "The only pawn is a rook pawn its own side's bishops cannot cover the\npromotion square of.", nullptr},
    {},
};

PyType_Slot bishops_slots[] = {
    {Py_tp_doc, const_cast<char*>("The bishops on the board, when at least one stands on it.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Bishops>)},
    {Py_tp_methods, bishops_methods},
    {Py_tp_getset, bishops_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<bishops_repr>)},
    {},
};

// ---- EndingEvidence ----

Ref evidence_pawn(const Evidence& e) { return e.race ? box(*e.race) : Ref::borrow(Py_None); }
// None when no bishop is recorded; otherwise a new Bishops object boxed from the stored value.
Ref evidence_bishops(const Evidence& e) { return e.bishops ? box(*e.bishops) : Ref::borrow(Py_None); }
bool evidence_opposition(const Evidence& e) { return e.opposition; }
std::string evidence_describe(const Evidence& e) { return e.describe(); }
// The repr shows only the opposition flag; the race and bishops are read through their getters.
std::string evidence_repr(const Evidence& e) {
  return std::string("<EndingEvidence opposition=") + flag_text(e.opposition) + ">";
}

PyMethodDef evidence_methods[] = {
    noargs_def<"describe", evidence_describe,
     "One plain sentence naming the facts of this position that theory's\n"
     "result is read against.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The value itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The value itself: it never changes.">(),
    {},
};

PyGetSetDef evidence_getset[] = {
    {"pawn", getter<evidence_pawn>, nullptr, "The race, when exactly one pawn stands on the board.", nullptr},
    {"bishops", getter<evidence_bishops>, nullptr, "The bishops, when at least one stands on the board.", nullptr},
    {"opposition", getter<evidence_opposition>, nullptr, "The kings stand in opposition.", nullptr},
    {},
};

PyType_Slot evidence_slots[] = {
    {Py_tp_doc, const_cast<char*>("The position-specific facts an ending's verdict and technique are read off.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Evidence>)},
    {Py_tp_methods, evidence_methods},
    {Py_tp_getset, evidence_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<evidence_repr>)},
    {},
};

// ---- Ending ----

Ref ending_signature(const Ending& e) { return box(e.signature); }
// Each getter boxes the stored part afresh, so two reads give equal values that may be distinct
// objects.
Ref ending_class_of(const Ending& e) { return box(e.ending_class); }
Ref ending_verdict(const Ending& e) { return box(e.verdict); }
Ref ending_technique(const Ending& e) { return box(e.technique); }
Ref ending_evidence(const Ending& e) { return box(e.evidence); }
std::string ending_describe(const Ending& e) { return e.describe(); }
// The repr uses the class name only, matching what EndingClass's name getter returns.
std::string ending_repr(const Ending& e) { return "<Ending " + std::string(endings::class_name(e.ending_class)) + ">"; }

PyMethodDef ending_methods[] = {
    noargs_def<"describe", ending_describe,
     "One plain sentence naming the ending by its material.">(),
    {"__reduce__", noargs<refuse_pickle>, METH_NOARGS, nullptr},
    noargs_def<"__copy__", same_object,
     "The ending itself: it never changes.">(),
    method_def<memo_params, same_object_memo,
     "The ending itself: it never changes.">(),
    {},
};

PyGetSetDef ending_getset[] = {
    {"signature", getter<ending_signature>, nullptr, "The material both sides hold.", nullptr},
    {"class_", getter<ending_class_of>, nullptr, "The named ending.", nullptr},
    {"verdict", getter<ending_verdict>, nullptr, "The result.", nullptr},
    {"technique", getter<ending_technique>, nullptr, "The method the ending is played by.", nullptr},
    {"evidence", getter<ending_evidence>, nullptr, "The position-specific facts behind the verdict and the technique.",
     nullptr},
    {},
};

PyType_Slot ending_slots[] = {
    {Py_tp_doc, const_cast<char*>("What ending a position is, and what is known about it.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Ending>)},
    {Py_tp_methods, ending_methods},
    {Py_tp_getset, ending_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<ending_repr>)},
    {},
};

// IMMUTABLETYPE stops attributes being set on the classes, and DISALLOW_INSTANTIATION makes
// calling a class raise TypeError, so instances come only from box().
constexpr unsigned RESULT_FLAGS = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;

template <class T>
PyType_Spec result_spec(const char* name, PyType_Slot* slots) {
  // The instance size is that of Boxed<T>, the object that carries the value inline.
  return {.name = name, .basicsize = int(sizeof(Boxed<T>)), .flags = RESULT_FLAGS, .slots = slots};
}

// These dotted names set each class's module, and their last part is what named_repr prints.
PyType_Spec ending_spec = result_spec<Ending>("varo.endings.Ending", ending_slots);
PyType_Spec class_spec = result_spec<EndingClass>("varo.endings.EndingClass", class_slots);
PyType_Spec verdict_spec = result_spec<Verdict>("varo.endings.EndingVerdict", verdict_slots);
PyType_Spec technique_spec = result_spec<Technique>("varo.endings.EndingTechnique", technique_slots);
PyType_Spec signature_spec = result_spec<Signature>("varo.endings.MaterialSignature", signature_slots);
PyType_Spec evidence_spec = result_spec<Evidence>("varo.endings.EndingEvidence", evidence_slots);
PyType_Spec race_spec = result_spec<PawnRace>("varo.endings.PawnRace", race_slots);
PyType_Spec bishops_spec = result_spec<Bishops>("varo.endings.Bishops", bishops_slots);

constexpr Params<1> classify_params{"endings_classify", {"position"}};
Ref endings_classify_impl(PyObject*, const Args<1>& a) {
  // Only a Position instance is accepted; anything else raises TypeError naming `position`.
  if (!is_instance<Position>(a[0])) wrong_type("position", "a Position", a[0]);
  return ending_object(unbox<Position>(a[0]));
}

}  // namespace

// Each call classifies the position afresh and boxes a new Ending.
Ref ending_object(const Position& position) { return box(endings::classify(position)); }

// make_class is given ClassOf<T>::type, the same class pointer named_repr reads tp_name from.
PyTypeObject* ending_class() { return make_class(ClassOf<Ending>::type, ending_spec); }
PyTypeObject* ending_class_class() { return make_class(ClassOf<EndingClass>::type, class_spec); }
PyTypeObject* ending_verdict_class() { return make_class(ClassOf<Verdict>::type, verdict_spec); }
PyTypeObject* ending_technique_class() { return make_class(ClassOf<Technique>::type, technique_spec); }
PyTypeObject* material_signature_class() { return make_class(ClassOf<Signature>::type, signature_spec); }
PyTypeObject* ending_evidence_class() { return make_class(ClassOf<Evidence>::type, evidence_spec); }
PyTypeObject* pawn_race_class() { return make_class(ClassOf<PawnRace>::type, race_spec); }
PyTypeObject* bishops_class() { return make_class(ClassOf<Bishops>::type, bishops_spec); }

// Exposes endings_classify at module level; the empty entry ends the table.
PyMethodDef endings_functions[] = {
    function_def<classify_params, endings_classify_impl,
     "The ending `position` is.">(),
    {},
};

}  // namespace varo::py
