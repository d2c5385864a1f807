/*
 * Works out static exchanges: which units attack a square, how a capture sequence on it ends, and
 * whether a landing square is safe. forced_swap does the core work. It collects every attacker of
 * both sides once. It then removes each side's cheapest attacker from the occupancy in turn,
 * re-reading only the slider line that removal can open, and folds the recorded gains back into
 * one score. signed_see and see_capture give it a placement and an occupancy fitted to the
 * exchange in question. safe_destination plays the move and then judges the landing square with
 * safe_square.
 */
#include "facts/exchange.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "bitboard/attacks.hpp"
#include "facts/values.hpp"
#include "variant/rules.hpp"

namespace varo::facts {

Placement placement_of(const Position& pos) {
  Placement p;
  for (Colour c : {Colour::White, Colour::Black})
    for (int r = 0; r < ROLE_NB; ++r) p[c][r] = pos.by_piece(Role(r), c);
  return p;
}

// The pawn lookup is reversed: a pawn of `colour` attacks `s` from the squares a pawn of the other
// colour on `s` would attack. Queens are found through both slider lookups.
SquareSet attackers(Square s, Colour colour, const std::array<SquareSet, ROLE_NB>& units, SquareSet occ) {
  const Bitboard queens = units[index(Role::Queen)].bits;
  const Bitboard found = (pawn_attacks(~colour, s) & units[index(Role::Pawn)].bits) |
                         (knight_attacks(s) & units[index(Role::Knight)].bits) |
                         (king_attacks(s) & units[index(Role::King)].bits) |
                         (bishop_attacks(s, occ.bits) & (units[index(Role::Bishop)].bits | queens)) |
                         (rook_attacks(s, occ.bits) & (units[index(Role::Rook)].bits | queens));
  return SquareSet(found);
}

namespace {

// The member of `set` nearest `side`'s own back rank, lowest file first.
Square nearest_own_back_rank(SquareSet set, Colour side) {
  if (side == Colour::White) return set.lowest();
  // Byte-swapping reverses the rank order, so the lowest set bit lies on the highest rank, lowest
  // file first; XOR 56 maps that square back to its true rank.
  return Square(std::countr_zero(__builtin_bswap64(set.bits)) ^ 56);
}

constexpr int PROMOTION_GAIN = 8;

}  // namespace

Swap forced_swap(const Placement& placement, Square s, Colour side, int victim_value, SquareSet occ) {
  const auto& white = placement.white;
  const auto& black = placement.black;
  const auto both = [&](Role r) { return white[index(r)].bits | black[index(r)].bits; };
  const Bitboard diagonal = both(Role::Bishop) | both(Role::Queen);
  const Bitboard straight = both(Role::Rook) | both(Role::Queen);
  Bitboard occupied = occ.bits;
  // Every unit of either side attacking `s` through `occupied`. A capturer leaving the
  // board can only open the line it stood on, so each removal recomputes the sliders of
  // that line's kind and nothing else.
  Bitboard present = ((pawn_attacks(Colour::Black, s) & white[index(Role::Pawn)].bits) |
                      (pawn_attacks(Colour::White, s) & black[index(Role::Pawn)].bits) |
                      (knight_attacks(s) & both(Role::Knight)) | (king_attacks(s) & both(Role::King)) |
                      (bishop_attacks(s, occupied) & diagonal) | (rook_attacks(s, occupied) & straight)) &
                     occupied;
  const auto side_units = [](const std::array<SquareSet, ROLE_NB>& u) {
    return u[0].bits | u[1].bits | u[2].bits | u[3].bits | u[4].bits | u[5].bits;
  };
  const ByColour<Bitboard> units = {side_units(white), side_units(black)};
  // With no attacker for `side` the first capture cannot happen, so `captured` stays false.
  if (!(present & units[side])) return {};

  // gains[i]: what the i-th capture takes, before the replies are weighed.
  std::array<int, SQUARE_NB> gains;
  int depth = 0;
  int value = victim_value;
  for (Colour c = side;; c = ~c) {
    const Bitboard mine = present & units[c];
    if (!mine) break;
    int r = 0;
    Bitboard of_role;
    while (!(of_role = mine & placement[c][r].bits)) ++r;
    const Role role = Role(r);
    // XOR clears the square, which is set because `present` was masked by `occupied`.
    occupied ^= bb::of(nearest_own_back_rank(SquareSet(of_role), c));
    // Only the kind of line the capturer stood on can open: pawns, bishops, queens and kings may
    // uncover a diagonal slider, and rooks, queens and kings a straight one.
    if (role != Role::Knight && role != Role::Rook) present |= bishop_attacks(s, occupied) & diagonal;
    if (role != Role::Knight && role != Role::Pawn && role != Role::Bishop)
      present |= rook_attacks(s, occupied) & straight;
    // Drops the capturer just removed, along with any uncovered unit that is not in `occupied`.
    present &= occupied;
    // The king takes last, and only a unit the other side can no longer retake.
    if (role == Role::King && (present & units[~c])) break;
    // Each capture takes the unit now on `s`, and the capturer becomes the next capture's victim.
    int gain = value;
    value = unit_value(role);
    // A pawn capturing where relative_rank reads 7 is credited PROMOTION_GAIN and stands as a
    // queen for the next capture.
    if (role == Role::Pawn && relative_rank(c, s) == 7) {
      gain += PROMOTION_GAIN;
      value = unit_value(Role::Queen);
    }
    gains[depth++] = gain;
  }
  // Reached when a king was the first capturer and was refused.
  if (depth == 0) return {};
  // Every capture after the first is made only when it gains: fold from the last one back.
  int g = 0;
  while (depth-- > 0) g = gains[depth] - std::max(g, 0);
  return {true, g};
}

Swap signed_see(const Position& pos, Square s) {
  const std::optional<Role> role = pos.role_at(s);
  if (!role || *role == Role::King) return {};
  const Colour owner = *pos.colour_at(s);
  // The owner's enemy captures first, so the gain is that enemy's.
  return forced_swap(placement_of(pos), s, ~owner, unit_value(*role), pos.occupied());
}

namespace {

Square victim_square(const Move& m) {
  // An en-passant victim stands on the destination file but on the origin rank.
  return m.is_en_passant() ? make_square(file_of(m.destination), rank_of(m.origin)) : m.destination;
}

}  // namespace

int see_capture(const Position& pos, const Move& m) {
  if (m.is_castling()) return 0;
  const Role mover = *pos.role_at(m.origin);
  const Square victim = victim_square(m);
  const std::optional<Role> taken = pos.role_at(victim);
  const int gained = taken ? unit_value(*taken) : 0;
  const std::optional<Role> promoted = m.promotion();
  // A promotion is credited with the promoted unit's value less 1.
  const int bonus = promoted ? unit_value(*promoted) - 1 : 0;
  // This is the board after the move: the origin empties, the victim vanishes even on its own
  // en-passant square, and the destination fills.
  const SquareSet occ = (pos.occupied().without(m.origin).without(victim)).with(m.destination);
  // placement_of still lists the mover on its origin, but that square is out of `occ`, so it takes
  // no part in the reply.
  const Swap reply = forced_swap(placement_of(pos), m.destination, ~pos.side_to_move(),
                                 unit_value(promoted ? *promoted : mover), occ);
  // A reply is subtracted only when positive, because forced_swap forces a first capture that the
  // opponent could decline.
  return gained + bonus - (reply.captured && reply.gain > 0 ? reply.gain : 0);
}

bool safe_square(const Placement& after, SquareSet occ, Square s, Role role, Colour mover) {
  const SquareSet enemy = attackers(s, ~mover, after[~mover], occ);
  if (enemy.empty()) return true;
  // Any enemy pawn attacker, or any enemy attacker ranked below `role`, makes the square unsafe;
  // otherwise it must be defended.
  for (int r = 0; r < ROLE_NB; ++r)
    if (!(enemy & after[~mover][r]).empty() && (r == index(Role::Pawn) || RANKING_VALUE[r] < ranking_value(role)))
      return false;
  return !attackers(s, mover, after[mover], occ).empty();
}

bool safe_square(const Position& after, Square s, Role role, Colour mover) {
  return safe_square(placement_of(after), after.occupied(), s, role, mover);
}

bool safe_destination(const Variant& variant, const Position& pos, const Move& legal) {
  const Colour mover = pos.side_to_move();
  const Position after = variant.play(pos, legal);
  Square lands = legal.destination;
  if (legal.is_castling())
    lands = castled_king(mover, castling_wing(legal.origin, legal.destination));
  // The role is read after the move, so a promoted unit is judged as what it became.
  return safe_square(after, lands, *after.role_at(lands), mover);
}

}  // namespace varo::facts
