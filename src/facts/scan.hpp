// The attack picture of one position, built once and read by every facts group.
#pragma once

#include <array>

#include "position/position.hpp"
#include "types/types.hpp"

namespace varo::facts {

struct Scan {
  // What the unit on each square attacks (empty for an empty square); sliders stop at the
  // first unit of either colour, which they attack.
  std::array<SquareSet, SQUARE_NB> attacks_from{};
  // Per colour: units by role (pawn .. king), squares attacked by its units of each role,
  // and every square the colour attacks (king included).
  ByColour<std::array<SquareSet, ROLE_NB>> units{};
  ByColour<std::array<SquareSet, ROLE_NB>> attacks_by_role{};
  ByColour<SquareSet> attacks{};
  ByColour<SquareSet> occupancy{};
  SquareSet occupied{};
  ByColour<Square> king{};
  ByColour<bool> has_castling_right{};
  Colour side_to_move = Colour::White;

  SquareSet of(Colour c, Role r) const { return units[c][index(r)]; }
  SquareSet attacked_by(Colour c, Role r) const { return attacks_by_role[c][index(r)]; }
  // The role on an occupied square. Precondition: `s` is occupied.
  Role role_at(Square s) const;
  // The colour on an occupied square. Precondition: `s` is occupied.
  Colour colour_at(Square s) const { return occupancy.white.contains(s) ? Colour::White : Colour::Black; }
};

Scan scan_of(const Position& pos);

}  // namespace varo::facts
