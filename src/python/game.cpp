// The Game class: a mutable game guarded by the borrow flag.
#include "python/game.hpp"

#include <optional>
#include <vector>


#include "fen/fen.hpp"
#include "game/game.hpp"
#include "moves/uci.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/explain.hpp"
#include "python/endings.hpp"
#include "python/facts.hpp"
#include "python/openings.hpp"
#include "python/pgn.hpp"
#include "variant/named.hpp"

namespace varo::py {
namespace {

// Pairs the game with a borrow flag. Every entry point below takes either a shared borrow (through
// Reading) or an exclusive BorrowGuard on `flag` before it touches `game`, so a writer cannot
// change the game while a reader is working on it.
struct GameObject {
  Game game;
  BorrowFlag flag;
};

// Each new wrapper starts with a default-constructed flag, so copies and rebuilt games never share
// borrow state with their source.
Ref new_game_object(Game game) { return box(GameObject{std::move(game), {}}); }

// Shared by `from_fen` and `__setstate__`. A failed parse becomes an exception through
// `fen_failure`, which carries both the error and the offending text.
Game game_from_fen(const Variant& rules, std::string_view fen) {
  auto game = Game::from_fen(rules, fen);
  if (!game) throw fen_failure(game.error(), fen);
  return std::move(*game);
}

// Two optional parameters, `variant` and `seed`, shown with defaults None and 0.
constexpr Params<2> game_params{"Game", {{"variant", "None"}, {"seed", "0"}}, 0, 0};
Ref game_new(PyTypeObject*, const Args<2>& a) {
  const Variant& rules = variant_arg(a[0]);
  // An omitted seed (a null slot) becomes 0. A given one must fit in 64 unsigned bits.
  std::uint64_t seed = a[1] ? uint_arg(a[1], "seed", 64) : 0;
  return new_game_object(Game::fresh(rules, seed));
}

constexpr Params<2> from_fen_params{"from_fen", {"fen", {"variant", "None"}}, 1, 1};
Ref game_from_fen_impl(PyObject*, const Args<2>& a) {
  Text fen = text_arg(a[0], "fen");
  const Variant& rules = variant_arg(a[1]);
  return new_game_object(game_from_fen(rules, fen.view));
}

constexpr Params<2> from_position_params{"from_position", {"position", {"variant", "None"}}, 1, 1};
Ref game_from_position(PyObject*, const Args<2>& a) {
  // The type is checked first because `unbox` assumes its argument really holds a Position.
  if (!is_instance<Position>(a[0])) wrong_type("position", "a Position", a[0]);
  const Position& start = unbox<Position>(a[0]);
  auto game = Game::from_position(variant_arg(a[1]), start);
  // A rules failure is reported against the requested start position, since no game exists yet.
  if (!game) throw_position_error(game.error(), start);
  return new_game_object(std::move(*game));
}

// Readers take a shared borrow, writers an exclusive one.
struct Reading {
  // Declared before `game`, so the shared borrow is taken before the reference is bound and
  // released only when the Reading is destroyed.
  BorrowGuard guard;
  const Game& game;
  explicit Reading(GameObject& g) : guard(g.flag, Borrow::Shared), game(g.game) {}
};

// The temporary Reading lives to the end of the full expression, so the shared borrow covers both
// the read and the conversion to a Python object.
Ref game_variant(GameObject& g) { return variant_object(Reading(g).game.variant()); }
// The Position is returned by value, so the caller holds a copy that stays valid after the borrow
// ends.
Position game_position(GameObject& g) { return Reading(g).game.position(); }
Position game_start_position(GameObject& g) { return Reading(g).game.start_position(); }
std::size_t game_ply(GameObject& g) { return Reading(g).game.ply(); }

Ref game_moves(GameObject& g) { return list_of(Reading(g).game.moves()); }
Ref game_positions(GameObject& g) { return list_of(Reading(g).game.positions()); }

// The board is drawn from copies, so the game is not borrowed while Python code runs.
Ref game_repr_svg(GameObject& g) {
  // The placeholder is only there to give `position` a value before the inner scope overwrites it.
  Position position = Position::standard_start();
  std::optional<Move> last;
  {
    Reading r(g);
    position = r.game.position();
    // The last move is copied into an optional so the pointer passed to `svg_board` stays valid
    // after the guard is released.
    if (!r.game.moves().empty()) last = r.game.moves().back();
  }
  return svg_board(position, last ? &*last : nullptr);
}

std::string_view game_castling_output(GameObject& g) {
  return castling_style_name(Reading(g).game.castling_output());
}

void game_set_castling_output(GameObject& g, PyObject* value) {
  // The style is converted before the exclusive borrow is taken. A bad value therefore raises
  // without the flag ever being touched.
  CastlingStyle style = castling_style_arg(value, "style");
  BorrowGuard guard(g.flag, Borrow::Exclusive);
  g.game.set_castling_output(style);
}

Ref game_legal_moves(GameObject& g) {
  Reading r(g);
  MoveList moves;
  // `legal_moves` fills `moves` and returns an error only on failure. That error is raised against
  // the current position.
  if (auto e = r.game.variant().legal_moves(r.game.position(), moves)) throw_position_error(*e, r.game.position());
  return move_list(moves);
}

constexpr Params<1> play_params{"play", {"mv"}};
Ref game_play(GameObject& g, const Args<1>& a) {
  // The exclusive borrow is held while `a[0]` is resolved to a legal move. An illegal or
  // unparsable argument raises before `play_legal`, leaving the game unchanged.
  BorrowGuard guard(g.flag, Borrow::Exclusive);
  g.game.play_legal(legal_move_arg(g.game.variant(), g.game.position(), a[0]));
  return Ref::borrow(Py_None);
}

constexpr Params<1> play_san_params{"play_san", {"text"}};
Ref game_play_san(GameObject& g, const Args<1>& a) {
  // The text is read before the borrow, so a non-text argument fails without locking the game.
  Text t = text_arg(a[0], "text");
  BorrowGuard guard(g.flag, Borrow::Exclusive);
  const Position& pos = g.game.position();
  auto m = g.game.variant().move_from_san(pos, t.view);
  // The error carries the position and the original text but no move, because none could be
  // parsed.
  if (!m) throw_rules(m.error(), pos, nullptr, t.view);
  g.game.play_legal(*m);
  return Ref::borrow(Py_None);
}

// The optional returned by `Game::undo` is passed on unchanged.
std::optional<Move> game_undo(GameObject& g) {
  BorrowGuard guard(g.flag, Borrow::Exclusive);
  return g.game.undo();
}

constexpr Params<1> move_to_uci_params{"move_to_uci", {"mv"}};
std::string game_move_to_uci(GameObject& g, const Args<1>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  Reading r(g);
  // This game's own castling output style decides how castling is spelled in the UCI text.
  auto text = r.game.variant().move_to_uci(r.game.position(), m, r.game.castling_output());
  if (!text) throw_position_error(text.error(), r.game.position());
  return *text;
}

constexpr Params<1> move_to_san_params{"move_to_san", {"mv"}};
std::string game_move_to_san(GameObject& g, const Args<1>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  Reading r(g);
  auto text = r.game.variant().move_to_san(r.game.position(), m);
  if (!text) throw_rules(text.error(), r.game.position(), &m, {});
  return *text;
}

// No outcome maps to None. Otherwise the outcome's text name is returned.
std::optional<std::string_view> game_outcome(GameObject& g) {
  auto o = Reading(g).game.outcome();
  if (!o) return std::nullopt;
  return outcome_text(*o);
}

explain::Repetition game_repetition_status(GameObject& g) { return explain::repetition_status(Reading(g).game); }
explain::FiftyMove game_fifty_move_status(GameObject& g) { return explain::fifty_move_status(Reading(g).game); }
explain::DrawStatus game_draw_status(GameObject& g) { return explain::draw_status(Reading(g).game); }

constexpr Params<1> claims_after_params{"claims_after", {"mv"}};
Ref game_claims_after(GameObject& g, const Args<1>& a) {
  const Move& m = move_object_arg(a[0], "mv");
  return list_of(explain::claims_after(Reading(g).game, m));
}

Ref game_claims(GameObject& g) {
  // Open claims are listed in a fixed order: fifty moves first, then threefold repetition. With
  // both open the list has two entries; with neither it is empty.
  DrawClaims claims = Reading(g).game.claims();
  std::vector<std::string_view> open;
  if (claims.fifty_moves) open.push_back(draw_claim_text(DrawClaim::FiftyMoves));
  if (claims.threefold_repetition) open.push_back(draw_claim_text(DrawClaim::ThreefoldRepetition));
  return list_of(open);
}

int game_repetitions(GameObject& g) { return Reading(g).game.repetitions(); }

Ref game_ending(GameObject& g) { return ending_object(Reading(g).game.position()); }
// Uses the Game overload of `facts_object`, so the facts include repetition and history as well as
// the position.
Ref game_facts(GameObject& g) { return facts_object(Reading(g).game); }
Ref game_annotated_moves(GameObject& g) {
  Reading r(g);
  return annotated_moves(r.game.position(), r.game.variant());
}

// Every position reached is handed over so the deepest named one can be found, not just the
// current one.
Ref game_opening(GameObject& g) { return opening_object(openings::deepest(Reading(g).game.positions())); }

// `pgn_game_object` hands back a new reference, which is why it is stolen.
Ref game_to_pgn(GameObject& g) { return Ref::steal(pgn_game_object(pgn::Game::from_game(Reading(g).game))); }

// The Game is copied while the shared borrow is held. The copy gets its own fresh flag.
Ref game_copy(GameObject& g) { return new_game_object(Reading(g).game); }

constexpr Params<1> deepcopy_params{"__deepcopy__", {{"memo", "None"}}, 1, 0};
// The memo is ignored; a deep copy is built exactly like a shallow one.
Ref game_deepcopy(GameObject& g, const Args<1>&) { return game_copy(g); }

// Produces `(variant name, start FEN, UCI move texts, castling style)`, the same order that
// `game_setstate` unpacks.
Ref game_getstate(GameObject& g) {
  Reading r(g);
  const Game& game = r.game;
  Ref moves = list_of(game.moves(), [](const Move& m) { return to_py(uci_text(m, false)); });
  // A start read from a four-field FEN keeps its unknown clocks.
  const Position& start = game.start_position();
  Ref name = Ref::steal(to_py(game.variant().name()));
  // `clocks_known` decides whether the clock fields are written, so a start read without clocks is
  // written back the same way.
  Ref fen = Ref::steal(to_py(format_fen(start, start.clocks_known())));
  Ref style = Ref::steal(to_py(castling_style_name(game.castling_output())));
  // `Ref::checked` turns a null result from `PyTuple_Pack` into an exception. The pack takes its
  // own references, so the Refs can drop theirs.
  return Ref::checked(PyTuple_Pack(4, name.get(), fen.get(), moves.get(), style.get()));
}

constexpr Params<1> setstate_params{"__setstate__", {"state"}};
Ref game_setstate(GameObject& g, const Args<1>& a) {
  PyObject* state = a[0];
  auto bad_state = [&]() {
    wrong_type("state", "a tuple (variant name, FEN, sequence of UCI texts, castling output style)", state);
  };
  // The tuple's shape, and the type of every item, is checked before any borrow is taken or any
  // state is built.
  if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 4) bad_state();
  PyObject* name = PyTuple_GET_ITEM(state, 0);
  PyObject* fen = PyTuple_GET_ITEM(state, 1);
  PyObject* moves = PyTuple_GET_ITEM(state, 2);
  PyObject* style = PyTuple_GET_ITEM(state, 3);
  // Text, bytes and bytearray are rejected as the move sequence because each is itself a sequence
  // and would otherwise be walked element by element.
  if (!PyUnicode_Check(name) || !PyUnicode_Check(fen) || !PyUnicode_Check(style) || PyUnicode_Check(moves) ||
      PyBytes_Check(moves) || PyByteArray_Check(moves) || !PySequence_Check(moves))
    bad_state();
  // `PySequence_Fast` yields a list or tuple. `move_items` keeps it alive, so the `items` pointers
  // stay valid through both loops.
  Ref move_items = Ref::checked(PySequence_Fast(moves, "a sequence"));
  Py_ssize_t n = PySequence_Fast_GET_SIZE(move_items.get());
  PyObject** items = PySequence_Fast_ITEMS(move_items.get());
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!PyUnicode_Check(items[i])) bad_state();

  // From here until return the game is held exclusively, so no reader can observe it while it is
  // being replaced.
  BorrowGuard guard(g.flag, Borrow::Exclusive);
  Text variant_name = text_arg(name, "state");
  auto rules = variant_named(variant_name.view);
  // An unknown variant name raises as a parse failure of kind "variant".
  if (!rules) throw parse_failure(variant_name.view, "variant");
  Text fen_text = text_arg(fen, "state");
  Game rebuilt = game_from_fen(*rules, fen_text.view);
  // The style is set before the moves are replayed, matching the order in which `__getstate__`
  // captured the game.
  rebuilt.set_castling_output(castling_style_arg(style, "state"));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Text uci = text_arg(items[i], "state");
    const Position& pos = rebuilt.position();
    // Each UCI text is parsed against the position the rebuilt game has reached so far, then
    // played. The first bad move raises with that position.
    auto m = rules->move_from_uci(pos, uci.view);
    if (!m) throw_rules(m.error(), pos, nullptr, uci.view);
    rebuilt.play_legal(*m);
  }
  // This is the only write to `g.game`. Every step before it works on `rebuilt`, so any failure
  // leaves the existing game intact.
  g.game = std::move(rebuilt);
  return Ref::borrow(Py_None);
}

// Returns `(type, (), state)`, so unpickling calls `Game()` with no arguments and then
// `__setstate__` with the stored tuple.
Ref game_reduce(PyObject* self) {
  Ref state = game_getstate(unbox<GameObject>(self));
  return Ref::checked(Py_BuildValue("(O()O)", Py_TYPE(self), state.get()));
}

// Builds text such as `<Game name ply 3 FEN>`, taking the name, ply count and FEN from a single
// shared borrow.
std::string game_repr(GameObject& g) {
  Reading r(g);
  std::string text = "<Game ";
  text += r.game.variant().name();
  text += " ply ";
  text += std::to_string(r.game.ply());
  text += ' ';
  text += format_fen(r.game.position());
  text += '>';
  return text;
}

// All methods except `__reduce__` get docstrings through the `*_def` helpers. The table ends with
// an empty sentinel entry.
PyMethodDef game_methods[] = {
    static_def<from_fen_params, game_from_fen_impl, "A game starting from the position `fen` describes.">(),
    static_def<from_position_params, game_from_position, "A game starting from `position`.">(),
    noargs_def<"legal_moves", game_legal_moves, "The legal moves in the current position.">(),
    method_def<play_params, game_play, "Plays a move, given as a `Move` or as UCI text.">(),
    method_def<play_san_params, game_play_san, "Plays the move `text` names in SAN.">(),
    noargs_def<"undo", game_undo, "Takes back the last move, returning it.">(),
    method_def<move_to_uci_params, game_move_to_uci, "The UCI text of `mv` in the current position.">(),
    method_def<move_to_san_params, game_move_to_san, "The SAN text of `mv` in the current position.">(),
    noargs_def<"outcome", game_outcome,
               "The automatic terminal condition, if any. The winner of a `checkmate`\n"
               "is the side that is not to move.">(),
    noargs_def<"claims", game_claims, "The draws a player could claim now.">(),
    noargs_def<"repetitions", game_repetitions,
               "How often the current position has occurred in this game.">(),
    noargs_def<"repetition_status", game_repetition_status,
               "How often the current position has stood, and which earlier plies\n"
               "share its placement without counting.">(),
    noargs_def<"fifty_move_status", game_fifty_move_status,
               "The halfmove clock, what it counts towards, and what last cleared it.">(),
    noargs_def<"draw_status", game_draw_status, "Every draw condition that holds now.">(),
    method_def<claims_after_params, game_claims_after,
               "What could be claimed once `mv` is played. Empty when `mv` is not\n"
               "legal here.">(),
    noargs_def<"facts", game_facts, "The facts of the current position, repetition and history included.">(),
    noargs_def<"annotated_moves", game_annotated_moves, "Every legal move in the current position, annotated.">(),
    noargs_def<"ending", game_ending, "What ending the current position is.">(),
    noargs_def<"opening", game_opening, "The opening of the deepest named position this game has reached.">(),
    noargs_def<"to_pgn", game_to_pgn, "This game as PGN, with a seven-tag roster of placeholders.">(),
    noargs_def<"_repr_svg_", game_repr_svg,
               "The current board as an SVG document, the last move marked, for notebooks.">(),
    noargs_def<"copy", game_copy,
               "A game with the same variant, start position and moves, playable on\n"
               "without touching this one.">(),
    noargs_def<"__copy__", game_copy, "An independent copy.">(),
    method_def<deepcopy_params, game_deepcopy, "An independent copy.">(),
    noargs_def<"__getstate__", game_getstate,
               "The variant, the start position, the moves and the castling spelling:\n"
               "enough to build this game again, and what pickling stores.">(),
    method_def<setstate_params, game_setstate,
               "Rebuilds the game from `__getstate__`'s tuple; on any failure the game is left as it was.">(),
    {"__reduce__", noargs<game_reduce>, METH_NOARGS, nullptr},
    {},
};

// Every attribute is read-only except `castling_output`, whose setter goes through
// `game_set_castling_output` and takes an exclusive borrow.
PyGetSetDef game_getset[] = {
    {"variant", getter<game_variant>, nullptr, "The rules this game is played under.", nullptr},
    {"position", getter<game_position>, nullptr, "The position now.", nullptr},
    {"start_position", getter<game_start_position>, nullptr, "The position the game started from.", nullptr},
    {"moves", getter<game_moves>, nullptr,
     "The moves played, in order. A new list on each access: loops should read `ply` and `position`.", nullptr},
    {"positions", getter<game_positions>, nullptr,
     "Every position from the start to the current one. A new list on each access: loops should\n"
     "read `ply` and `position`.",
     nullptr},
    {"ply", getter<game_ply>, nullptr, "How many moves have been played.", nullptr},
    {"castling_output", getter<game_castling_output>, setter<"castling_output", game_set_castling_output>,
     "The castling spelling of this game's UCI output.", nullptr},
    {},
};

// Hashing is set to `PyObject_HashNotImplemented`, so Game objects are unhashable. Deallocation
// destroys the boxed GameObject.
PyType_Slot game_slots[] = {
    {Py_tp_doc, class_doc<game_params, "A variant, a start position and the moves played from it.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<game_params, game_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<GameObject>)},
    {Py_tp_methods, game_methods},
    {Py_tp_getset, game_getset},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<game_repr>)},
    {},
};

// Each instance's storage is sized to hold a boxed GameObject. With the immutable-type flag set,
// the class's own attributes cannot be reassigned.
PyType_Spec game_spec = {
    .name = "varo.Game",
    .basicsize = sizeof(Boxed<GameObject>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = game_slots,
};

}  // namespace

// The new object's reference is released to the caller, who then owns it.
PyObject* to_py(Game game) { return new_game_object(std::move(game)).release(); }

// Returns null for anything that is not a Game. No borrow is taken on the returned pointer.
const Game* game_value(PyObject* o) { return is_instance<GameObject>(o) ? &unbox<GameObject>(o).game : nullptr; }

// Builds the class from `game_spec`, using the type slot kept for GameObject.
PyTypeObject* game_class() { return make_class(ClassOf<GameObject>::type, game_spec); }

}  // namespace varo::py
