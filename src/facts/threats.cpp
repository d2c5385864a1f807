// The threats group: what each side stands to lose on its own units (exchanges, cheaper
// attackers, lone and overworked defenders) and the slider geometry behind it (x-rays
// through an enemy unit, batteries).
#include <algorithm>

#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

// Whether a unit of `role` moves along the line through `a` and `b`.
bool moves_along(Role role, Square a, Square b) {
  const bool straight = file_of(a) == file_of(b) || rank_of(a) == rank_of(b);
  return role == Role::Queen || role == (straight ? Role::Rook : Role::Bishop);
}

// The lowest ranking value among `units`.
int cheapest(const Scan& scan, SquareSet units) {
  int best = RANKING_VALUE[index(Role::King)] + 1;
  for (Square s : units) best = std::min(best, ranking_value(scan.role_at(s)));
  return best;
}

int count_up_to(const Scan& scan, SquareSet units, int value) {
  int n = 0;
  for (Square s : units) n += ranking_value(scan.role_at(s)) <= value;
  return n;
}

}  // namespace

ThreatFacts threat_facts(const Position&, const Scan& scan) {
  ThreatFacts t;
  const SquareSet occ = scan.occupied;
  for (Colour c : {Colour::White, Colour::Black}) {
    const Colour them = ~c;
    SquareSet sole;
    for (int r = 0; r < ROLE_NB - 1; ++r) {
      const Role role = Role(r);
      const int value = unit_value(role);
      for (Square q : scan.units[c][r]) {
        const SquareSet by_enemy = attackers(q, them, scan.units[them], occ);
        const SquareSet by_own = attackers(q, c, scan.units[c], occ);
        if (by_own.empty()) t.loose[c] = t.loose[c].with(q);
        if (by_enemy.empty()) continue;
        const Swap swap = forced_swap(scan.units, q, them, value, occ);
        if (swap.captured && swap.gain > 0) {
          t.threatened[c] = t.threatened[c].with(q);
          t.threatened_value[c] += value;
          t.threat_max_gain[c] = std::max(t.threat_max_gain[c], swap.gain);
        }
        if (cheapest(scan, by_enemy) < ranking_value(role)) {
          t.attacked_by_lesser[c] = t.attacked_by_lesser[c].with(q);
          if (role == Role::Queen) t.queen_attacked_by_lesser[c] = true;
        }
        if (count_up_to(scan, by_enemy, value) > count_up_to(scan, by_own, value))
          t.attacker_surplus[c] = t.attacker_surplus[c].with(q);
        if (by_own.count() == 1) {
          const Square d = by_own.lowest();
          if (sole.contains(d)) t.overloaded_defenders[c] = t.overloaded_defenders[c].with(d);
          sole = sole.with(d);
        }
      }
    }
    for (Square d : sole - scan.of(c, Role::King)) {
      const Swap swap = forced_swap(scan.units, d, them, unit_value(scan.role_at(d)), occ);
      if (swap.captured && swap.gain >= 0) t.removable_defenders[c] = t.removable_defenders[c].with(d);
    }

    // X-rays: the slider's reach with one attacked enemy unit lifted, kept to the line
    // through both; the first unit found there is an enemy unit too.
    int xrays = 0;
    for (Role role : {Role::Bishop, Role::Rook, Role::Queen})
      for (Square s : scan.of(c, role)) {
        const SquareSet direct = scan.attacks_from[index(s)];
        for (Square e : direct & scan.occupancy[them]) {
          const SquareSet beyond =
              (attacks_of(role, s, c, occ.without(e)) - direct) & SquareSet(line(s, e));
          xrays += !(beyond & scan.occupancy[them]).empty();
        }
      }
    t.xray_through_enemy[c] = saturate8(xrays);

    // Batteries: pairs of sliders on one line, both moving along it, with only such
    // sliders of the side between them.
    const SquareSet sliders = scan.of(c, Role::Bishop) | scan.of(c, Role::Rook) | scan.of(c, Role::Queen);
    const SquareSet enemy_ring(king_attacks(scan.king[them]));
    int batteries = 0;
    for (Square a : sliders)
      for (Square b : sliders) {
        if (index(b) <= index(a) || !line(a, b)) continue;
        const Role ra = scan.role_at(a), rb = scan.role_at(b);
        if (!moves_along(ra, a, b) || !moves_along(rb, a, b)) continue;
        bool joined = true;
        for (Square m : SquareSet(between(a, b)) & occ)
          joined = joined && sliders.contains(m) && moves_along(scan.role_at(m), a, b);
        if (!joined) continue;
        ++batteries;
        if (!(SquareSet(line(a, b)) & enemy_ring).empty()) t.battery_at_king[c] = true;
      }
    t.battery_count[c] = saturate8(batteries);
  }
  return t;
}

}  // namespace varo::facts
