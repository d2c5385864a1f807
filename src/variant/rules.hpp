// The Variant interface: one set of chess rules over rule-free positions. Both variants
// share the rules engine here and differ only in name, start positions, which positions
// they accept and how they spell castling in UCI.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {

// One byte; codes 0 and 1 name the winner of a checkmate.
enum class Outcome : std::uint8_t {
  WhiteCheckmates = 0,
  BlackCheckmates = 1,
  Stalemate = 2,
  InsufficientMaterial = 3,
  SeventyFiveMoves = 4,
  FivefoldRepetition = 5,
};

constexpr std::string_view outcome_text(Outcome o) {
  switch (o) {
    case Outcome::WhiteCheckmates:
    case Outcome::BlackCheckmates: return "checkmate";
    case Outcome::Stalemate: return "stalemate";
    case Outcome::InsufficientMaterial: return "insufficient_material";
    case Outcome::SeventyFiveMoves: return "seventy_five_moves";
    case Outcome::FivefoldRepetition: return "fivefold_repetition";
  }
  return "";
}

enum class CastlingStyle : std::uint8_t { KingToRook, KingTwoSquares };

// What a rules operation reports: the variant does not play on the position (`position`),
// the move is not legal there, or move text does not name one legal move (`parse`).
struct RulesError {
  enum class Kind : std::uint8_t { Position, IllegalMove, MoveParse };
  Kind kind;
  PositionError position = PositionError::CastlingRights;
  MoveParseError parse = MoveParseError::Malformed;

  static RulesError of(PositionError e) { return {Kind::Position, e, MoveParseError::Malformed}; }
  static RulesError of(MoveParseError e) { return {Kind::MoveParse, PositionError::CastlingRights, e}; }
  static RulesError illegal_move() { return {Kind::IllegalMove}; }
};

// Whether the position is over on its own: no legal move, dead material, or 150 plies
// without a capture or pawn move. Rules-free: the caller has validated the position.
std::optional<Outcome> position_outcome(const Position& pos);

// Every operation that takes a move matches it to the legal move with the same origin,
// destination and promotion and uses that one: the caller's flags never count. Every
// operation on a position the variant does not accept (validate) reports that error.
class Variant {
 public:
  virtual ~Variant() = default;

  virtual std::string_view name() const = 0;
  virtual Position start_position(std::uint64_t seed) const = 0;
  // Fills `out` in the library's order (see legal_moves in moves/generator.hpp).
  std::optional<PositionError> legal_moves(const Position& pos, MoveList& out) const;
  // Whether `m` is legal in `pos`, answered with the legal move it names (so with the
  // position's flags, whatever flags `m` carries), or nothing when it is not legal.
  Expected<std::optional<Move>, PositionError> is_legal(const Position& pos, const Move& m) const;
  // The position after `legal`, a move is_legal() accepted (or one from legal_moves() or
  // a notation reader): the units move and the clocks count on.
  Position play(const Position& pos, const Move& legal) const;
  Expected<std::optional<Outcome>, PositionError> outcome(const Position& pos) const;
  // Queen, rook, bishop, knight.
  static constexpr std::array<Role, 4> promotion_roles() { return {Role::Queen, Role::Rook, Role::Bishop, Role::Knight}; }
  // Whether a game under this variant may start from `pos`.
  virtual std::optional<PositionError> validate(const Position& pos) const = 0;
  // UCI text; castling is written with the king's target only when the variant allows it,
  // the style asks for it and the move is a legal castling. Other moves are written as
  // they are, legal or not.
  Expected<std::string, PositionError> move_to_uci(const Position& pos, const Move& m, CastlingStyle style) const;
  Expected<Move, RulesError> move_from_uci(const Position& pos, std::string_view text) const;
  // Fails with IllegalMove for a move not legal in `pos`.
  Expected<std::string, RulesError> move_to_san(const Position& pos, const Move& m) const;
  Expected<Move, RulesError> move_from_san(const Position& pos, std::string_view text) const;

 protected:
  virtual bool writes_king_two_squares() const = 0;
};

}  // namespace varo
