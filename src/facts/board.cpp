// The groups read straight off the board: the attack pass, mobility, material, the rule
// state, where the units stand, and the maps gathered from other groups.
#include <algorithm>

#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

constexpr Colour COLOURS[] = {Colour::White, Colour::Black};

// Knights, bishops, rooks and queens; the sliders among them.
constexpr Role PIECE_ROLES[] = {Role::Knight, Role::Bishop, Role::Rook, Role::Queen};
constexpr Role SLIDER_ROLES[] = {Role::Bishop, Role::Rook, Role::Queen};

// The per-role fields of the groups, pawn first.
template <class G, class T>
using Fields = T G::*const[];
constexpr Fields<PlacementFacts, ByColour<SquareSet>> PLACED = {
    &PlacementFacts::pawns, &PlacementFacts::knights, &PlacementFacts::bishops,
    &PlacementFacts::rooks, &PlacementFacts::queens,  &PlacementFacts::kings};
constexpr Fields<AttackFacts, ByColour<SquareSet>> ATTACKED_BY = {
    &AttackFacts::by_pawns, &AttackFacts::by_knights, &AttackFacts::by_bishops,
    &AttackFacts::by_rooks, &AttackFacts::by_queens,  &AttackFacts::by_kings};
constexpr Fields<MobilityFacts, ByColour<u16>> MOBILITY = {&MobilityFacts::pawns, &MobilityFacts::knights,
                                                           &MobilityFacts::bishops, &MobilityFacts::rooks,
                                                           &MobilityFacts::queens};
constexpr Fields<MobilityFacts, ByColour<u16>> SAFE_MOBILITY = {
    &MobilityFacts::safe_pawns, &MobilityFacts::safe_knights, &MobilityFacts::safe_bishops,
    &MobilityFacts::safe_rooks, &MobilityFacts::safe_queens};
constexpr Fields<MaterialFacts, ByColour<u8>> COUNTED = {&MaterialFacts::pawns, &MaterialFacts::knights,
                                                         &MaterialFacts::bishops, &MaterialFacts::rooks,
                                                         &MaterialFacts::queens};

constexpr SquareSet rank_set(int r) { return SquareSet(std::uint64_t(0xFF) << (8 * r)); }
constexpr SquareSet RANKS_1_TO_4 = rank_set(0) | rank_set(1) | rank_set(2) | rank_set(3);
constexpr SquareSet RANKS_5_TO_8 = ~RANKS_1_TO_4;
constexpr SquareSet CENTRE = SquareSet::of(Square::D4) | SquareSet::of(Square::E4) | SquareSet::of(Square::D5) |
                             SquareSet::of(Square::E5);
// Files c to f of ranks 3 to 6.
constexpr SquareSet EXTENDED_CENTRE = SquareSet(0x00003C3C3C3C0000ULL);
constexpr SquareSet DARK_SQUARES = SquareSet(0xAA55AA55AA55AA55ULL);

int value_sum(const Scan& scan, Colour c, SquareSet set) {
  int sum = 0;
  for (int r = 0; r < ROLE_NB; ++r) sum += UNIT_VALUE[r] * (set & scan.units[c][r]).count();
  return sum;
}

// The squares `e`'s units of ranking value strictly below `role`'s attack: where a unit of
// that role has a cheaper attacker.
SquareSet attacked_by_cheaper(const Scan& scan, Colour e, int role) {
  SquareSet out;
  for (int r = 0; r < ROLE_NB; ++r)
    if (RANKING_VALUE[r] < RANKING_VALUE[role]) out |= scan.attacks_by_role[e][r];
  return out;
}

// `c`'s units standing alone between its king and an enemy slider that bears on the king's
// line: the enemy sliders are found through the enemy's own units only, so each one seen is
// the first enemy unit on its ray and everything between it and the king is the side's.
SquareSet absolute_pins(const Scan& scan, Colour c) {
  const Colour e = ~c;
  const Square k = scan.king[c];
  const SquareSet theirs = scan.occupancy[e];
  const SquareSet queens = scan.of(e, Role::Queen);
  const SquareSet snipers =
      (SquareSet(rook_attacks(k, theirs.bits)) & (scan.of(e, Role::Rook) | queens)) |
      (SquareSet(bishop_attacks(k, theirs.bits)) & (scan.of(e, Role::Bishop) | queens));
  SquareSet pinned;
  for (Square s : snipers) {
    const SquareSet between_them = SquareSet(between(k, s)) & scan.occupied;
    if (between_them.count() == 1) pinned |= between_them;
  }
  return pinned;
}

// (slider, front, back) triples of `c`'s sliders: the front an enemy unit the slider
// attacks, the back the enemy unit it would attack next on the same line, the front worth
// at least as much as the back.
int skewer_candidates(const Scan& scan, Colour c) {
  const SquareSet theirs = scan.occupancy[~c];
  int count = 0;
  for (Role role : SLIDER_ROLES) {
    for (Square s : scan.of(c, role)) {
      const SquareSet seen = scan.attacks_from[index(s)];
      for (Square front : seen & theirs) {
        const SquareSet gained = attacks_of(role, s, c, scan.occupied.without(front)) - seen;
        const SquareSet behind = gained & SquareSet(line(s, front)) & theirs;
        if (behind.empty()) continue;
        if (ranking_value(scan.role_at(front)) >= ranking_value(scan.role_at(behind.lowest()))) ++count;
      }
    }
  }
  return count;
}

}  // namespace

AttackFacts attack_facts(const Scan& scan) {
  AttackFacts a;
  for (Colour c : COLOURS) {
    const Colour e = ~c;
    a.controlled[c] = scan.attacks[c];
    for (int r = 0; r < ROLE_NB; ++r) (a.*ATTACKED_BY[r])[c] = scan.attacks_by_role[c][r];
    a.defended[c] = scan.occupancy[c] & scan.attacks[c];

    // The side's units but its king that the enemy attacks; the hanging ones stand where
    // the side has no attack of its own.
    a.attacked[c] = scan.occupancy[c].without(scan.king[c]) & scan.attacks[e];
    a.hanging[c] = a.attacked[c] - scan.attacks[c];
    a.en_prise[c] = a.hanging[c];
    for (int r = 0; r < index(Role::King); ++r)
      a.en_prise[c] |= scan.units[c][r] & attacked_by_cheaper(scan, e, r);
    a.attacked_value[c] = value_sum(scan, c, a.attacked[c]);
    a.hanging_value[c] = value_sum(scan, c, a.hanging[c]);
    a.en_prise_value[c] = value_sum(scan, c, a.en_prise[c]);
    for (int r = index(Role::Queen); r >= 0; --r)
      if (!(a.en_prise[c] & scan.units[c][r]).empty()) {
        a.en_prise_max_value[c] = UNIT_VALUE[r];
        break;
      }
    a.pinned[c] = absolute_pins(scan, c);
    a.pinned_value[c] = value_sum(scan, c, a.pinned[c]);
    a.skewer_candidates[c] = saturate8(skewer_candidates(scan, c));
  }
  return a;
}

MobilityFacts mobility_facts(const Scan& scan) {
  MobilityFacts m;
  for (Colour c : COLOURS) {
    const Colour e = ~c;
    const SquareSet free = ~scan.occupancy[c];
    const SquareSet unsafe = scan.attacked_by(e, Role::Pawn);
    int total = 0;
    for (int r = 0; r < index(Role::King); ++r) {
      const SquareSet reach = scan.attacks_by_role[c][r] & free;
      (m.*MOBILITY[r])[c] = u16(reach.count());
      (m.*SAFE_MOBILITY[r])[c] = u16((reach - unsafe).count());
      total += reach.count();
    }
    m.total[c] = saturate16(total);
    m.space[c] = u16((scan.attacks[c] & (c == Colour::White ? RANKS_5_TO_8 : RANKS_1_TO_4)).count());
    m.centre_control[c] = saturate8((scan.attacks[c] & CENTRE).count());
    m.extended_centre_control[c] = saturate8((scan.attacks[c] & EXTENDED_CENTRE).count());
    int immobile = 0;
    for (Role role : PIECE_ROLES)
      for (Square s : scan.of(c, role))
        if ((scan.attacks_from[index(s)] & free).empty()) ++immobile;
    m.immobile_pieces[c] = saturate8(immobile);
  }
  return m;
}

MaterialFacts material_facts(const Scan& scan) {
  MaterialFacts m;
  int phase = 0;
  for (Colour c : COLOURS) {
    const auto count = [&](Role r) { return scan.of(c, r).count(); };
    for (int r = 0; r < index(Role::King); ++r) (m.*COUNTED[r])[c] = saturate8(scan.units[c][r].count());
    int non_pawn = 0;
    for (Role r : PIECE_ROLES) {
      non_pawn += unit_value(r) * count(r);
      phase += PHASE_POINTS[index(r)] * count(r);
    }
    m.non_pawn_value[c] = non_pawn;
    m.value[c] = non_pawn + count(Role::Pawn);

    const SquareSet bishops = scan.of(c, Role::Bishop);
    const bool heavy_or_pawn = count(Role::Pawn) + count(Role::Rook) + count(Role::Queen) > 0;
    const bool one_minor = count(Role::Knight) + bishops.count() <= 1;
    const bool bishops_one_colour = (bishops & DARK_SQUARES).empty() || (bishops - DARK_SQUARES).empty();
    m.insufficient_material[c] = !heavy_or_pawn && (one_minor || (count(Role::Knight) == 0 && bishops_one_colour));
  }
  m.phase_points = saturate8(phase);
  m.both_queens = m.queens.white > 0 && m.queens.black > 0;
  m.pawns_only = m.non_pawn_value.white == 0 && m.non_pawn_value.black == 0;
  return m;
}

StateFacts state_facts(const Position& pos, const Scan&) {
  StateFacts s;
  s.in_check = pos.in_check();
  s.double_check = pos.checkers().count() >= 2;
  for (Colour c : COLOURS) {
    s.can_castle_short[c] = pos.castling_rights().has(c, Wing::Short);
    s.can_castle_long[c] = pos.castling_rights().has(c, Wing::Long);
  }
  s.en_passant = pos.ep_file();
  return s;
}

PlacementFacts placement_facts(const Scan& scan) {
  PlacementFacts p;
  for (Colour c : COLOURS) {
    p.units[c] = scan.occupancy[c];
    for (int r = 0; r < ROLE_NB; ++r) (p.*PLACED[r])[c] = scan.units[c][r];
  }
  return p;
}

MapFacts map_facts(const AttackFacts& attacks, const ThreatFacts& threats) {
  return {attacks.controlled, attacks.by_pawns, attacks.hanging, attacks.pinned, threats.threatened};
}

}  // namespace varo::facts
