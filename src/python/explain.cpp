// The explanation classes: no constructor, every field a read-only property that builds a
// new Python value on each access, describe(), a short repr; identity equality only.
#include "python/explain.hpp"

#include <string>

#include "python/binding.hpp"

namespace varo::py {
namespace {

using namespace varo::explain;

// Lower-case text for the reprs: a Castling whose allowed field is set shows as <Castling
// allowed=true>, otherwise as <Castling allowed=false>.
std::string flag(bool b) { return b ? "true" : "false"; }

// (square name, SquareSet) pairs.
Ref cover_list(const std::vector<SquareCover>& covers) {
  // Each SquareCover pair becomes a new 2-tuple of the square's object and the SquareSet's object.
  // PyTuple_Pack takes its own references to both, so the two Refs give up this code's references
  // when the lambda returns, and a failed pack goes through Ref::checked. Both path_attacked and
  // escape_squares use this, and the list is rebuilt on every read of the property.
  return list_of(covers, [](const SquareCover& c) {
    Ref square = Ref::steal(to_py(c.first));
    Ref set = Ref::steal(to_py(c.second));
    return Ref::checked(PyTuple_Pack(2, square.get(), set.get()));
  });
}

// Forwards to the record's own describe(), so one template is the describe method of every class
// and the text comes from the core record.
template <class T>
std::string describe(const T& v) {
  return v.describe();
}

// One method table for each record type and docstring: the describe entry, then the zeroed entry
// that ends a PyMethodDef array. Because Doc is a template argument, each instantiation is a
// separate array, so every class gets its own describe docstring while sharing the code.
template <class T, Literal Doc>
PyMethodDef methods[2] = {
    noargs_def<"describe", describe<T>, Doc>(),
    {},
};

// Builds the class from its spec through make_class and hands over ClassOf<T>::type as the
// per-type slot for T.
template <class T>
PyTypeObject* make(PyType_Spec& spec) {
  return make_class(ClassOf<T>::type, spec);
}

// Each use defines Type_spec and Type_class() for one record. Py_TPFLAGS_DISALLOW_INSTANTIATION
// stops Python code from calling the class, so instances come only from the to_py overloads at the
// end of the file. Py_TPFLAGS_IMMUTABLETYPE stops attributes from being set on the class itself.
// basicsize is Boxed<Type>, so the record is held inside the object. A new record type needs its
// getters, getset and slots arrays, a use of this macro, a to_py overload and an entry in
// explain_classes.
#define VARO_EXPLAIN_SPEC(Type, Slots) \
  PyType_Spec Type##_spec = {          \
      .name = "varo.explain." #Type,   \
      .basicsize = sizeof(Boxed<Type>),  \
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, \
      .slots = Slots,                  \
  };                                   \
  PyTypeObject* Type##_class() { return make<Type>(Type##_spec); }

// ---- Castling ----

Colour castling_colour(const Castling& c) { return c.colour; }
// Any wing other than Wing::Short reads as long, so this text and the wing docstring must change
// together with Wing.
std::string_view castling_wing(const Castling& c) { return c.wing == Wing::Short ? "short" : "long"; }
bool castling_right(const Castling& c) { return c.right; }
bool castling_rook_present(const Castling& c) { return c.rook_present; }
// The SquareSet is returned as is for getter to convert, so king_in_check_by is a set of squares
// and not a flag.
SquareSet castling_check(const Castling& c) { return c.king_in_check_by; }
// Builds a new list of (square, SquareSet) tuples through cover_list on each read, in the order of
// path_attacked.
Ref castling_attacked(const Castling& c) { return cover_list(c.path_attacked); }
SquareSet castling_blocked(const Castling& c) { return c.path_blocked; }
bool castling_allowed(const Castling& c) { return c.allowed; }
// Only allowed appears in the repr; colour, wing and the obstacles are left to the properties and
// describe().
std::string castling_repr(const Castling& c) { return "<Castling allowed=" + flag(c.allowed) + ">"; }

// Each entry has a null setter, so each field is a read-only property; the zeroed entry closes the
// array as the C API requires. The same holds for every getset array below.
PyGetSetDef castling_getset[] = {
    {"colour", getter<castling_colour>, nullptr, "Whose castling this is.", nullptr},
    {"wing", getter<castling_wing>, nullptr, "Which castling of that colour: `short` or `long`.", nullptr},
    {"right", getter<castling_right>, nullptr, "The position still holds this castling right.", nullptr},
    {"rook_present", getter<castling_rook_present>, nullptr, "The rook the right names stands on its square.", nullptr},
    {"king_in_check_by", getter<castling_check>, nullptr, "The enemy units attacking the king where it stands.", nullptr},
    {"path_attacked", getter<castling_attacked>, nullptr,
     "Each square the king crosses or lands on that the enemy covers, with\nthe units covering it.", nullptr},
    {"path_blocked", getter<castling_blocked>, nullptr, "The units standing on squares the king or the rook must pass.",
     nullptr},
    {"allowed", getter<castling_allowed>, nullptr, "Nothing above prevents the castling.", nullptr},
    {},
};

// dealloc_value<Castling> destroys the boxed record when the object is freed, the methods template
// supplies describe, and unary adapts castling_repr to the repr slot. There is no Py_tp_new and no
// richcompare slot, so objects cannot be built from Python and compare by identity.
PyType_Slot castling_slots[] = {
    {Py_tp_doc, const_cast<char*>("One castling of one colour, and everything standing in its way.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Castling>)},
    {Py_tp_methods, methods<Castling, "One plain sentence: whether this castling is available, and every reason\nit is not.">},
    {Py_tp_getset, castling_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<castling_repr>)},
    {},
};
// Defines Castling_spec and Castling_class(), listed first in explain_classes.
VARO_EXPLAIN_SPEC(Castling, castling_slots)

// ---- EnPassant ----

std::optional<Square> ep_target(const EnPassant& e) { return e.target; }
// A new list on each read, each element converted through the binding layer's list_of.
Ref ep_captures(const EnPassant& e) { return list_of(e.captures); }
std::string ep_repr(const EnPassant& e) {
  // With no target the repr is <EnPassant none>; otherwise it shows the target's square name, so a
  // target named e3 gives <EnPassant e3>.
  return e.target ? "<EnPassant " + square_name(*e.target) + ">" : "<EnPassant none>";
}

PyGetSetDef ep_getset[] = {
    {"target", getter<ep_target>, nullptr, "The square a pawn skipped, if one did.", nullptr},
    {"captures", getter<ep_captures>, nullptr, "Every pawn of the side to move standing beside it.", nullptr},
    {},
};

PyType_Slot ep_slots[] = {
    {Py_tp_doc, const_cast<char*>("The en-passant capture a position offers the side to move.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<EnPassant>)},
    {Py_tp_methods, methods<EnPassant, "One plain sentence: what the previous ply left on offer.">},
    {Py_tp_getset, ep_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<ep_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(EnPassant, ep_slots)

// ---- EpCapture ----

Square capture_origin(const EpCapture& c) { return c.origin; }
bool capture_legal(const EpCapture& c) { return c.legal; }
Ref capture_forbidden(const EpCapture& c) {
  // forbidden_by is optional. When it is empty the property is None, borrowed from the
  // interpreter; when it is set, to_py makes a new object and Ref::steal takes ownership of it.
  // fifty_last_reset, the AutomaticDraw getters and the ClaimableDraw getters below follow the
  // same pattern.
  return c.forbidden_by ? Ref::steal(to_py(*c.forbidden_by)) : Ref::borrow(Py_None);
}
std::string capture_repr(const EpCapture& c) {
  // Shows the origin and the legal flag, so a legal capture from d5 gives <EpCapture d5
  // legal=true>.
  return "<EpCapture " + square_name(c.origin) + " legal=" + flag(c.legal) + ">";
}

PyGetSetDef capture_getset[] = {
    {"origin", getter<capture_origin>, nullptr, "Where the capturing pawn stands.", nullptr},
    {"legal", getter<capture_legal>, nullptr, "The capture is a legal move.", nullptr},
    {"forbidden_by", getter<capture_forbidden>, nullptr, "What forbids it, if anything does.", nullptr},
    {},
};

PyType_Slot capture_slots[] = {
    {Py_tp_doc, const_cast<char*>("One pawn's en-passant capture of the target.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<EpCapture>)},
    {Py_tp_methods, methods<EpCapture, "One plain sentence: whether this pawn may take, and what stops it.">},
    {Py_tp_getset, capture_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<capture_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(EpCapture, capture_slots)

// ---- EpObstacle ----

std::string_view obstacle_kind(const EpObstacle& o) { return ep_obstacle_name(o.kind); }
SquareSet obstacle_ray(const EpObstacle& o) { return o.ray; }
// pinner and attacker are std::optional squares, and their conversion is left to getter.
std::optional<Square> obstacle_pinner(const EpObstacle& o) { return o.pinner; }
std::optional<Square> obstacle_attacker(const EpObstacle& o) { return o.attacker; }
SquareSet obstacle_by(const EpObstacle& o) { return o.by; }
// Names only the kind, through the same ep_obstacle_name that the kind property uses, so the repr
// and the property always agree.
std::string obstacle_repr(const EpObstacle& o) { return "<EpObstacle " + std::string(ep_obstacle_name(o.kind)) + ">"; }

PyGetSetDef obstacle_getset[] = {
    {"kind", getter<obstacle_kind>, nullptr, "`pinned`, `exposes_king` or `in_check`.", nullptr},
    {"ray", getter<obstacle_ray>, nullptr, "The ray a pinned pawn may not leave.", nullptr},
    {"pinner", getter<obstacle_pinner>, nullptr, "The unit doing the pinning.", nullptr},
    {"attacker", getter<obstacle_attacker>, nullptr, "The unit the capture uncovers the king to.", nullptr},
    {"by", getter<obstacle_by>, nullptr, "The units giving check.", nullptr},
    {},
};

PyType_Slot obstacle_slots[] = {
    {Py_tp_doc, const_cast<char*>("What keeps an en-passant capture off the board.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<EpObstacle>)},
    {Py_tp_methods, methods<EpObstacle, "One plain sentence naming what keeps the capture off the board.">},
    {Py_tp_getset, obstacle_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<obstacle_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(EpObstacle, obstacle_slots)

// ---- Pin ----

Square pin_pinned(const Pin& p) { return p.pinned; }
Square pin_pinner(const Pin& p) { return p.pinner; }
Square pin_king(const Pin& p) { return p.king; }
SquareSet pin_ray(const Pin& p) { return p.ray; }
// Names the pinned square and the pinner's square and leaves out the king, so a pin of c6 by b5
// gives <Pin c6 by b5>.
std::string pin_repr(const Pin& p) { return "<Pin " + square_name(p.pinned) + " by " + square_name(p.pinner) + ">"; }

PyGetSetDef pin_getset[] = {
    {"pinned", getter<pin_pinned>, nullptr, "The unit that may not move off the ray.", nullptr},
    {"pinner", getter<pin_pinner>, nullptr, "The slider holding it there.", nullptr},
    {"king", getter<pin_king>, nullptr, "The king behind it.", nullptr},
    {"ray", getter<pin_ray>, nullptr, "Between pinner and king, exclusive.", nullptr},
    {},
};

PyType_Slot pin_slots[] = {
    {Py_tp_doc, const_cast<char*>("A unit that may not move off the line between an enemy slider and its own\nking.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Pin>)},
    {Py_tp_methods, methods<Pin, "One plain sentence naming the three squares of the pin.">},
    {Py_tp_getset, pin_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<pin_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(Pin, pin_slots)

// ---- Skewer ----

Square skewer_attacker(const Skewer& s) { return s.attacker; }
Square skewer_front(const Skewer& s) { return s.front; }
Square skewer_behind(const Skewer& s) { return s.behind; }
SquareSet skewer_ray(const Skewer& s) { return s.ray; }
// Names the front square, then the one behind it; the attacker and the ray are left to their
// properties.
std::string skewer_repr(const Skewer& s) {
  return "<Skewer " + square_name(s.front) + " then " + square_name(s.behind) + ">";
}

PyGetSetDef skewer_getset[] = {
    {"attacker", getter<skewer_attacker>, nullptr, "The slider attacking the front unit.", nullptr},
    {"front", getter<skewer_front>, nullptr, "The unit in front, the more valuable of the two.", nullptr},
    {"behind", getter<skewer_behind>, nullptr, "The unit the front one shields.", nullptr},
    {"ray", getter<skewer_ray>, nullptr, "Between attacker and the unit behind, exclusive.", nullptr},
    {},
};

PyType_Slot skewer_slots[] = {
    {Py_tp_doc, const_cast<char*>("A unit attacked with a less valuable one of the same colour directly\n"
                                  "behind it on the slider's line.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Skewer>)},
    {Py_tp_methods, methods<Skewer, "One plain sentence naming the three squares of the skewer.">},
    {Py_tp_getset, skewer_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<skewer_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(Skewer, skewer_slots)

// ---- Repetition ----

std::uint32_t repetition_count(const Repetition& r) { return r.count; }
// plies and near_misses are each rebuilt as a new list on every read, each element converted
// through list_of.
Ref repetition_plies(const Repetition& r) { return list_of(r.plies); }
Ref repetition_near_misses(const Repetition& r) { return list_of(r.near_misses); }
// Shows the count alone, so a count of 3 gives <Repetition 3>.
std::string repetition_repr(const Repetition& r) { return "<Repetition " + std::to_string(r.count) + ">"; }

PyGetSetDef repetition_getset[] = {
    {"count", getter<repetition_count>, nullptr, "How many of the plies are occurrences.", nullptr},
    {"plies", getter<repetition_plies>, nullptr, "Every ply the current position occurred at, this one last.", nullptr},
    {"near_misses", getter<repetition_near_misses>, nullptr,
     "The earlier plies with the same placement that do not count.", nullptr},
    {},
};

PyType_Slot repetition_slots[] = {
    {Py_tp_doc, const_cast<char*>("How often the current position has stood, and what nearly counted.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Repetition>)},
    {Py_tp_methods, methods<Repetition, "One plain sentence: how often the position has stood, and what that is\nworth.">},
    {Py_tp_getset, repetition_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<repetition_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(Repetition, repetition_slots)

// ---- NearMiss ----

std::uint32_t near_miss_ply(const NearMiss& n) { return n.ply; }
// Passing difference_name to list_of maps each difference to its text name and not to an object,
// so differs is a list of strings such as castling_rights.
Ref near_miss_differs(const NearMiss& n) { return list_of(n.differs, difference_name); }
// Shows the ply alone, so ply 14 gives <NearMiss ply 14>.
std::string near_miss_repr(const NearMiss& n) { return "<NearMiss ply " + std::to_string(n.ply) + ">"; }

PyGetSetDef near_miss_getset[] = {
    {"ply", getter<near_miss_ply>, nullptr, "The ply it stood at.", nullptr},
    {"differs", getter<near_miss_differs>, nullptr,
     "Everything about it that differs: `castling_rights`, `en_passant`,\n`side_to_move`.", nullptr},
    {},
};

PyType_Slot near_miss_slots[] = {
    {Py_tp_doc, const_cast<char*>("An earlier ply with the same placement that is not a repetition.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<NearMiss>)},
    {Py_tp_methods, methods<NearMiss, "One plain sentence: why this earlier ply is not a repetition.">},
    {Py_tp_getset, near_miss_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<near_miss_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(NearMiss, near_miss_slots)

// ---- FiftyMove ----

std::uint32_t fifty_clock(const FiftyMove& f) { return f.clock; }
std::uint32_t fifty_to_claim(const FiftyMove& f) { return f.plies_to_claim; }
std::uint32_t fifty_to_automatic(const FiftyMove& f) { return f.plies_to_automatic; }
// None when the record holds no reset, else a new object made by to_py on each read.
Ref fifty_last_reset(const FiftyMove& f) {
  return f.last_reset ? Ref::steal(to_py(*f.last_reset)) : Ref::borrow(Py_None);
}
// Shows only the clock, so a clock of 12 gives <FiftyMove clock 12>.
std::string fifty_repr(const FiftyMove& f) { return "<FiftyMove clock " + std::to_string(f.clock) + ">"; }

PyGetSetDef fifty_getset[] = {
    {"clock", getter<fifty_clock>, nullptr, "Plies since the last capture or pawn move.", nullptr},
    {"plies_to_claim", getter<fifty_to_claim>, nullptr, "Plies until a player may claim; 0 once one may.", nullptr},
    {"plies_to_automatic", getter<fifty_to_automatic>, nullptr, "Plies until the draw is automatic; 0 once it is.",
     nullptr},
    {"last_reset", getter<fifty_last_reset>, nullptr, "The last move of this game that set the clock to 0.", nullptr},
    {},
};

PyType_Slot fifty_slots[] = {
    {Py_tp_doc, const_cast<char*>("The halfmove clock, and how far it is from ending the game.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<FiftyMove>)},
    {Py_tp_methods, methods<FiftyMove, "One plain sentence: where the clock stands and what it counts towards.">},
    {Py_tp_getset, fifty_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<fifty_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(FiftyMove, fifty_slots)

// ---- Reset ----

std::uint32_t reset_ply(const Reset& r) { return r.ply; }
std::string_view reset_kind(const Reset& r) { return reset_name(r.kind); }
std::string reset_repr(const Reset& r) {
  // Joins the ply and reset_name's text, so ply 40 of kind capture gives <Reset ply 40 capture>;
  // the kind property uses the same reset_name.
  return "<Reset ply " + std::to_string(r.ply) + " " + std::string(reset_name(r.kind)) + ">";
}

PyGetSetDef reset_getset[] = {
    {"ply", getter<reset_ply>, nullptr, "The ply it produced.", nullptr},
    {"kind", getter<reset_kind>, nullptr, "`capture` or `pawn_move`.", nullptr},
    {},
};

PyType_Slot reset_slots[] = {
    {Py_tp_doc, const_cast<char*>("The move that last set the halfmove clock to 0.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Reset>)},
    {Py_tp_methods, methods<Reset, "One plain sentence naming the move that last cleared the clock.">},
    {Py_tp_getset, reset_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<reset_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(Reset, reset_slots)

// ---- DrawStatus ----

Ref status_automatic(const DrawStatus& s) { return list_of(s.automatic); }
Ref status_claimable(const DrawStatus& s) { return list_of(s.claimable); }
std::string status_repr(const DrawStatus& s) {
  // Counts both lists instead of listing them, so one automatic draw and no claimable one give
  // <DrawStatus automatic 1 claimable 0>.
  return "<DrawStatus automatic " + std::to_string(s.automatic.size()) + " claimable " +
         std::to_string(s.claimable.size()) + ">";
}

PyGetSetDef status_getset[] = {
    {"automatic", getter<status_automatic>, nullptr, "The draws that end the game as they are.", nullptr},
    {"claimable", getter<status_claimable>, nullptr, "The draws the player to move may ask for, the position still playable.",
     nullptr},
    {},
};

PyType_Slot status_slots[] = {
    {Py_tp_doc, const_cast<char*>("Every draw condition that holds, not the first of them.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<DrawStatus>)},
    {Py_tp_methods, methods<DrawStatus, "One plain sentence: whether the game is drawn already, whether a draw\n"
                                        "may be claimed, or that no draw condition holds.">},
    {Py_tp_getset, status_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<status_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(DrawStatus, status_slots)

// ---- AutomaticDraw ----

std::string_view automatic_kind(const AutomaticDraw& a) { return automatic_name(a.kind); }
Ref automatic_stalemate(const AutomaticDraw& a) {
  return a.stalemate ? Ref::steal(to_py(*a.stalemate)) : Ref::borrow(Py_None);
}
// material is a std::optional string returned as is, leaving its conversion to getter.
std::optional<std::string> automatic_material(const AutomaticDraw& a) { return a.material; }
Ref automatic_repetition(const AutomaticDraw& a) {
  return a.repetition ? Ref::steal(to_py(*a.repetition)) : Ref::borrow(Py_None);
}
Ref automatic_fifty(const AutomaticDraw& a) {
  return a.fifty_move ? Ref::steal(to_py(*a.fifty_move)) : Ref::borrow(Py_None);
}
// automatic_name serves both the kind property and the repr, so they show the same text.
std::string automatic_repr(const AutomaticDraw& a) { return "<AutomaticDraw " + std::string(automatic_name(a.kind)) + ">"; }

PyGetSetDef automatic_getset[] = {
    {"kind", getter<automatic_kind>, nullptr,
     "`stalemate`, `insufficient_material`, `fivefold_repetition` or\n`seventy_five_moves`.", nullptr},
    {"stalemate", getter<automatic_stalemate>, nullptr, "Why the side to move has no move.", nullptr},
    {"material", getter<automatic_material>, nullptr, "The material configuration, `k_v_k` and its kin.", nullptr},
    {"repetition", getter<automatic_repetition>, nullptr, "The plies the position has stood at.", nullptr},
    {"fifty_move", getter<automatic_fifty>, nullptr, "The clock that ran out.", nullptr},
    {},
};

PyType_Slot automatic_slots[] = {
    {Py_tp_doc, const_cast<char*>("A draw that needs no claim.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<AutomaticDraw>)},
    {Py_tp_methods, methods<AutomaticDraw, "One plain sentence naming the draw and why it needs no claim.">},
    {Py_tp_getset, automatic_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<automatic_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(AutomaticDraw, automatic_slots)

// ---- ClaimableDraw ----

std::string_view claimable_kind(const ClaimableDraw& c) { return draw_claim_text(c.kind); }
Ref claimable_repetition(const ClaimableDraw& c) {
  return c.repetition ? Ref::steal(to_py(*c.repetition)) : Ref::borrow(Py_None);
}
Ref claimable_fifty(const ClaimableDraw& c) {
  return c.fifty_move ? Ref::steal(to_py(*c.fifty_move)) : Ref::borrow(Py_None);
}
std::string claimable_repr(const ClaimableDraw& c) { return "<ClaimableDraw " + std::string(draw_claim_text(c.kind)) + ">"; }

PyGetSetDef claimable_getset[] = {
    {"kind", getter<claimable_kind>, nullptr, "`threefold_repetition` or `fifty_moves`.", nullptr},
    {"repetition", getter<claimable_repetition>, nullptr, "The plies the position has stood at.", nullptr},
    {"fifty_move", getter<claimable_fifty>, nullptr, "The clock that earns the claim.", nullptr},
    {},
};

PyType_Slot claimable_slots[] = {
    {Py_tp_doc, const_cast<char*>("A draw the player to move may ask for.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<ClaimableDraw>)},
    {Py_tp_methods, methods<ClaimableDraw, "One plain sentence naming the draw the player to move may ask for.">},
    {Py_tp_getset, claimable_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<claimable_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(ClaimableDraw, claimable_slots)

// ---- StalemateDetail ----

Square stalemate_king(const StalemateDetail& d) { return d.king; }
Ref stalemate_escapes(const StalemateDetail& d) { return cover_list(d.escape_squares); }
Ref stalemate_stuck(const StalemateDetail& d) {
  // Each stuck unit pairs a square with its Stuck record and becomes a 2-tuple of the square's
  // object and a new Stuck object; the Refs drop this code's references once PyTuple_Pack holds
  // its own.
  return list_of(d.stuck_units, [](const std::pair<Square, Stuck>& u) {
    Ref square = Ref::steal(to_py(u.first));
    Ref stuck = Ref::steal(to_py(u.second));
    return Ref::checked(PyTuple_Pack(2, square.get(), stuck.get()));
  });
}
// Names only the king's square; how many units are stuck is left to stuck_units and describe().
std::string stalemate_repr(const StalemateDetail& d) { return "<StalemateDetail " + square_name(d.king) + ">"; }

PyGetSetDef stalemate_getset[] = {
    {"king", getter<stalemate_king>, nullptr, "The king with nowhere to go.", nullptr},
    {"escape_squares", getter<stalemate_escapes>, nullptr,
     "Each square beside the king that none of its own units holds, with the\nenemy units covering it.", nullptr},
    {"stuck_units", getter<stalemate_stuck>, nullptr, "Every other unit of the side to move, and what holds it.", nullptr},
    {},
};

PyType_Slot stalemate_slots[] = {
    {Py_tp_doc, const_cast<char*>("Why the side to move has no move.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<StalemateDetail>)},
    {Py_tp_methods, methods<StalemateDetail, "One plain sentence: the king with nowhere to go, and how much else is\n"
                                             "stuck with it.">},
    {Py_tp_getset, stalemate_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<stalemate_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(StalemateDetail, stalemate_slots)

// ---- Stuck ----

std::string_view stuck_kind(const Stuck& s) { return stuck_name(s.kind); }
SquareSet stuck_ray(const Stuck& s) { return s.ray; }
std::optional<Square> stuck_pinner(const Stuck& s) { return s.pinner; }
// Names only the kind, through the same stuck_name that the kind property uses.
std::string stuck_repr(const Stuck& s) { return "<Stuck " + std::string(stuck_name(s.kind)) + ">"; }

PyGetSetDef stuck_getset[] = {
    {"kind", getter<stuck_kind>, nullptr, "`pinned`, `blocked` or `no_moves`.", nullptr},
    {"ray", getter<stuck_ray>, nullptr, "The ray a pinned unit may not leave.", nullptr},
    {"pinner", getter<stuck_pinner>, nullptr, "The unit doing the pinning.", nullptr},
    {},
};

PyType_Slot stuck_slots[] = {
    {Py_tp_doc, const_cast<char*>("What holds a unit that has no legal move.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Stuck>)},
    {Py_tp_methods, methods<Stuck, "One plain sentence naming what holds the unit.">},
    {Py_tp_getset, stuck_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<stuck_repr>)},
    {},
};
VARO_EXPLAIN_SPEC(Stuck, stuck_slots)

#undef VARO_EXPLAIN_SPEC

}  // namespace

// One builder for each class, in the order the header calls registration order, then a nullptr so
// a caller can loop until it reaches the null entry. Adding a record type means adding its
// Type_class here and keeping the header's count of classes in step.
PyTypeObject* (*const explain_classes[])() = {
    Castling_class, EnPassant_class, EpCapture_class, EpObstacle_class, Pin_class,
    Skewer_class, Repetition_class, NearMiss_class, FiftyMove_class, Reset_class,
    DrawStatus_class, AutomaticDraw_class, ClaimableDraw_class, StalemateDetail_class, Stuck_class,
    nullptr,
};

}  // namespace varo::py

namespace varo::explain {

// Each overload boxes the record into a new object of its class and releases the Ref, so the
// caller owns the returned reference and must release it.
PyObject* to_py(const Castling& v) { return py::box(v).release(); }
PyObject* to_py(const EnPassant& v) { return py::box(v).release(); }
PyObject* to_py(const EpCapture& v) { return py::box(v).release(); }
PyObject* to_py(const EpObstacle& v) { return py::box(v).release(); }
PyObject* to_py(const Pin& v) { return py::box(v).release(); }
PyObject* to_py(const Skewer& v) { return py::box(v).release(); }
PyObject* to_py(const Repetition& v) { return py::box(v).release(); }
PyObject* to_py(const NearMiss& v) { return py::box(v).release(); }
PyObject* to_py(const FiftyMove& v) { return py::box(v).release(); }
PyObject* to_py(const Reset& v) { return py::box(v).release(); }
PyObject* to_py(const DrawStatus& v) { return py::box(v).release(); }
PyObject* to_py(const AutomaticDraw& v) { return py::box(v).release(); }
PyObject* to_py(const ClaimableDraw& v) { return py::box(v).release(); }
PyObject* to_py(const StalemateDetail& v) { return py::box(v).release(); }
PyObject* to_py(const Stuck& v) { return py::box(v).release(); }

}  // namespace varo::explain
