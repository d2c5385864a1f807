// Static exchange evaluation: the attack lookups it rests on, the forced exchange on one
// square, the exchange a move starts, and the safe-destination rule.
#pragma once

#include <array>
#include <utility>

#include "bitboard/attacks.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"
#include "types/types.hpp"

namespace varo {
class Variant;
}

namespace varo::facts {

// The units of each side by role, pawn first.
using Placement = ByColour<std::array<SquareSet, ROLE_NB>>;
Placement placement_of(const Position& pos);

// What a unit of `role` and `colour` on `s` attacks through `occ`. Inline: the tactics
// pass asks it several times per move.
inline SquareSet attacks_of(Role role, Square s, Colour colour, SquareSet occ) {
  switch (role) {
    case Role::Pawn: return SquareSet(pawn_attacks(colour, s));
    case Role::Knight: return SquareSet(knight_attacks(s));
    case Role::Bishop: return SquareSet(bishop_attacks(s, occ.bits));
    case Role::Rook: return SquareSet(rook_attacks(s, occ.bits));
    case Role::Queen: return SquareSet(bishop_attacks(s, occ.bits) | rook_attacks(s, occ.bits));
    case Role::King: return SquareSet(king_attacks(s));
  }
  return {};
}
// The units of `colour` (from `units`) attacking `s` through `occ`, pins ignored.
SquareSet attackers(Square s, Colour colour, const std::array<SquareSet, ROLE_NB>& units, SquareSet occ);

struct Swap {
  bool captured = false;  // the first capture happened
  int gain = 0;           // for the side that captured first
  bool operator==(const Swap&) const = default;
};

// The exchange on `s` in which `side` captures first a unit worth `victim_value`, both
// sides using the units of `placement` still in `occ`. The first capture is forced; every
// later one is made only if it gains. Least valuable attacker first; within a role the one
// nearest the capturing side's own back rank, then the lowest file, so the answer is the
// same for a position and its mirror.
Swap forced_swap(const Placement& placement, Square s, Colour side, int victim_value, SquareSet occ);
// The exchange on the unit standing on `s`, its enemy capturing first; nothing for an
// empty square or a king.
Swap signed_see(const Position& pos, Square s);
// What move `m` of `pos` wins (positive) or loses, captures and recaptures counted.
int see_capture(const Position& pos, const Move& m);
// Whether `legal`'s destination is safe for the unit that lands there: no cheaper enemy
// attacker, no enemy pawn attacking it, and defended unless nothing attacks it.
bool safe_destination(const Variant& variant, const Position& pos, const Move& legal);
// The same rule read on the position after the move, `after`, for unit `role` of `mover`
// standing on `s`.
bool safe_square(const Position& after, Square s, Role role, Colour mover);
// The same rule on a placement and occupancy standing for the position after the move.
bool safe_square(const Placement& after, SquareSet occ, Square s, Role role, Colour mover);

}  // namespace varo::facts
