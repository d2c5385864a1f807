// The threats group: the worked cases, a square-by-square version of every field on
// random positions, and mirror symmetry.
#include "check.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/values.hpp"
#include "fen/fen.hpp"
#include "compare.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace varo::facts;
using namespace facts_check;

namespace {

ThreatFacts threats_of(std::string_view fen) {
  const Position pos = position(fen);
  return threat_facts(pos, scan_of(pos));
}

Square sq(std::string_view name) { return *parse_square(name); }

SquareSet squares(std::initializer_list<std::string_view> names) {
  SquareSet out;
  for (auto n : names) out = out.with(sq(n));
  return out;
}

bool slides_along(Role r, int df, int dr) {
  const bool straight = df == 0 || dr == 0;
  return r == Role::Queen || r == (straight ? Role::Rook : Role::Bishop);
}

// The group written square by square from its definitions.
ThreatFacts naive_threats(const Position& pos) {
  ThreatFacts t;
  const Placement units = placement_of(pos);
  for (Colour c : {Colour::White, Colour::Black}) {
    const Colour them = ~c;
    std::array<int, SQUARE_NB> sole_of{};  // attacked units each square is the only defender of
    for (int i = 0; i < SQUARE_NB; ++i) {
      const Square q = Square(i);
      if (pos.colour_at(q) != c || pos.role_at(q) == Role::King) continue;
      const Role role = *pos.role_at(q);
      const int v = unit_value(role);
      const SquareSet a = pos.attackers(q, them), d = pos.attackers(q, c);
      const Swap swap = forced_swap(units, q, them, v, pos.occupied());
      if (swap.captured && swap.gain > 0) {
        t.threatened[c] = t.threatened[c].with(q);
        t.threatened_value[c] += v;
        t.threat_max_gain[c] = std::max(t.threat_max_gain[c], swap.gain);
      }
      int cheap_attackers = 0, cheap_defenders = 0;
      for (Square x : a) {
        const int rank = ranking_value(*pos.role_at(x));
        if (rank < ranking_value(role)) {
          t.attacked_by_lesser[c] = t.attacked_by_lesser[c].with(q);
          t.queen_attacked_by_lesser[c] |= role == Role::Queen;
        }
        cheap_attackers += rank <= v;
      }
      for (Square x : d) cheap_defenders += ranking_value(*pos.role_at(x)) <= v;
      if (cheap_attackers > cheap_defenders) t.attacker_surplus[c] = t.attacker_surplus[c].with(q);
      if (d.empty()) t.loose[c] = t.loose[c].with(q);
      if (!a.empty() && d.count() == 1) ++sole_of[index(d.lowest())];
    }
    for (int i = 0; i < SQUARE_NB; ++i) {
      const Square d = Square(i);
      if (sole_of[i] >= 2) t.overloaded_defenders[c] = t.overloaded_defenders[c].with(d);
      if (sole_of[i] >= 1 && pos.role_at(d) != Role::King) {
        const Swap swap = forced_swap(units, d, them, unit_value(*pos.role_at(d)), pos.occupied());
        if (swap.captured && swap.gain >= 0) t.removable_defenders[c] = t.removable_defenders[c].with(d);
      }
    }
    // X-rays and batteries by walking the lines from each slider.
    int xrays = 0, batteries = 0;
    for (int i = 0; i < SQUARE_NB; ++i) {
      const Square s = Square(i);
      if (pos.colour_at(s) != c) continue;
      const Role role = *pos.role_at(s);
      if (role != Role::Bishop && role != Role::Rook && role != Role::Queen) continue;
      for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr) {
          if ((df == 0 && dr == 0) || !slides_along(role, df, dr)) continue;
          int f = index(file_of(s)) + df, r = index(rank_of(s)) + dr;
          int met = 0;  // units met so far on this ray
          bool through_enemy = false, joined = true;
          for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
            const Square x = make_square(File(f), Rank(r));
            // A battery partner further along the ray (counted from the lower square).
            if (index(x) > index(s) && joined && pos.colour_at(x) == c && slides_along(*pos.role_at(x), df, dr)) {
              ++batteries;
              bool at_king = false;
              for (int k = -7; k <= 7; ++k) {
                const int lf = index(file_of(s)) + k * df, lr = index(rank_of(s)) + k * dr;
                if (lf < 0 || lf > 7 || lr < 0 || lr > 7) continue;
                const Square l = make_square(File(lf), Rank(lr));
                at_king |= l != pos.king_of(them) &&
                           std::max(std::abs(lf - index(file_of(pos.king_of(them)))),
                                    std::abs(lr - index(rank_of(pos.king_of(them))))) == 1;
              }
              t.battery_at_king[c] |= at_king;
            }
            if (!pos.role_at(x)) continue;
            if (!(pos.colour_at(x) == c && slides_along(*pos.role_at(x), df, dr))) joined = false;
            ++met;
            if (met == 1) through_enemy = pos.colour_at(x) == them;
            if (met == 2) {
              xrays += through_enemy && pos.colour_at(x) == them;
              break;
            }
          }
        }
    }
    t.xray_through_enemy[c] = u8(xrays);
    t.battery_count[c] = u8(batteries);
  }
  return t;
}

}  // namespace

TEST(threats_worked_cases) {
  // An undefended knight attacked by a pawn: threatened by 3, loose, attacked by a lesser unit.
  const ThreatFacts knight = threats_of("4k3/8/8/4n3/3P4/8/8/4K3 w - - 0 1");
  CHECK(knight.threatened.black == squares({"e5"}));
  CHECK_EQ(knight.threatened_value.black, 3);
  CHECK_EQ(knight.threat_max_gain.black, 3);
  CHECK(knight.attacked_by_lesser.black == squares({"e5"}));
  CHECK(knight.loose.black == squares({"e5"}));
  CHECK(knight.loose.white == squares({"d4"}));
  CHECK(knight.threatened.white.empty());
  // A pawn attacked by a pawn and defended only by the queen: more cheap attackers than
  // cheap defenders, but not attacked by a lesser unit.
  const ThreatFacts pawn = threats_of("4k3/8/8/3p4/4P3/8/4Q3/4K3 w - - 0 1");
  CHECK(pawn.attacker_surplus.white.contains(sq("e4")));
  CHECK(!pawn.attacked_by_lesser.white.contains(sq("e4")));
  CHECK(!pawn.threatened.white.contains(sq("e4")));
  // A queen attacked by a knight.
  CHECK(threats_of("4k3/8/8/3n4/5Q2/8/8/4K3 w - - 0 1").queen_attacked_by_lesser.white);
  CHECK(!threats_of("4k3/8/3q4/8/5Q2/8/8/4K3 w - - 0 1").queen_attacked_by_lesser.white);
  // The king alone defends two attacked units: it is an overloaded defender, and as a
  // king never a removable one.
  const ThreatFacts king = threats_of("3r1r1k/8/8/1b6/8/3N1B2/4K3/8 w - - 0 1");
  CHECK(king.overloaded_defenders.white == squares({"e2"}));
  CHECK(king.removable_defenders.white.empty());
  // The rook alone defends the knight and stands undefended where a bishop attacks it.
  const ThreatFacts rook = threats_of("4k3/8/8/3r4/6b1/8/3N4/K2R4 w - - 0 1");
  CHECK(rook.removable_defenders.white == squares({"d1"}));
  CHECK(rook.overloaded_defenders.white.empty());
  // Batteries: rook and queen on one file; bishop and rook on a rank is none.
  CHECK_EQ(int(threats_of("4k3/8/8/8/8/8/Q7/R3K3 w - - 0 1").battery_count.white), 1);
  CHECK_EQ(int(threats_of("4k3/8/8/8/8/8/8/RB2K3 w - - 0 1").battery_count.white), 0);
  // Three rooks on a file make three pairs; a knight between two of them breaks two.
  CHECK_EQ(int(threats_of("4k3/8/8/8/R7/8/R7/R3K3 w - - 0 1").battery_count.white), 3);
  CHECK_EQ(int(threats_of("4k3/8/8/8/R7/N7/R7/R3K3 w - - 0 1").battery_count.white), 1);
  // A battery on the file beside the enemy king bears on its ring.
  CHECK(threats_of("4k3/8/8/8/8/8/3Q4/3RK3 w - - 0 1").battery_at_king.white);
  CHECK(!threats_of("4k3/8/8/8/8/8/Q7/R3K3 w - - 0 1").battery_at_king.white);
  // X-ray: the rook sees the bishop through the knight; a white unit behind does not count.
  CHECK_EQ(int(threats_of("4k3/8/8/8/R1n1b3/8/8/4K3 w - - 0 1").xray_through_enemy.white), 1);
  CHECK_EQ(int(threats_of("4k3/8/8/8/R1n1B3/8/8/4K3 w - - 0 1").xray_through_enemy.white), 0);
  // No set holds a king: the kings are attacked and undefended here.
  const ThreatFacts kings = threats_of("8/8/8/8/8/2k5/8/K7 w - - 0 1");
  CHECK(kings.loose.white.empty() && kings.loose.black.empty());
}

TEST(threats_group_matches_its_square_by_square_reading_and_its_mirror) {
  int compared = 0;
  random_walks(6000, 47, [&](const Variant&, const Position& pos) {
    const ThreatFacts t = threat_facts(pos, scan_of(pos));
    const ThreatFacts naive = naive_threats(pos);
    if (!(t == naive))
      check::fail(__FILE__, __LINE__, format_fen(pos) + ": differs in " + differing(t, naive));
    const Position flipped = mirrored(pos);
    const ThreatFacts m = threat_facts(flipped, scan_of(flipped));
    if (!(m == mirror_group(t)))
      check::fail(__FILE__, __LINE__, format_fen(pos) + ": mirror differs in " + differing(m, mirror_group(t)));
    ++compared;
  });
  CHECK_EQ(compared, 6000);
}
