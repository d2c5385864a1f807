// The king group: shelter files, the ring and who bears on it, escape squares and the
// back rank, for each side.
#include <bit>

#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

constexpr int STEPS[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// RAYS[d][s]: the squares from s (excluded) to the board's edge in direction d.
constexpr auto RAYS = [] {
  std::array<std::array<Bitboard, SQUARE_NB>, 8> t{};
  for (int d = 0; d < 8; ++d)
    for (int s = 0; s < SQUARE_NB; ++s)
      for (int f = (s & 7) + STEPS[d][0], r = (s >> 3) + STEPS[d][1]; f >= 0 && f < 8 && r >= 0 && r < 8;
           f += STEPS[d][0], r += STEPS[d][1])
        t[d][s] |= Bitboard(1) << (r * 8 + f);
  return t;
}();

// The squares ranked strictly ahead of rank `r` as `c` sees the board.
constexpr Bitboard ahead_of(Colour c, Rank r) {
  return c == Colour::White ? (index(r) == 7 ? 0 : ~Bitboard(0) << (8 * (index(r) + 1)))
                            : (index(r) == 0 ? 0 : ~Bitboard(0) >> (8 * (8 - index(r))));
}

// Ranks from the king forward to the nearest of `pawns` ahead of it, if any.
Option<u8> ranks_ahead(Colour c, Square king, Bitboard pawns) {
  const Bitboard ahead = pawns & ahead_of(c, rank_of(king));
  if (!ahead) return std::nullopt;
  const int nearest = c == Colour::White ? std::countr_zero(ahead) : 63 - std::countl_zero(ahead);
  const int d = (nearest >> 3) - index(rank_of(king));
  return u8(d < 0 ? -d : d);
}

constexpr Role RING_ROLES[] = {Role::Knight, Role::Bishop, Role::Rook, Role::Queen};

// What the enemy of `c` attacks with `c`'s king lifted off the board: a slider checking
// along a line also covers the square behind the king, which the king cannot step to.
SquareSet enemy_attacks_past_king(const Scan& scan, Colour c) {
  const Colour them = ~c;
  const Square king = scan.king[c];
  SquareSet out = scan.attacks[them];
  const SquareSet lifted = scan.occupied.without(king);
  for (Role r : {Role::Bishop, Role::Rook, Role::Queen})
    for (Square s : scan.of(them, r))
      if (scan.attacks_from[index(s)].contains(king)) out |= attacks_of(r, s, them, lifted);
  return out;
}

}  // namespace

KingFacts king_facts(const Scan& scan) {
  KingFacts k;
  const Square white_king = scan.king[Colour::White], black_king = scan.king[Colour::Black];
  k.distance = u8(distance(white_king, black_king));
  k.opposite_side_castling = ((index(file_of(white_king)) ^ index(file_of(black_king))) & 4) != 0;

  for (Colour c : {Colour::White, Colour::Black}) {
    const Colour them = ~c;
    const Square king = scan.king[c];
    const int file = index(file_of(king));
    const Rank home = c == Colour::White ? Rank::R1 : Rank::R8;
    k.square[c] = king;
    k.on_home_square[c] = king == make_square(File::E, home);
    k.castled_queenside[c] = file <= 2;
    k.castled_kingside[c] = file >= 5;

    const int first = file == 0 ? 0 : file == 7 ? 5 : file - 1;
    const Bitboard own_pawns = scan.of(c, Role::Pawn).bits, enemy_pawns = scan.of(them, Role::Pawn).bits;
    for (int i = 0; i < 3; ++i) {
      const File f = File(first + i);
      const Bitboard on_file = bb::file(f);
      k.shield_files[c][i] = f;
      k.shield[c][i] = ranks_ahead(c, king, own_pawns & on_file);
      k.storm[c][i] = ranks_ahead(c, king, enemy_pawns & on_file);
      k.shield_file_open[c][i] = !((own_pawns | enemy_pawns) & on_file);
      k.shield_file_semi_open_for_enemy[c][i] = (own_pawns & on_file) && !(enemy_pawns & on_file);
    }

    const SquareSet ring(king_attacks(king));
    k.ring[c] = ring;
    int attackers = 0, attack_weight = 0, defenders = 0, defence_weight = 0, tropism_sum = 0, tropism_count = 0;
    for (Role r : RING_ROLES) {
      const int weight = RING_WEIGHT[index(r)];
      for (Square s : scan.of(them, r)) {
        tropism_sum += distance(s, king);
        ++tropism_count;
        if (!(scan.attacks_from[index(s)] & ring).empty()) {
          ++attackers;
          attack_weight += weight;
        }
      }
      for (Square s : scan.of(c, r))
        if (!(scan.attacks_from[index(s)] & ring).empty()) {
          ++defenders;
          defence_weight += weight;
        }
    }
    k.ring_attackers[c] = saturate8(attackers);
    k.ring_attack_weight[c] = saturate8(attack_weight);
    k.ring_defenders[c] = saturate8(defenders);
    k.ring_defence_weight[c] = saturate8(defence_weight);
    k.tropism[c] = tropism_count == 0 ? 0.0f : f32(tropism_sum) / f32(tropism_count);

    SquareSet defended;
    for (Role r : {Role::Pawn, Role::Knight, Role::Bishop, Role::Rook, Role::Queen}) defended |= scan.attacked_by(c, r);
    const SquareSet hostile = enemy_attacks_past_king(scan, c);
    k.ring_defended[c] = u8((ring & defended).count());
    k.ring_holes[c] = u8((ring & (hostile - defended)).count());
    k.escape_squares[c] = u8((ring - scan.occupancy[c] - hostile).count());

    if (relative_rank(c, king) == 0) {
      // Rank 2 on the king's file and the files beside it.
      const SquareSet front = ring & SquareSet(bb::rank(bb::relative_rank(c, Rank::R2)));
      k.back_rank_risk[c] = front.is_subset(scan.occupancy[c]);
      k.luft[c] = !(front - scan.occupied - scan.attacks[them]).empty();
    }

    k.castled_side[c] = std::nullopt;
    if (!scan.has_castling_right[c]) {
      if (file >= 6) k.castled_side[c] = CastledSide::Short;
      else if (file <= 2) k.castled_side[c] = CastledSide::Long;
    }
    int open = 0;
    for (int d = 0; d < 8; ++d) open += RAYS[d][index(king)] && !(RAYS[d][index(king)] & scan.occupied.bits);
    k.open_rays[c] = u8(open);
    k.virtual_mobility[c] =
        u8(std::popcount(bishop_attacks(king, scan.occupied.bits) | rook_attacks(king, scan.occupied.bits)));
  }
  return k;
}

}  // namespace varo::facts
