// The board classes Variant, Move and Position, and the conversions other families share:
// `variant=` keywords, `mv` arguments, castling styles and the rules' failures.
#pragma once

#include <Python.h>

#include <string_view>

#include "moves/move.hpp"
#include "position/position.hpp"
#include "python/ref.hpp"
#include "variant/rules.hpp"

namespace varo::py {

PyTypeObject* variant_class();
PyTypeObject* move_class();
PyTypeObject* position_class();

// What a Variant object holds: one of the two process-wide variants.
struct VariantHandle {
  const Variant* rules;
  bool operator==(const VariantHandle& o) const { return rules->name() == o.rules->name(); }
};

const Variant& classic_rules();
const Variant& chess960_rules();

// `variant=`: None or absent for classic, else a Variant object (TypeError otherwise).
const Variant& variant_arg(PyObject* o);
// A Move object only (TypeError naming `name` otherwise).
const Move& move_object_arg(PyObject* o, const char* name);
// "king_to_rook" or "king_two_squares" (ParseError "castling output style").
CastlingStyle castling_style_arg(PyObject* o, const char* name);
std::string_view castling_style_name(CastlingStyle style);

// A `mv` argument: a Move object, matched to the legal move with the same squares and
// promotion, or UCI text read against the position. Throws IllegalMove, MoveParseError or
// PositionError with the library's messages.
Move legal_move_arg(const Variant& rules, const Position& pos, PyObject* mv);

// Raises the library's exception for a rules failure at `pos`: `move` is the move an
// IllegalMove names, `text` the text a MoveParseError quotes.
[[noreturn]] void throw_rules(const RulesError& e, const Position& pos, const Move* move, std::string_view text);
[[noreturn]] void throw_position_error(PositionError e, const Position& pos);
[[noreturn]] void throw_illegal(const Move& m, const Position& pos);

Ref variant_object(const Variant& rules);
// Module-level functions of this family, NULL-terminated.
extern PyMethodDef board_functions[];
Ref move_list(const MoveList& moves);
// The SVG board of `position` drawn by varo.svg (imported on first use), with `last_move`
// marked when there is one: what a notebook shows for a board object.
Ref svg_board(const Position& position, const Move* last_move);

}  // namespace varo::py
