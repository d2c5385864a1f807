// The board classes: Variant, Move and Position.
#include "python/board.hpp"

#include "bitboard/attacks.hpp"
#include "error/quote.hpp"
#include "facts/exchange.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "moves/uci.hpp"
#include "python/attributes.hpp"
#include "python/binding.hpp"
#include "python/endings.hpp"
#include "python/explain.hpp"
#include "python/facts.hpp"
#include "python/siphash.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"
#include "variant/named.hpp"
#include "zobrist/polyglot.hpp"

namespace varo::py {

// Exposes three Python classes over the chess rules engine: Variant, a handle that points at one
// shared rule set; Move; and Position, both boxed by value. It also provides argument readers and
// error raisers that other binding code calls. Position methods that need rules take an optional
// `variant`, which variant_arg resolves, falling back to classic chess. Failures from the rules
// layer become LibraryError messages that end with the position's FEN. Pickling goes through
// Variant.named, the Move constructor, or Position.from_fen (or a private module function when the
// clocks are unknown), and the types are built by make_class from the spec tables at the end.
const Variant& classic_rules() { return *classic_variant(); }
const Variant& chess960_rules() { return *chess960_variant(); }

// Boxes a copy of the value in a new Python object and hands the caller its owned reference.
PyObject* to_py(const Position& p) { return box(p).release(); }
PyObject* to_py(const Move& m) { return box(m).release(); }

// The handle stores only a pointer, so `rules` must outlive every handle; steal adopts the new
// reference without adding one.
Ref variant_object(const Variant& rules) { return Ref::steal(box(VariantHandle{&rules}).release()); }

// A null argument (omitted keyword) and None both mean classic chess; any other non-Variant raises
// through wrong_type, naming the parameter `variant`.
const Variant& variant_arg(PyObject* o) {
  if (!o || o == Py_None) return classic_rules();
  if (!is_instance<VariantHandle>(o)) wrong_type("variant", "None or a Variant", o);
  return *unbox<VariantHandle>(o).rules;
}

// Only a Move object is accepted here, never UCI text; the reference points into the boxed object
// and stays valid while `o` is alive.
const Move& move_object_arg(PyObject* o, const char* name) {
  if (!is_instance<Move>(o)) wrong_type(name, "a Move", o);
  return unbox<Move>(o);
}

// Exact, case-sensitive match on the two spellings; anything else raises a parse failure labelled
// "castling output style".
CastlingStyle castling_style_arg(PyObject* o, const char* name) {
  Text t = text_arg(o, name);
  if (t.view == "king_to_rook") return CastlingStyle::KingToRook;
  if (t.view == "king_two_squares") return CastlingStyle::KingTwoSquares;
  throw parse_failure(t.view, "castling output style");
}

// "short" or "long" (ParseError "castling wing").
Wing wing_arg(PyObject* o, const char* name) {
  Text t = text_arg(o, name);
  if (t.view == "short") return Wing::Short;
  if (t.view == "long") return Wing::Long;
  throw parse_failure(t.view, "castling wing");
}

// Inverse of castling_style_arg: any value other than KingToRook is spelled king_two_squares.
std::string_view castling_style_name(CastlingStyle style) {
  return style == CastlingStyle::KingToRook ? "king_to_rook" : "king_two_squares";
}

// The message is the error's text, ": ", then the six-field FEN of `pos`. It never returns.
void throw_position_error(PositionError e, const Position& pos) {
  std::string msg(position_error_text(e));
  msg += ": ";
  msg += format_fen(pos);
  throw LibraryError{ErrorKind::Position, std::move(msg)};
}

// The move is always spelled with king_to_rook castling, whatever variant produced it.
void throw_illegal(const Move& m, const Position& pos) {
  throw LibraryError{ErrorKind::IllegalMove, uci_text(m, false) + " is not legal in " + format_fen(pos)};
}

// Every case throws, so no case falls through. `move` may be null, and an IllegalMove then reports
// a default Move. `text` is quoted only in the MoveParse message.
void throw_rules(const RulesError& e, const Position& pos, const Move* move, std::string_view text) {
  switch (e.kind) {
    case RulesError::Kind::Position:
      throw_position_error(e.position, pos);
    case RulesError::Kind::IllegalMove:
      throw_illegal(move ? *move : Move(), pos);
    case RulesError::Kind::MoveParse: {
      std::string msg(move_parse_error_text(e.parse));
      msg += ": ";
      msg += quote(text);
      msg += " in ";
      msg += format_fen(pos);
      throw LibraryError{ErrorKind::MoveParse, std::move(msg)};
    }
  }
  // Reached only if `kind` holds a value outside the three handled cases.
  throw ErrorSet{};
}

// Resolves `mv` against `pos`. A Move object is checked for legality; a str is parsed as UCI in
// this position. Either way the result comes from the rules, not from the caller's object.
Move legal_move_arg(const Variant& rules, const Position& pos, PyObject* mv) {
  if (is_instance<Move>(mv)) {
    const Move& m = unbox<Move>(mv);
    // The legal list's move, so its flags are the position's, not the caller's.
    auto legal = rules.is_legal(pos, m);
    // An error means the position itself is invalid; an empty optional below means the move is
    // merely illegal.
    if (!legal) throw_position_error(legal.error(), pos);
    if (!*legal) throw_illegal(m, pos);
    return **legal;
  }
  // Checked before text_arg so that the type error names both accepted types.
  if (!PyUnicode_Check(mv)) wrong_type("mv", "a Move or str", mv);
  Text t = text_arg(mv, "mv");
  auto m = rules.move_from_uci(pos, t.view);
  // Parse failures and illegal moves both arrive as a RulesError; nullptr because no Move exists
  // yet.
  if (!m) throw_rules(m.error(), pos, nullptr, t.view);
  return *m;
}

// Converts a generated move list into a Python list of Move objects.
Ref move_list(const MoveList& moves) { return list_of(moves); }

namespace {

// ---- Variant ----

constexpr Params<1> named_params{"named", {"name"}};
// Only `chess` and `chess960` are known. Each call builds a fresh handle around the same shared
// rules, and any other name raises a parse failure labelled "variant".
Ref variant_named_impl(PyObject*, const Args<1>& a) {
  Text t = text_arg(a[0], "name");
  if (t.view == "chess") return variant_object(classic_rules());
  if (t.view == "chess960") return variant_object(chess960_rules());
  throw parse_failure(t.view, "variant");
}

// The rules' own name, which hash, repr and reduce also read.
std::string_view variant_name(const VariantHandle& v) { return v.rules->name(); }

Ref variant_promotion_roles(const VariantHandle&) { return list_of(Variant::promotion_roles()); }

constexpr Params<1> start_params{"start_position", {{"seed", "0"}}, 1, 0};
// The seed is read as an unsigned value of up to 64 bits; when omitted, 0 is passed.
Position variant_start(const VariantHandle& v, const Args<1>& a) {
  return v.rules->start_position(a[0] ? uint_arg(a[0], "seed", 64) : 0);
}

// Hashes only the name plus a trailing 0xff byte that marks its end, so two handles on the same
// rules hash alike.
Py_hash_t variant_hash(const VariantHandle& v) {
  SipHasher h;
  h.write(v.rules->name());
  h.write_u8(0xff);
  return h.finish_py();
}

// For example `<Variant chess960>`.
Ref variant_repr(const VariantHandle& v) {
  std::string text = "<Variant ";
  text += v.rules->name();
  text += '>';
  return Ref::steal(to_py(text));
}

// Pickles as the call `Variant.named(name)`, for example (Variant.named, ("chess",)), so
// unpickling yields a handle on the shared rules again. `s#` with an explicit length because a
// string_view need not be nul-terminated.
Ref variant_reduce(const VariantHandle& v) {
  Ref named = Ref::checked(PyObject_GetAttr(reinterpret_cast<PyObject*>(ClassOf<VariantHandle>::type), attribute_name<"named">()));
  return Ref::checked(Py_BuildValue("(O(s#))", named.get(), v.rules->name().data(),
                                    Py_ssize_t(v.rules->name().size())));
}

// CPython reads this table up to the empty sentinel entry, so `{}` must stay last.
PyMethodDef variant_methods[] = {
    static_def<named_params, variant_named_impl, "The shared variant of that name: `chess` or `chess960`.">(),
    method_def<start_params, variant_start, "The position a game of this variant starts from.">(),
    {"__reduce__", noargs<variant_reduce>, METH_NOARGS, nullptr},
    {},
};

PyGetSetDef variant_getset[] = {
    {"name", getter<variant_name>, nullptr, "The identifier PGN and UCI use.", nullptr},
    {"promotion_roles", getter<variant_promotion_roles>, nullptr, "The roles a pawn may promote to.", nullptr},
    {},
};

// No Py_tp_new slot: Variant objects come only from named() and variant_object.
PyType_Slot variant_slots[] = {
    {Py_tp_doc, const_cast<char*>("One set of chess rules.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<VariantHandle>)},
    {Py_tp_methods, variant_methods},
    {Py_tp_getset, variant_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<VariantHandle>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<variant_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<variant_repr>)},
    {},
};

// Immutable and not instantiable from Python; attributes cannot be set on the class.
PyType_Spec variant_spec = {
    .name = "varo.Variant",
    .basicsize = sizeof(Boxed<VariantHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = variant_slots,
};

// ---- Move ----

constexpr const char* kind_names[] = {"quiet", "capture", "en_passant", "castling", "promotion"};

// The loop index becomes the MoveKind, so kind_names must list the kinds in the enum's order; 5 is
// that array's length.
MoveKind move_kind_arg(PyObject* o) {
  Text t = text_arg(o, "kind");
  for (int k = 0; k < 5; ++k)
    if (t.view == kind_names[k]) return MoveKind(k);
  throw parse_failure(t.view, "move kind");
}

constexpr Params<5> move_params{"Move", {"origin", "destination", {"promotion", "None"}, {"kind", "'quiet'"}, {"is_capture", "False"}}, 5, 2};
// Builds a Move by hand from its five parts. Only the capture, en-passant and castling flags are
// set; a promotion is carried by the role alone.
Move move_new(PyTypeObject*, const Args<5>& a) {
  std::optional<Role> promotion;
  if (a[2] && a[2] != Py_None) promotion = role_arg(a[2], "promotion");
  MoveKind kind = a[3] ? move_kind_arg(a[3]) : MoveKind::Quiet;
  bool capture = a[4] ? bool_arg(a[4], "is_capture") : false;
  // A promotion kind accepts either capture value. Every other kind must have is_capture true
  // exactly for capture and en_passant. For example, kind='quiet' with is_capture=True fails with
  // the text "quiet, is_capture=true".
  bool agree = kind == MoveKind::Promotion ||
               (capture == (kind == MoveKind::Capture || kind == MoveKind::EnPassant));
  if (!agree) {
    std::string text = kind_names[int(kind)];
    text += capture ? ", is_capture=true" : ", is_capture=false";
    throw parse_failure(text, "move whose kind and is_capture agree");
  }
  // Squares are read after the kind check, so a kind/capture mismatch is reported before a bad
  // square.
  Square origin = square_arg(a[0], "origin");
  Square destination = square_arg(a[1], "destination");
  // En passant adds its bit on top of CAPTURE, which the check above has already forced true;
  // castling sets only its own bit.
  std::uint8_t flags = capture ? Move::CAPTURE : 0;
  if (kind == MoveKind::EnPassant) flags |= Move::EN_PASSANT;
  if (kind == MoveKind::Castling) flags |= Move::CASTLING;
  return Move(origin, destination, promotion, flags);
}

constexpr Params<1> from_uci_params{"from_uci", {"text"}};
// Parses without a position, so the move has no kind flags; text that parse_uci_text rejects
// raises a parse failure labelled "move".
Move move_from_uci_impl(PyObject*, const Args<1>& a) {
  Text t = text_arg(a[0], "text");
  if (auto m = parse_uci_text(t.view)) return *m;
  throw parse_failure(t.view, "move");
}

Square move_origin(const Move& m) { return m.origin; }
Square move_destination(const Move& m) { return m.destination; }
std::optional<Role> move_promotion(const Move& m) { return m.promotion(); }
// kind_of yields an index into kind_names.
const char* move_kind(const Move& m) { return kind_names[int(kind_of(m))]; }
bool move_is_capture(const Move& m) { return m.is_capture(); }
bool move_is_castling(const Move& m) { return m.is_castling(); }
bool move_is_en_passant(const Move& m) { return m.is_en_passant(); }

constexpr Params<1> move_uci_params{"uci", {{"castling", "'king_to_rook'"}}, 0, 0};
// An omitted `castling` gives the king_to_rook spelling, the same as str().
std::string move_uci(const Move& m, const Args<1>& a) {
  bool two = a[0] && castling_style_arg(a[0], "castling") == CastlingStyle::KingTwoSquares;
  return uci_text(m, two);
}

std::string move_str(const Move& m) { return uci_text(m, false); }
std::string move_repr(const Move& m) { return "<Move " + uci_text(m, false) + ">"; }

// Hashes the squares, a 0/1 promotion-presence word, then the role when one is present. The
// presence word keeps "no promotion" apart from any role index. Flags are not hashed, so moves
// differing only in kind hash alike.
Py_hash_t move_hash(const Move& m) {
  SipHasher h;
  h.write_u64(std::uint64_t(index(m.origin)));
  h.write_u64(std::uint64_t(index(m.destination)));
  h.write_u64(m.promotion() ? 1 : 0);
  if (auto p = m.promotion()) h.write_u64(std::uint64_t(index(*p)));
  return h.finish_py();
}

// Rebuilds the five constructor arguments, with kind as its text name and is_capture as a bool, so
// that move_new can restore the flags.
Ref move_getnewargs(const Move& m) {
  Ref origin = Ref::steal(to_py(m.origin));
  Ref destination = Ref::steal(to_py(m.destination));
  Ref promotion = Ref::steal(to_py(m.promotion()));
  return Ref::checked(Py_BuildValue("(OOOsO)", origin.get(), destination.get(), promotion.get(),
                                    move_kind(m), m.is_capture() ? Py_True : Py_False));
}

// Returns (Move, args); unpickling calls the class, which runs move_new with those arguments.
Ref move_reduce(const Move& m) {
  Ref args = move_getnewargs(m);
  return Ref::checked(PyTuple_Pack(2, ClassOf<Move>::type, args.get()));
}

PyMethodDef move_methods[] = {
    static_def<from_uci_params, move_from_uci_impl,
               "The move `text` names in UCI notation, four or five characters.\n"
               "\n"
               "The move carries no kind: only a position says what it captures and\n"
               "whether it castles, so a move to play is read with\n"
               "`Position.parse_uci` or played with `Game.play`.">(),
    method_def<move_uci_params, move_uci,
               "The UCI text, castling spelled as `castling` asks: `king_to_rook`,\n"
               "correct in every variant, or `king_two_squares`, classic geometry\n"
               "only. A Chess960 game spells its own castlings with\n"
               "`Game.move_to_uci`.">(),
    {"__getnewargs__", noargs<move_getnewargs>, METH_NOARGS, nullptr},
    {"__reduce__", noargs<move_reduce>, METH_NOARGS, nullptr},
    {},
};

// No setters, so every attribute is read-only.
PyGetSetDef move_getset[] = {
    {"origin", getter<move_origin>, nullptr, "The square the moving unit starts on; for castling, the king's.", nullptr},
    {"destination", getter<move_destination>, nullptr, "The square it ends on; for castling, the rook's own square.", nullptr},
    {"promotion", getter<move_promotion>, nullptr, "The role a promoting pawn becomes.", nullptr},
    {"kind", getter<move_kind>, nullptr, "`quiet`, `capture`, `en_passant`, `castling` or `promotion`.", nullptr},
    {"is_capture", getter<move_is_capture>, nullptr, "Whether the move captures.", nullptr},
    {"is_castling", getter<move_is_castling>, nullptr, "Whether the move castles.", nullptr},
    {"is_en_passant", getter<move_is_en_passant>, nullptr, "Whether the move captures en passant.", nullptr},
    {},
};

// Unlike Variant and Position, Move has a tp_new, so Python code can construct it directly.
PyType_Slot move_slots[] = {
    {Py_tp_doc, class_doc<move_params, "One action: origin, destination, promotion role and kind.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<move_params, move_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Move>)},
    {Py_tp_methods, move_methods},
    {Py_tp_getset, move_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<Move>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<move_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<move_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<move_str>)},
    {},
};

PyType_Spec move_spec = {
    .name = "varo.Move",
    .basicsize = sizeof(Boxed<Move>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = move_slots,
};

// ---- Position ----

constexpr Params<1> from_fen_params{"from_fen", {"fen"}};
// Parse errors are raised through fen_failure, together with the original text.
Position position_from_fen(PyObject*, const Args<1>& a) {
  Text t = text_arg(a[0], "fen");
  auto pos = parse_fen(t.view);
  if (!pos) throw fen_failure(pos.error(), t.view);
  return *pos;
}

// true gives all six FEN fields; false gives the four-field EPD form.
std::string position_fen(const Position& p) { return format_fen(p, true); }
std::string position_epd(const Position& p) { return format_fen(p, false); }
Colour position_side(const Position& p) { return p.side_to_move(); }
// The castling rights in their FEN field spelling.
std::string position_castling_rights(const Position& p) { return p.castling_rights().to_fen_field(); }
std::optional<Square> position_en_passant(const Position& p) { return p.ep_square(); }
std::uint32_t position_halfmove(const Position& p) { return p.halfmove_clock(); }
std::uint32_t position_fullmove(const Position& p) { return p.fullmove_number(); }
bool position_clocks_known(const Position& p) { return p.clocks_known(); }
bool position_in_check(const Position& p) { return p.in_check(); }
SquareSet position_occupied(const Position& p) { return p.occupied(); }
// The engine's own key; polyglot_key below computes the Polyglot-format key instead.
std::uint64_t position_key(const Position& p) { return p.hash(); }
std::uint64_t position_polyglot_key(const Position& p) { return polyglot_key(p); }

constexpr Params<1> square_params{"piece_at", {"square"}};
// Returns None for an empty square, otherwise a one-character string. Relies on an occupied square
// also having a colour.
Ref position_piece_at(const Position& p, const Args<1>& a) {
  Square s = square_arg(a[0], "square");
  auto role = p.role_at(s);
  if (!role) return Ref::borrow(Py_None);
  char letter = piece_char(*p.colour_at(s), *role);
  return Ref::checked(PyUnicode_FromStringAndSize(&letter, 1));
}

constexpr Params<1> role_params{"by_role", {"role"}};
SquareSet position_by_role(const Position& p, const Args<1>& a) { return p.by_role(role_arg(a[0], "role")); }

constexpr Params<1> colour_params{"by_colour", {"colour"}};
SquareSet position_by_colour(const Position& p, const Args<1>& a) {
  return p.by_colour(colour_arg(a[0], "colour"));
}

constexpr Params<2> piece_params{"by_piece", {"role", "colour"}};
SquareSet position_by_piece(const Position& p, const Args<2>& a) {
  Role r = role_arg(a[0], "role");
  return p.by_piece(r, colour_arg(a[1], "colour"));
}

constexpr Params<1> king_params{"king_of", {"colour"}};
Square position_king_of(const Position& p, const Args<1>& a) { return p.king_of(colour_arg(a[0], "colour")); }

SquareSet position_checkers(const Position& p) { return p.checkers(); }

constexpr Params<2> attackers_params{"attackers", {"square", "colour"}};
SquareSet position_attackers(const Position& p, const Args<2>& a) {
  Square s = square_arg(a[0], "square");
  return p.attackers(s, colour_arg(a[1], "colour"));
}

constexpr Params<2> between_params{"between", {"origin", "destination"}};
// Does not read the position; only the two squares decide the result.
SquareSet position_between(const Position&, const Args<2>& a) {
  Square from = square_arg(a[0], "origin");
  return SquareSet(between(from, square_arg(a[1], "destination")));
}

constexpr Params<2> castling_params{"castling", {"colour", "wing"}};
// Delegates to explain::castling once the colour and the wing text are parsed.
explain::Castling position_castling(const Position& p, const Args<2>& a) {
  Colour c = colour_arg(a[0], "colour");
  return explain::castling(p, c, wing_arg(a[1], "wing"));
}

explain::EnPassant position_en_passant_status(const Position& p) { return explain::en_passant_status(p); }

constexpr Params<1> pins_params{"pins", {"colour"}};
// explain::pins' results converted into a Python list.
Ref position_pins(const Position& p, const Args<1>& a) { return list_of(explain::pins(p, colour_arg(a[0], "colour"))); }

constexpr Params<1> skewers_params{"skewers", {"colour"}};
Ref position_skewers(const Position& p, const Args<1>& a) {
  return list_of(explain::skewers(p, colour_arg(a[0], "colour")));
}

constexpr Params<1> see_params{"see", {"square"}};
// The signed exchange result is clipped to zero. It is reported only when something is captured
// and the gain is positive, so a gain of -2 or an empty target both give 0.
int position_see(const Position& p, const Args<1>& a) {
  const facts::Swap swap = facts::signed_see(p, square_arg(a[0], "square"));
  return swap.captured && swap.gain > 0 ? swap.gain : 0;
}

// `m` with its en-passant and castling flags read from the board: a Move built from text
// or by hand carries no flags, and the exchange depends on them.
Move flagged_on_board(const Position& p, Move m) {
  // Dereferences the origin's colour, so the origin must be occupied; position_see_capture checks
  // this before calling.
  const Colour us = *p.colour_at(m.origin);
  const std::optional<Role> mover = p.role_at(m.origin);
  const std::optional<Colour> target = p.colour_at(m.destination);
  // Whatever flags the caller's Move carried are discarded; only the board decides. The promotion
  // role is kept.
  m.flags = 0;
  // A king onto its own rook is castling, in king_to_rook form. An enemy on the destination is a
  // capture. A pawn changing file onto an empty square, for example e5 to d6, is en passant.
  if (mover == Role::King && target == us && p.role_at(m.destination) == Role::Rook) m.flags = Move::CASTLING;
  else if (target == ~us) m.flags = Move::CAPTURE;
  else if (mover == Role::Pawn && !target && file_of(m.origin) != file_of(m.destination))
    m.flags = Move::CAPTURE | Move::EN_PASSANT;
  return m;
}

constexpr Params<1> see_capture_params{"see_capture", {"mv"}};
// Raises ValueError when the origin is empty. Legality is not checked, so the caller must pass a
// move of this position.
int position_see_capture(const Position& p, const Args<1>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  if (!p.role_at(m.origin))
    throw BuiltinError{PyExc_ValueError, uci_text(m, false) + " moves no unit: " + square_name(m.origin) +
                                             " is empty in " + format_fen(p)};
  return facts::see_capture(p, flagged_on_board(p, m));
}

constexpr Params<1> variant_params{"legal_moves", {{"variant", "None"}}, 0, 0};
// legal_moves returns an error only for an invalid position; otherwise it fills `moves`.
Ref position_legal_moves(const Position& p, const Args<1>& a) {
  const Variant& rules = variant_arg(a[0]);
  MoveList moves;
  if (auto e = rules.legal_moves(p, moves)) throw_position_error(*e, p);
  return move_list(moves);
}

constexpr Params<2> play_params{"play", {"mv", {"variant", "None"}}, 1, 1};
// Accepts a Move or UCI text, and plays the legal list's copy of the move so its flags match the
// position.
Position position_play(const Position& p, const Args<2>& a) {
  const Variant& rules = variant_arg(a[1]);
  return rules.play(p, legal_move_arg(rules, p, a[0]));
}

constexpr Params<2> san_params{"san", {"mv", {"variant", "None"}}, 1, 1};
// The Move object goes to the rules as given. Failures reuse throw_rules with empty text, since no
// text was parsed.
std::string position_san(const Position& p, const Args<2>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  const Variant& rules = variant_arg(a[1]);
  auto text = rules.move_to_san(p, m);
  if (!text) throw_rules(text.error(), p, &m, {});
  return *text;
}

constexpr Params<2> parse_san_params{"parse_san", {"text", {"variant", "None"}}, 1, 1};
Move position_parse_san(const Position& p, const Args<2>& a) {
  Text t = text_arg(a[0], "text");
  const Variant& rules = variant_arg(a[1]);
  auto m = rules.move_from_san(p, t.view);
  if (!m) throw_rules(m.error(), p, nullptr, t.view);
  return *m;
}

constexpr Params<3> uci_params{"uci", {"mv", {"variant", "None"}, {"castling", "'king_to_rook'"}}, 1, 1};
// An omitted `castling` means KingToRook; only position errors are raised from move_to_uci's
// result.
std::string position_uci(const Position& p, const Args<3>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  const Variant& rules = variant_arg(a[1]);
  CastlingStyle style = a[2] ? castling_style_arg(a[2], "castling") : CastlingStyle::KingToRook;
  auto text = rules.move_to_uci(p, m, style);
  if (!text) throw_position_error(text.error(), p);
  return *text;
}

constexpr Params<2> parse_uci_params{"parse_uci", {"text", {"variant", "None"}}, 1, 1};
Move position_parse_uci(const Position& p, const Args<2>& a) {
  Text t = text_arg(a[0], "text");
  const Variant& rules = variant_arg(a[1]);
  auto m = rules.move_from_uci(p, t.view);
  if (!m) throw_rules(m.error(), p, nullptr, t.view);
  return *m;
}

constexpr Params<1> outcome_params{"outcome", {{"variant", "None"}}, 0, 0};
// Three results: an error for an invalid position, None when the game is not over, or the
// outcome's text.
std::optional<std::string_view> position_outcome(const Position& p, const Args<1>& a) {
  auto o = variant_arg(a[0]).outcome(p);
  if (!o) throw_position_error(o.error(), p);
  if (!*o) return std::nullopt;
  return outcome_text(**o);
}

Position position_mirrored(const Position& p) { return mirrored(p); }
std::string position_summary(const Position& p) { return summary(p); }

Ref position_ending(const Position& p) { return ending_object(p); }

constexpr Params<1> facts_params{"facts", {{"variant", "None"}}, 0, 0};
Ref position_facts(const Position& p, const Args<1>& a) { return facts_object(p, variant_arg(a[0])); }

constexpr Params<1> annotated_params{"annotated_moves", {{"variant", "None"}}, 0, 0};
Ref position_annotated_moves(const Position& p, const Args<1>& a) { return annotated_moves(p, variant_arg(a[0])); }
Ref position_repr_svg(const Position& p) { return svg_board(p, nullptr); }
std::string position_repr(const Position& p) { return "<Position " + format_fen(p) + ">"; }

// Hashes every field of the board, including the raw castling-file bytes and the en-passant file,
// plus both clocks and whether they are known. Positions that differ only in their clocks
// therefore hash differently.
Py_hash_t position_hash(const Position& p) {
  const Board& b = p.board();
  SipHasher h;
  for (Bitboard r : b.roles) h.write_u64(r);
  for (Bitboard c : b.colours) h.write_u64(c);
  h.write_u8(std::uint8_t(index(b.side)));
  h.write(b.castling.files, sizeof b.castling.files);
  h.write_u8(b.ep_file);
  h.write_u64(p.halfmove_clock());
  h.write_u64(p.fullmove_number());
  h.write_u8(p.clocks_known());
  return h.finish_py();
}

// Through from_fen; clocks unknown after moves need the private reader, which keeps them.
Ref position_reduce(const Position& p) {
  PyObject* cls = reinterpret_cast<PyObject*>(ClassOf<Position>::type);
  // Known clocks travel in a six-field FEN. Unknown clocks still at 0 and 1 travel in a four-field
  // FEN, which from_fen reads back as unknown. Any other unknown clocks, for example after two
  // plies from a four-field FEN, take the private reader below.
  if (p.clocks_known() || (p.halfmove_clock() == 0 && p.fullmove_number() == 1)) {
    Ref from_fen = Ref::checked(PyObject_GetAttr(cls, attribute_name<"from_fen">()));
    Ref fen = Ref::steal(to_py(format_fen(p, p.clocks_known())));
    return Ref::checked(Py_BuildValue("(O(O))", from_fen.get(), fen.get()));
  }
  // The module is imported on each call; the reader keeps the FEN's clock values but marks them
  // unknown.
  Ref module = Ref::checked(PyImport_ImportModule("varo._varo"));
  Ref reader = Ref::checked(PyObject_GetAttr(module.get(), attribute_name<"_position_with_unknown_clocks">()));
  Ref fen = Ref::steal(to_py(format_fen(p, true)));
  return Ref::checked(Py_BuildValue("(O(O))", reader.get(), fen.get()));
}

}  // namespace

// Calls varo.svg.board(position), adding the keyword last_move only when a move is given; any
// Python error raised there propagates through Ref::checked.
Ref svg_board(const Position& position, const Move* last_move) {
  Ref module = Ref::checked(PyImport_ImportModule("varo.svg"));
  Ref board = Ref::checked(PyObject_GetAttr(module.get(), attribute_name<"board">()));
  Ref pos = Ref::steal(to_py(position));
  Ref kwargs = Ref::checked(PyDict_New());
  if (last_move) {
    Ref move = Ref::steal(to_py(*last_move));
    check(PyDict_SetItemString(kwargs.get(), "last_move", move.get()));
  }
  Ref args = Ref::checked(PyTuple_Pack(1, pos.get()));
  return Ref::checked(PyObject_Call(board.get(), args.get(), kwargs.get()));
}

namespace {

// Position's methods; the legality and notation methods each take an optional `variant`, which
// variant_arg resolves.
PyMethodDef position_methods[] = {
    static_def<from_fen_params, position_from_fen,
               "Reads a six-field FEN, or a four-field one, which leaves the clocks\n"
               "unknown.">(),
    method_def<square_params, position_piece_at, "The FEN letter of the unit on `square`, if any.">(),
    method_def<role_params, position_by_role, "Every square holding a unit of `role`, of either colour.">(),
    method_def<colour_params, position_by_colour, "Every square holding a unit of `colour`.">(),
    method_def<piece_params, position_by_piece, "Every square holding a unit of `role` and `colour`.">(),
    method_def<king_params, position_king_of, "Where `colour`'s king stands.">(),
    noargs_def<"checkers", position_checkers, "The units giving check to the side to move.">(),
    method_def<attackers_params, position_attackers,
               "The units of `colour` attacking `square`, pins ignored.">(),
    method_def<between_params, position_between,
               "The squares strictly between two squares; empty when they share no\n"
               "rank, file or diagonal.">(),
    method_def<variant_params, position_legal_moves, "Every legal move here, under `variant`.">(),
    method_def<play_params, position_play, "The position after `mv`, given as a `Move` or as UCI text.">(),
    method_def<san_params, position_san, "The SAN text of `mv` here, with its check or mate mark.">(),
    method_def<parse_san_params, position_parse_san, "The move `text` names in SAN here.">(),
    method_def<uci_params, position_uci, "The UCI text of `mv` here, castling spelled as `castling` asks.">(),
    method_def<parse_uci_params, position_parse_uci,
               "The move `text` names in UCI notation here, either castling spelling.">(),
    method_def<outcome_params, position_outcome,
               "The terminal condition this position has reached on its own.\n"
               "Repetition needs the moves played, so it is `Game.outcome()`.">(),
    method_def<castling_params, position_castling,
               "What stands in the way of `colour` castling on `wing`, which is\n"
               "`short` or `long`.">(),
    noargs_def<"en_passant_status", position_en_passant_status,
               "The en-passant capture this position offers the side to move.">(),
    method_def<pins_params, position_pins, "The absolute pins on `colour`'s units.">(),
    method_def<skewers_params, position_skewers, "The skewers on `colour`'s units, the more valuable one in front.">(),
    method_def<see_params, position_see, "The static exchange evaluation of the unit on `square`.">(),
    method_def<see_capture_params, position_see_capture,
               "The static exchange evaluation of `mv`, which the caller has checked is\n"
               "a move of this position.">(),
    noargs_def<"mirrored", position_mirrored,
               "The position with the colours swapped and the ranks flipped.">(),
    noargs_def<"summary", position_summary,
               "Board, side to move and state, for a human reader. Not a stable format.">(),
    method_def<facts_params, position_facts, "The facts of this position under `variant`.">(),
    method_def<annotated_params, position_annotated_moves, "Every legal move here with what it does, under `variant`.">(),
    noargs_def<"ending", position_ending, "What ending this position is.">(),
    noargs_def<"_repr_svg_", position_repr_svg, "The board as an SVG document, for notebooks.">(),
    {"__reduce__", noargs<position_reduce>, METH_NOARGS, nullptr},
    {},
};

// Read-only attributes, each computed from the position on access.
PyGetSetDef position_getset[] = {
    {"fen", getter<position_fen>, nullptr, "The six-field FEN.", nullptr},
    {"epd", getter<position_epd>, nullptr, "The first four FEN fields.", nullptr},
    {"side_to_move", getter<position_side>, nullptr, "The side to move: `white` or `black`.", nullptr},
    {"castling_rights", getter<position_castling_rights>, nullptr, "The FEN castling field.", nullptr},
    {"en_passant", getter<position_en_passant>, nullptr, "The square a pawn skipped on the previous ply.", nullptr},
    {"halfmove_clock", getter<position_halfmove>, nullptr, "Plies since the last capture or pawn move.", nullptr},
    {"fullmove_number", getter<position_fullmove>, nullptr, "The move number, growing after each Black move.", nullptr},
    {"clocks_known", getter<position_clocks_known>, nullptr, "False when the position came from a four-field FEN.", nullptr},
    {"in_check", getter<position_in_check>, nullptr, "Whether the side to move is in check.", nullptr},
    {"occupied", getter<position_occupied>, nullptr, "Every square holding a unit.", nullptr},
    {"key", getter<position_key>, nullptr, "The Zobrist key. An identity within one process run only.", nullptr},
    {"polyglot_key", getter<position_polyglot_key>, nullptr,
     "The Polyglot key: the same number in every run and in every program\nthat implements the format.", nullptr},
    {},
};

// No Py_tp_new: positions come from from_fen, moves played, start positions and unpickling.
PyType_Slot position_slots[] = {
    {Py_tp_doc, const_cast<char*>("Placement and state, with no rules attached.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Position>)},
    {Py_tp_methods, position_methods},
    {Py_tp_getset, position_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<Position>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<position_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<position_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<position_fen>)},
    {},
};

// Immutable and not instantiable from Python, like Variant.
PyType_Spec position_spec = {
    .name = "varo.Position",
    .basicsize = sizeof(Boxed<Position>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = position_slots,
};

}  // namespace

// A six-field FEN read as if its clocks were unknown: how a position reached from a
// four-field FEN pickles once its clocks have moved.
constexpr Params<1> unknown_clocks_params{"_position_with_unknown_clocks", {"fen"}};
// Reads the six fields through position_from_fen, keeps the clock values, clears only `known`, and
// rebuilds the position from the same board.
Position position_with_unknown_clocks(PyObject* module, const Args<1>& a) {
  Position p = position_from_fen(module, a);
  Clocks clocks = p.clocks();
  clocks.known = false;
  return *Position::build(p.board(), clocks);
}

// Module-level functions; this entry is the reader that position_reduce looks up in varo._varo.
PyMethodDef board_functions[] = {
    function_def<unknown_clocks_params, position_with_unknown_clocks,
                 "The position `fen` describes, its clocks marked unknown.">(),
    {},
};

// Each builder passes in ClassOf<T>::type, which the reduce functions above read to find the
// class.
PyTypeObject* variant_class() { return make_class(ClassOf<VariantHandle>::type, variant_spec); }
PyTypeObject* move_class() { return make_class(ClassOf<Move>::type, move_spec); }
PyTypeObject* position_class() { return make_class(ClassOf<Position>::type, position_spec); }

}  // namespace varo::py
