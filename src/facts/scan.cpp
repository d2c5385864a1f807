/*
 * Builds the Scan for a position in one pass: for each colour it copies the unit sets, king square
 * and castling right, computes every unit's attacks against the full occupancy, stores them per
 * square, and unions them per role and per colour; role_at reads the unit sets back.
 */
#include "facts/scan.hpp"

#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"

namespace varo::facts {

Role Scan::role_at(Square s) const {
  const Colour c = colour_at(s);
  for (int r = 0; r < ROLE_NB; ++r)
    if (units[c][r].contains(s)) return Role(r);
  return Role::King;
}

Scan scan_of(const Position& pos) {
  Scan scan;
  scan.occupied = pos.occupied();
  scan.side_to_move = pos.side_to_move();
  for (Colour c : {Colour::White, Colour::Black}) {
    scan.occupancy[c] = pos.by_colour(c);
    scan.king[c] = pos.king_of(c);
    scan.has_castling_right[c] = pos.castling_rights().any(c);
    SquareSet all;
    for (int r = 0; r < ROLE_NB; ++r) {
      const SquareSet units = pos.by_piece(Role(r), c);
      scan.units[c][r] = units;
      SquareSet by_role;
      for (Square s : units) {
        const SquareSet a = attacks_of(Role(r), s, c, scan.occupied);
        // Squares with no unit on them keep the empty set from Scan's initialiser.
        scan.attacks_from[index(s)] = a;
        by_role |= a;
      }
      scan.attacks_by_role[c][r] = by_role;
      all |= by_role;
    }
    scan.attacks[c] = all;
  }
  return scan;
}

}  // namespace varo::facts
