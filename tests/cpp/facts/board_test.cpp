// The board-reading groups: attacks, mobility, material, state, placement and maps. Edge
// cases as tables, the groups against naive versions that walk the board square by square,
// and the invariants that tie them to each other and to the move generator.
#include <cstdlib>
#include <string>

#include "check.hpp"
#include "fen/fen.hpp"
#include "fields.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace facts_check;

namespace {

// Builds a set by adding each listed square in turn with `with`; an empty list gives an empty set.
SquareSet squares(std::initializer_list<Square> list) {
  SquareSet s;
  for (Square q : list) s = s.with(q);
  return s;
}

// White first, then Black; every per-colour loop below fills `ByColour` fields in this order.
constexpr Colour COLOURS[] = {Colour::White, Colour::Black};

// ---- Naive versions: a mailbox walked one square at a time ----

int sign(int v) { return (v > 0) - (v < 0); }
// Zero-based integers so the walks can step by differences; `rank_index` is 0 on the first rank,
// which is why the space count adds 1.
int file_index(Square s) { return index(file_of(s)); }
int rank_index(Square s) { return index(rank_of(s)); }

// Whether the squares strictly between two squares on one line are all empty.
bool clear_between(const Position& pos, Square from, Square to) {
  // Each step is -1, 0 or +1, so callers must pass two squares on one file, rank or diagonal. From
  // a1 to d4 the steps are (1, 1) and the walk checks b2 and c3.
  const int df = sign(file_index(to) - file_index(from)), dr = sign(rank_index(to) - rank_index(from));
  int f = file_index(from) + df, r = rank_index(from) + dr;
  // The walk stops before `to`, so whatever stands on `to` does not block; adjacent squares skip
  // the loop and count as clear.
  for (; make_square(File(f), Rank(r)) != to; f += df, r += dr)
    if (pos.role_at(make_square(File(f), Rank(r)))) return false;
  return true;
}

// Whether the unit standing on `from` attacks `to`, read from the rules of each role.
bool naive_attacks(const Position& pos, Square from, Square to) {
  // Without this, a king or queen would attack its own square: af = ar = 0 passes the king test
  // and makes `diagonal` true with an empty walk.
  if (from == to) return false;
  // Precondition: `from` holds a unit; both lookups are dereferenced unchecked.
  const Role role = *pos.role_at(from);
  const Colour colour = *pos.colour_at(from);
  // Signed differences give the pawn its direction; absolute ones give the knight, king and line
  // shapes.
  const int df = file_index(to) - file_index(from), dr = rank_index(to) - rank_index(from);
  const int af = std::abs(df), ar = std::abs(dr);
  const bool diagonal = af == ar, straight = df == 0 || dr == 0;
  switch (role) {
    // Only the two forward diagonals: a white pawn on e4 attacks d5 and f5, and a push square is
    // never an attack.
    case Role::Pawn: return af == 1 && dr == (colour == Colour::White ? 1 : -1);
    case Role::Knight: return (af == 1 && ar == 2) || (af == 2 && ar == 1);
    case Role::King: return af <= 1 && ar <= 1;
    case Role::Bishop: return diagonal && clear_between(pos, from, to);
    case Role::Rook: return straight && clear_between(pos, from, to);
    case Role::Queen: return (diagonal || straight) && clear_between(pos, from, to);
  }
  // Reached only for a role outside the six handled above.
  return false;
}

// Walks the 64 squares in ascending index order; an empty square's colour never equals `c`.
std::vector<Square> units_of(const Position& pos, Colour c) {
  std::vector<Square> out;
  for (int s = 0; s < SQUARE_NB; ++s)
    if (pos.colour_at(Square(s)) == c) out.push_back(Square(s));
  return out;
}

// `c`'s units attacking `to`, in ascending square order.
std::vector<Square> naive_attackers(const Position& pos, Square to, Colour c) {
  std::vector<Square> out;
  for (Square s : units_of(pos, c))
    if (naive_attacks(pos, s, to)) out.push_back(s);
  return out;
}

// Union of every square attacked by `c`'s units, or only by units of role `only`. Squares holding
// `c`'s own units are included, so this set also serves as the defended-square map.
SquareSet naive_attack_set(const Position& pos, Colour c, std::optional<Role> only = std::nullopt) {
  SquareSet out;
  for (Square from : units_of(pos, c))
    if (!only || pos.role_at(from) == only)
      for (int to = 0; to < SQUARE_NB; ++to)
        if (naive_attacks(pos, from, Square(to))) out = out.with(Square(to));
  return out;
}

// Precondition: `s` holds a unit.
int value_at(const Position& pos, Square s) { return unit_value(*pos.role_at(s)); }

// The attack pass, step by step as its definition reads.
AttackFacts naive_attack_facts(const Position& pos) {
  AttackFacts a;
  for (Colour c : COLOURS) {
    const Colour e = ~c;
    a.controlled[c] = naive_attack_set(pos, c);
    a.by_pawns[c] = naive_attack_set(pos, c, Role::Pawn);
    a.by_knights[c] = naive_attack_set(pos, c, Role::Knight);
    a.by_bishops[c] = naive_attack_set(pos, c, Role::Bishop);
    a.by_rooks[c] = naive_attack_set(pos, c, Role::Rook);
    a.by_queens[c] = naive_attack_set(pos, c, Role::Queen);
    a.by_kings[c] = naive_attack_set(pos, c, Role::King);
    // The king is skipped for attacked, hanging and en prise but still counts toward `defended`.
    const Square king = pos.king_of(c);
    for (Square u : units_of(pos, c)) {
      // Any own unit standing on an own-controlled square is defended, the king included.
      if (a.controlled[c].contains(u)) a.defended[c] = a.defended[c].with(u);
      if (u == king) continue;
      const std::vector<Square> by = naive_attackers(pos, u, e);
      if (by.empty()) continue;
      a.attacked[c] = a.attacked[c].with(u);
      a.attacked_value[c] += value_at(pos, u);
      // Compares on `ranking_value`, not on `unit_value`. Per the edge-case table, a pawn or
      // bishop attacker is cheaper than a rook, but a king attacker does not make a defended queen
      // en prise.
      bool cheaper = false;
      for (Square s : by)
        if (ranking_value(*pos.role_at(s)) < ranking_value(*pos.role_at(u))) {
          cheaper = true;
          break;
        }
      // Hanging means attacked and not defended at all, whatever the attackers are.
      if (!a.controlled[c].contains(u)) {
        a.hanging[c] = a.hanging[c].with(u);
        a.hanging_value[c] += value_at(pos, u);
      }
      // En prise is hanging or attacked by something cheaper, which makes hanging a subset of en
      // prise and en prise a subset of attacked.
      if (!a.controlled[c].contains(u) || cheaper) {
        a.en_prise[c] = a.en_prise[c].with(u);
        a.en_prise_value[c] += value_at(pos, u);
        // Tracks the single most valuable unit at stake; stays 0 when nothing is en prise.
        a.en_prise_max_value[c] = std::max(a.en_prise_max_value[c], value_at(pos, u));
      }
    }
    // Pins: every enemy slider on a line through the king, counted on an empty board.
    for (Square s : units_of(pos, e)) {
      const Role role = *pos.role_at(s);
      const int df = std::abs(file_index(s) - file_index(king)), dr = std::abs(rank_index(s) - rank_index(king));
      const bool diagonal = df == dr, straight = df == 0 || dr == 0;
      // Only a slider moving along that kind of line can pin; a bishop on the king's file is
      // skipped, as in the table's knight case.
      const bool aligned = (diagonal && (role == Role::Bishop || role == Role::Queen)) ||
                           (straight && (role == Role::Rook || role == Role::Queen));
      if (!aligned) continue;
      std::vector<Square> between_them;
      const int sf = sign(file_index(king) - file_index(s)), sr = sign(rank_index(king) - rank_index(s));
      // Walks from the slider toward the king, both ends excluded, collecting every occupied
      // square.
      for (int f = file_index(s) + sf, r = rank_index(s) + sr; make_square(File(f), Rank(r)) != king; f += sf, r += sr)
        if (pos.role_at(make_square(File(f), Rank(r)))) between_them.push_back(make_square(File(f), Rank(r)));
      // Exactly one unit between, and it must be `c`'s. None would be a check; two or more, or an
      // enemy unit between, shield the king with no pin. Rook e8, rook e2, king e1 gives {e2},
      // which is pinned.
      if (between_them.size() == 1 && pos.colour_at(between_them[0]) == c) {
        a.pinned[c] = a.pinned[c].with(between_them[0]);
        a.pinned_value[c] += value_at(pos, between_them[0]);
      }
    }
    // Skewers: walk on past each enemy unit a slider attacks to the next unit on that line.
    int skewers = 0;
    // Splitting by role only orders the walk; each slider matches one role, so each is visited
    // once.
    for (Role role : {Role::Bishop, Role::Rook, Role::Queen})
      for (Square s : units_of(pos, c)) {
        if (pos.role_at(s) != role) continue;
        for (Square front : units_of(pos, e)) {
          // The front unit must be an enemy the slider actually attacks, so any blocker before it
          // rules it out.
          if (!naive_attacks(pos, s, front)) continue;
          const int sf = sign(file_index(front) - file_index(s)), sr = sign(rank_index(front) - rank_index(s));
          // Continues in the same direction past the front unit to the board edge, skipping empty
          // squares, so a gap between front and back still counts.
          for (int f = file_index(front) + sf, r = rank_index(front) + sr; f >= 0 && f < 8 && r >= 0 && r < 8;
               f += sf, r += sr) {
            const Square back = make_square(File(f), Rank(r));
            if (!pos.role_at(back)) continue;
            // Counts only when the back unit is the enemy's and the front one ranks at least as
            // high. Rook e2, king e6, queen e8 counts 1; with the queen in front and the king
            // behind it is a pin and counts 0. The first occupied square always ends the walk.
            if (pos.colour_at(back) == e && ranking_value(*pos.role_at(front)) >= ranking_value(*pos.role_at(back)))
              ++skewers;
            break;
          }
        }
      }
    // The plain `int` count is stored in the u8 field through `saturate8`.
    a.skewer_candidates[c] = saturate8(skewers);
  }
  return a;
}

MobilityFacts naive_mobility_facts(const Position& pos) {
  MobilityFacts m;
  for (Colour c : COLOURS) {
    // Own units are never mobility targets; enemy pawn attacks decide which squares are safe.
    const SquareSet own = pos.by_colour(c), enemy_pawns = naive_attack_set(pos, ~c, Role::Pawn);
    // Pointers let one loop fill the five roles by index, which relies on `Role(0)` to `Role(4)`
    // being pawn, knight, bishop, rook and queen, the same order `count[]` uses below.
    u16* plain[] = {&m.pawns[c], &m.knights[c], &m.bishops[c], &m.rooks[c], &m.queens[c]};
    u16* safe[] = {&m.safe_pawns[c], &m.safe_knights[c], &m.safe_bishops[c], &m.safe_rooks[c], &m.safe_queens[c]};
    for (int r = 0; r < 5; ++r) {
      // One union per role, so two knights reaching d5 count it once; pins and checks are not
      // consulted.
      const SquareSet reach = naive_attack_set(pos, c, Role(r)) - own;
      *plain[r] = u16(reach.count());
      *safe[r] = u16((reach - enemy_pawns).count());
      // The total adds the per-role counts, so a square reached by two roles counts twice.
      m.total[c] = u16(m.total[c] + reach.count());
    }
    const SquareSet controlled = naive_attack_set(pos, c);
    for (Square s : controlled) {
      // `rank` is 1-based: White's space is ranks 5 to 8 and Black's is ranks 1 to 4.
      const int rank = rank_index(s) + 1, file = file_index(s);
      if (c == Colour::White ? rank >= 5 : rank <= 4) ++m.space[c];
      // Centre is d4, e4, d5 and e5; the extended centre is the 16 squares from c3 to f6.
      if ((file == 3 || file == 4) && (rank == 4 || rank == 5)) ++m.centre_control[c];
      if (file >= 2 && file <= 5 && rank >= 3 && rank <= 6) ++m.extended_centre_control[c];
    }
    // Pawns and kings never count as immobile pieces.
    for (Square s : units_of(pos, c)) {
      const Role role = *pos.role_at(s);
      if (role == Role::Pawn || role == Role::King) continue;
      bool free = false;
      for (int to = 0; to < SQUARE_NB; ++to)
        if (naive_attacks(pos, s, Square(to)) && pos.colour_at(Square(to)) != c) free = true;
      if (!free) ++m.immobile_pieces[c];
    }
  }
  return m;
}

MaterialFacts naive_material_facts(const Position& pos) {
  MaterialFacts m;
  int phase = 0;
  for (Colour c : COLOURS) {
    // `count` is indexed by `index(role)`; the square colours feed the one-bishop-colour rule.
    int count[ROLE_NB] = {}, light_bishops = 0, dark_bishops = 0;
    for (Square s : units_of(pos, c)) {
      const Role r = *pos.role_at(s);
      ++count[index(r)];
      // An even file-plus-rank sum is a dark square: a1 (0+0) and c1 (2+0) are dark, c8 (2+7) is
      // light.
      if (r == Role::Bishop) ((file_index(s) + rank_index(s)) % 2 == 0 ? dark_bishops : light_bishops)++;
    }
    m.pawns[c] = u8(count[0]);
    m.knights[c] = u8(count[1]);
    m.bishops[c] = u8(count[2]);
    m.rooks[c] = u8(count[3]);
    m.queens[c] = u8(count[4]);
    // Knights and bishops are worth 3, rooks 5 and queens 9, with pawns adding 1 each. In the
    // start position that gives 31 without pawns and 39 with them.
    m.non_pawn_value[c] = 3 * count[1] + 3 * count[2] + 5 * count[3] + 9 * count[4];
    m.value[c] = m.non_pawn_value[c] + count[0];
    // Phase weights are 1, 1, 2 and 4, summed over both sides: 12 per side in the start position,
    // 24 in total.
    phase += count[1] + count[2] + 2 * count[3] + 4 * count[4];
    const bool no_pawn_rook_queen = count[0] + count[3] + count[4] == 0;
    const bool at_most_one_minor = count[1] + count[2] <= 1;
    const bool one_bishop_colour = count[1] == 0 && (light_bishops == 0 || dark_bishops == 0);
    // A side is insufficient with no pawn, rook or queen and either at most one minor piece, or no
    // knight and all bishops on one square colour, so two dark-squared bishops still count as
    // insufficient.
    m.insufficient_material[c] = no_pawn_rook_queen && (at_most_one_minor || one_bishop_colour);
  }
  // Clamped at 255 to fit the u8 field; extra queens can push the sum above 24.
  m.phase_points = u8(std::min(phase, 255));
  m.both_queens = m.queens.white && m.queens.black;
  m.pawns_only = m.knights.white + m.bishops.white + m.rooks.white + m.queens.white + m.knights.black +
                     m.bishops.black + m.rooks.black + m.queens.black ==
                 0;
  return m;
}

// Reports one failure per differing field name from `field_differences`, tagged with the group and
// the position's FEN.
template <class R>
void check_same(const R& naive, const R& fast, const Position& pos, const char* group) {
  for (const std::string& d : field_differences(naive, fast))
    check::fail(__FILE__, __LINE__, std::string(group) + "." + d + " (naive vs computed) in " + format_fen(pos));
}

// ---- Edge cases ----

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace

// All expected numbers come from the standard start position.
TEST(board_initial_position_attacks_mobility_and_material) {
  const Facts f = facts_of(START);
  for (Colour c : COLOURS) {
    CHECK(f.attacks.attacked[c].empty());
    CHECK(f.attacks.hanging[c].empty());
    CHECK(f.attacks.en_prise[c].empty());
    CHECK(f.attacks.pinned[c].empty());
    CHECK_EQ(f.attacks.skewer_candidates[c], u8(0));
    CHECK_EQ(f.mobility.pawns[c], u16(8));
    CHECK_EQ(f.mobility.knights[c], u16(4));
    CHECK_EQ(f.mobility.bishops[c] + f.mobility.rooks[c] + f.mobility.queens[c], 0);
    CHECK_EQ(f.mobility.total[c], u16(12));
    CHECK_EQ(f.mobility.space[c], u16(0));
    CHECK_EQ(f.mobility.centre_control[c], u8(0));
    CHECK_EQ(f.mobility.extended_centre_control[c], u8(4));
    CHECK_EQ(f.mobility.immobile_pieces[c], u8(5));
    CHECK_EQ(f.material.value[c], 39);
    CHECK_EQ(f.material.non_pawn_value[c], 31);
    CHECK(!f.material.insufficient_material[c]);
    CHECK(f.state.can_castle_short[c] && f.state.can_castle_long[c]);
  }
  const SquareSet white = position(START).by_colour(Colour::White);
  // The corner rooks are the only units nothing defends.
  CHECK_EQ(f.attacks.defended.white, white - squares({Square::A1, Square::H1}));
  CHECK_EQ(f.attacks.defended.black, position(START).by_colour(Colour::Black) - squares({Square::A8, Square::H8}));
  // Knight attack sets keep the own-occupied d2 and e2, unlike knight mobility, which drops them
  // and counts 4.
  CHECK_EQ(f.attacks.by_knights.white, squares({Square::A3, Square::C3, Square::F3, Square::H3, Square::D2, Square::E2}));
  CHECK_EQ(f.material.phase_points, u8(24));
  CHECK(f.material.both_queens && !f.material.pawns_only);
  CHECK(!f.state.in_check && !f.state.en_passant && !f.state.en_passant_capture_legal);
  CHECK_EQ(f.placement.units.white, white);
  CHECK_EQ(f.placement.kings.black, SquareSet::of(Square::E8));
  CHECK_EQ(f.maps.controlled, f.attacks.controlled);
}

namespace {

// One unit's standing in the attack pass.
struct Standing {
  const char* what;
  const char* fen;
  Colour side;
  Square square;
  bool attacked, hanging, en_prise, pinned;
};

// The three pin cases on the e-file differ only in what stands between: nothing but the rook pins
// it, a friendly pawn in front shields it, and an enemy pawn both blocks the attack and adds a
// second unit between.
constexpr Standing STANDINGS[] = {
    {"knight attacked by a pawn, defended by a pawn", "4k3/8/3p4/4N3/3P4/8/8/4K3 w - - 0 1", Colour::White,
     Square::E5, true, false, true, false},
    {"queen attacked only by the king, undefended", "8/8/8/4k3/3Q4/8/8/7K b - - 0 1", Colour::White, Square::D4, true,
     true, true, false},
    {"queen attacked only by the king, defended by a pawn", "8/8/8/4k3/3Q4/2P5/8/7K b - - 0 1", Colour::White,
     Square::D4, true, false, false, false},
    {"rook attacked by a rook, defended by the king", "4r2k/8/8/8/8/8/8/4RK2 w - - 0 1", Colour::White, Square::E1,
     true, false, false, false},
    {"rook attacked by a bishop, defended", "7k/8/8/8/8/6b1/8/4RK2 w - - 0 1", Colour::White, Square::E1, true,
     false, true, false},
    {"rook attacked by a knight, undefended", "4k3/8/8/8/8/n7/8/1R3K2 w - - 0 1", Colour::White, Square::B1, true,
     true, true, false},
    {"rook attacked by a knight, defended by the king", "4k3/8/8/8/8/n7/8/1RK5 w - - 0 1", Colour::White, Square::B1,
     true, false, true, false},
    {"pawn attacked by a pawn, defended", "4k3/8/8/3p4/4P3/5P2/8/4K3 w - - 0 1", Colour::White, Square::E4, true, false,
     false, false},
    {"rook between its king and an enemy rook", "4r2k/8/8/8/8/8/4R3/4K3 w - - 0 1", Colour::White, Square::E2, true,
     false, false, true},
    {"rook with a friendly pawn between it and the enemy rook", "4r2k/8/8/8/4P3/8/4R3/4K3 w - - 0 1", Colour::White,
     Square::E2, false, false, false, false},
    {"rook with an enemy pawn between it and the enemy rook", "4r2k/8/8/4p3/8/8/4R3/4K3 w - - 0 1", Colour::White,
     Square::E2, false, false, false, false},
    {"bishop pinned on a diagonal by a queen", "7k/8/8/8/3q4/8/1B6/K7 w - - 0 1", Colour::White, Square::B2, true,
     false, false, true},
    {"knight not pinned by a bishop on a file", "k3b3/8/8/8/8/8/4N3/4K3 w - - 0 1", Colour::White, Square::E2, false,
     false, false, false},
    {"black knight pinned by a rook", "4k3/4n3/8/8/8/8/8/4RK2 w - - 0 1", Colour::Black, Square::E7, true, false, false,
     true},
};

}  // namespace

// Each of the four flags is checked separately, so one case can report several mismatches.
TEST(board_attack_pass_edge_cases) {
  for (const Standing& t : STANDINGS) {
    const AttackFacts a = facts_of(t.fen).attacks;
    const bool got[] = {a.attacked[t.side].contains(t.square), a.hanging[t.side].contains(t.square),
                        a.en_prise[t.side].contains(t.square), a.pinned[t.side].contains(t.square)};
    const bool want[] = {t.attacked, t.hanging, t.en_prise, t.pinned};
    const char* names[] = {"attacked", "hanging", "en_prise", "pinned"};
    for (int i = 0; i < 4; ++i)
      if (got[i] != want[i])
        check::fail(__FILE__, __LINE__, std::string(t.what) + ": " + names[i] + " is " + text(got[i]) + " in " + t.fen);
  }
}

TEST(board_attack_values_sum_the_units_of_each_set) {
  // Black: queen d4 attacked by a pawn (en prise), rook a8 hanging, king e8 attacked.
  const AttackFacts a = facts_of("r3k3/8/8/8/3q4/2P5/8/R3K3 b - - 0 1").attacks;
  CHECK_EQ(a.attacked.black, squares({Square::A8, Square::D4}));
  CHECK_EQ(a.hanging.black, squares({Square::A8, Square::D4}));
  // Queen 9 plus rook 5 makes 14; the d4 queen is hanging because nothing of Black's covers it.
  CHECK_EQ(a.attacked_value.black, 14);
  CHECK_EQ(a.en_prise_value.black, 14);
  CHECK_EQ(a.en_prise_max_value.black, 9);
  CHECK_EQ(a.hanging_value.black, 14);
  // White: the rook on a1 faces the rook on a8, the queen takes the pawn; nothing defends
  // either. Kings count as defended units: the rooks cover them along the back ranks.
  CHECK_EQ(a.attacked.white, squares({Square::A1, Square::C3}));
  CHECK_EQ(a.hanging.white, squares({Square::A1, Square::C3}));
  // Rook 5 plus pawn 1 makes 6, and the rook is the most valuable unit at stake.
  CHECK_EQ(a.hanging_value.white, 6);
  CHECK_EQ(a.en_prise_max_value.white, 5);
  CHECK_EQ(a.defended.white, SquareSet::of(Square::E1));
  CHECK_EQ(a.defended.black, SquareSet::of(Square::E8));
}

namespace {

// Expected skewer counts for each colour in one position.
struct Skewers {
  const char* what;
  const char* fen;
  int white, black;
};

// In the queen case, a1 sees rooks a2 and a4 on the file and knight c3 in front of bishop e5 on
// the diagonal, which makes 2.
constexpr Skewers SKEWERS[] = {
    {"rook checks the king, queen behind", "4q3/8/4k3/8/8/8/4R3/K7 b - - 0 1", 1, 0},
    {"rook attacks the queen, king behind: a pin", "4k3/8/4q3/8/8/8/4R3/K7 w - - 0 1", 0, 0},
    {"two rooks, one behind the other", "4r3/8/4r2k/8/8/8/4R3/K7 w - - 0 1", 1, 0},
    {"rook in front of a queen: not counted", "4q3/8/4r2k/8/8/8/4R3/K7 w - - 0 1", 0, 0},
    {"bishop: queen in front of a rook", "7k/6r1/8/4q3/8/8/1B6/K7 w - - 0 1", 1, 0},
    {"the enemy king behind the queen: a pin", "7k/8/8/4q3/8/8/1B6/K7 w - - 0 1", 0, 0},
    {"a friendly unit behind is not a skewer", "7k/6R1/8/4q3/8/8/1B6/K7 w - - 0 1", 0, 0},
    {"queen along a file and a diagonal", "k7/8/8/4b3/r7/2n5/r7/Q4K2 w - - 0 1", 2, 0},
    {"a gap between front and back still counts", "4q3/8/8/8/4k3/8/4R3/K7 b - - 0 1", 1, 0},
};

}  // namespace

// Both colours must match; the failure prints the whole pair.
TEST(board_skewer_candidates_count_front_at_least_back) {
  for (const Skewers& t : SKEWERS) {
    const AttackFacts a = facts_of(t.fen).attacks;
    if (a.skewer_candidates.white != t.white || a.skewer_candidates.black != t.black)
      check::fail(__FILE__, __LINE__,
                  std::string(t.what) + ": " + text(a.skewer_candidates) + " in " + t.fen);
  }
}

namespace {

// Expected insufficient-material flag for each side of one FEN.
struct Insufficient {
  const char* fen;
  bool white, black;
};

constexpr Insufficient INSUFFICIENT[] = {
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true, true},
    {"4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", true, true},   // two dark-squared bishops
    {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false, true},   // one bishop of each colour
    {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", false, true},   // two knights
    {"4k3/8/8/8/8/8/8/1N2KB2 w - - 0 1", false, true},   // knight and bishop
    {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", true, true},     // one knight
    {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", false, true},     // a pawn
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, true},     // a rook
    {"3bk3/8/8/8/8/8/8/3QK3 w - - 0 1", false, true},    // queen; Black's bishop alone
    {"2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", true, false},   // Black: bishops on c8 (light) and f8 (dark)
};

}  // namespace

// Either side's mismatch fails the case and prints both computed flags.
TEST(board_insufficient_material_per_side) {
  for (const Insufficient& t : INSUFFICIENT) {
    const MaterialFacts m = facts_of(t.fen).material;
    if (m.insufficient_material.white != t.white || m.insufficient_material.black != t.black)
      check::fail(__FILE__, __LINE__, "insufficient_material " + text(m.insufficient_material) + " in " + t.fen);
  }
}

TEST(board_material_counts_values_and_phase) {
  // Three white queens: phase above 24.
  const MaterialFacts m = facts_of("rnbqkbnr/pppppppp/8/8/8/8/2PPPPPP/QQBQKBNR w Kkq - 0 1").material;
  CHECK_EQ(m.queens.white, u8(3));
  CHECK_EQ(m.knights.white, u8(1));
  CHECK_EQ(m.pawns.white, u8(6));
  // White has 1 knight, 2 bishops, 1 rook and 3 queens, worth 1+2+2+12 = 17 phase points; Black's
  // full set adds 12, giving 29.
  CHECK_EQ(m.phase_points, u8(29));
  CHECK_EQ(m.non_pawn_value.white, 3 * 9 + 3 + 6 + 5);
  CHECK_EQ(m.value.white, 3 * 9 + 3 + 6 + 5 + 6);
  const MaterialFacts pawns = facts_of("4k3/pp6/8/8/8/8/5P2/4K3 w - - 0 1").material;
  // With only kings and pawns, phase is 0 and each side's value is its pawn count.
  CHECK(pawns.pawns_only && !pawns.both_queens);
  CHECK_EQ(pawns.phase_points, u8(0));
  CHECK_EQ(pawns.value.black, 2);
}

namespace {

// Expected state for one FEN, with `what` naming the case in failure messages.
struct StateCase {
  const char* what;
  const char* fen;
  bool in_check, double_check;
  std::optional<File> en_passant;
  bool en_passant_capture_legal;
  ByColour<bool> short_right, long_right;
};

// A recorded en passant file may stay set while the capture is not legal, as when no pawn can take
// or when taking would bare the king along its rank.
constexpr StateCase STATES[] = {
    {"en passant open", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, false, File::F, true,
     {true, true}, {true, true}},
    {"Black takes en passant", "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQ e3 0 2", false, false,
     File::E, true, {true, false}, {true, false}},
    {"recorded file, no pawn to take", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false, false,
     File::E, false, {true, true}, {true, true}},
    {"the capture would bare the king on its rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1", false, false, File::C, false,
     {false, false}, {false, false}},
    {"check", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", true, false, std::nullopt, false, {false, false}, {false, false}},
    {"double check", "4k3/8/8/8/8/5n2/4r3/4K3 w - - 0 1", true, true, std::nullopt, false, {false, false},
     {false, false}},
    {"Chess960 rights by rook file", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", false, false, std::nullopt, false,
     {true, true}, {true, true}},
    {"one right each", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1", false, false, std::nullopt, false, {true, false},
     {false, true}},
};

}  // namespace

// Builds the expected record from the case and compares the computed state field by field.
TEST(board_state_check_castling_rights_and_en_passant) {
  for (const StateCase& t : STATES) {
    StateFacts want;
    want.in_check = t.in_check;
    want.double_check = t.double_check;
    want.can_castle_short = t.short_right;
    want.can_castle_long = t.long_right;
    want.en_passant = t.en_passant;
    want.en_passant_capture_legal = t.en_passant_capture_legal;
    for (const std::string& d : field_differences(want, facts_of(t.fen).state))
      check::fail(__FILE__, __LINE__, std::string(t.what) + ": " + d + " (wanted vs computed)");
  }
}

TEST(board_mobility_counts_squares_not_moves) {
  // Two knights covering the same squares count each square once; a pawn of the enemy
  // guarding a square makes it unsafe; pins and checks are ignored.
  const MobilityFacts m = facts_of("4k3/8/8/3p4/8/2N1N3/8/4K3 w - - 0 1").mobility;
  // c3: a2 a4 b1 b5 d1 d5 e2 e4; e3: c2 c4 d1 d5 f1 f5 g2 g4 -> 14 distinct squares.
  CHECK_EQ(m.knights.white, u16(14));
  // d5's pawn attacks c4 and e4.
  CHECK_EQ(m.safe_knights.white, u16(12));
  // The d5 pawn attacks c4 and e4; no white pawn guards either, so both are safe.
  CHECK_EQ(m.pawns.black, u16(2));
  CHECK_EQ(m.safe_pawns.black, u16(2));
  // Both knights reach empty squares, so neither is immobile.
  CHECK_EQ(m.immobile_pieces.white, u8(0));
  // A bishop shut in by its own pawns is immobile; one that can take is not.
  const MobilityFacts shut = facts_of("4k3/8/8/8/8/8/PPP5/1B2K3 w - - 0 1").mobility;
  // The b1 bishop's only attacked squares, a2 and c2, hold its own pawns.
  CHECK_EQ(shut.immobile_pieces.white, u8(1));
  const MobilityFacts takes = facts_of("4k3/8/8/8/8/8/PPp5/1B2K3 w - - 0 1").mobility;
  // An enemy pawn on c2 gives the bishop a square to take on, so it is no longer immobile.
  CHECK_EQ(takes.immobile_pieces.white, u8(0));
  // Space: squares attacked in the enemy's half; the centre blocks.
  const MobilityFacts centre = facts_of("4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1").mobility;
  // Pawns on d4 and e4 attack c5, d5, e5 and f5; d5 and e5 are centre squares and all four lie in
  // the extended centre.
  CHECK_EQ(centre.space.white, u16(4));  // c5 d5 e5 f5
  CHECK_EQ(centre.centre_control.white, u8(2));
  CHECK_EQ(centre.extended_centre_control.white, u8(4));
}

// ---- Naive versions against the groups ----

TEST(board_groups_match_naive_versions_on_random_positions) {
  // One scratch buffer is reused across every `compute` call.
  MoveScratch scratch;
  for (const Sample& s : random_walks(3000, 0xb0a2d)) {
    const Facts f = compute(s.position, *s.variant, scratch);
    check_same(naive_attack_facts(s.position), f.attacks, s.position, "attacks");
    check_same(naive_mobility_facts(s.position), f.mobility, s.position, "mobility");
    check_same(naive_material_facts(s.position), f.material, s.position, "material");
    // Stops after more than 20 failures so one broken field does not flood the output.
    if (check::failures() > 20) return;
  }
}

// Placement sets must equal the position's own sets, state must agree with checkers and the legal
// move list, and maps must equal the attack and threat fields they are built from.
TEST(board_placement_state_and_maps_copy_their_sources) {
  MoveScratch scratch;
  MoveList moves;
  for (const Sample& s : random_walks(1500, 0x91ace)) {
    const Position& pos = s.position;
    const Facts f = compute(pos, *s.variant, scratch);
    for (Colour c : COLOURS) {
      CHECK_EQ(f.placement.units[c], pos.by_colour(c));
      CHECK_EQ(f.placement.pawns[c], pos.by_piece(Role::Pawn, c));
      CHECK_EQ(f.placement.knights[c], pos.by_piece(Role::Knight, c));
      CHECK_EQ(f.placement.bishops[c], pos.by_piece(Role::Bishop, c));
      CHECK_EQ(f.placement.rooks[c], pos.by_piece(Role::Rook, c));
      CHECK_EQ(f.placement.queens[c], pos.by_piece(Role::Queen, c));
      CHECK_EQ(f.placement.kings[c], pos.by_piece(Role::King, c));
    }
    CHECK_EQ(f.state.in_check, !pos.checkers().empty());
    CHECK_EQ(f.state.double_check, pos.checkers().count() > 1);
    CHECK(f.state.en_passant == pos.ep_file());
    legal_moves(pos, moves);
    bool ep = false;
    // The en passant flag must equal the existence of at least one legal en passant move.
    for (const Move& m : moves) ep |= m.is_en_passant();
    CHECK_EQ(f.state.en_passant_capture_legal, ep);
    CHECK_EQ(f.maps.controlled, f.attacks.controlled);
    CHECK_EQ(f.maps.by_pawns, f.attacks.by_pawns);
    CHECK_EQ(f.maps.hanging, f.attacks.hanging);
    CHECK_EQ(f.maps.pinned, f.attacks.pinned);
    CHECK_EQ(f.maps.threatened, f.threats.threatened);
  }
}

// ---- Invariants across groups ----

TEST(board_hanging_and_en_prise_agree_with_their_definitions_across_groups) {
  MoveScratch scratch;
  // The threats group reads loose units and cheaper attackers on its own; when it is
  // filled, the attack pass must agree with it.
  const bool threats_filled = !facts_of(START).threats.loose.white.empty();
  if (!threats_filled) std::printf("note: the threats group is empty; its half of this check is idle\n");
  for (const Sample& s : random_walks(3000, 0xe4b21)) {
    const Facts f = compute(s.position, *s.variant, scratch);
    const AttackFacts& a = f.attacks;
    for (Colour c : COLOURS) {
      const SquareSet units = s.position.by_colour(c);
      // Hanging has two equal readings, because `defended` is exactly the own units inside
      // `controlled`.
      CHECK_EQ(a.hanging[c], a.attacked[c] - a.controlled[c]);
      CHECK_EQ(a.hanging[c], a.attacked[c] - a.defended[c]);
      CHECK(a.attacked[c].is_subset(units.without(s.position.king_of(c))));
      // Attacked means every own unit but the king that stands on an enemy-controlled square.
      CHECK_EQ(a.attacked[c], units.without(s.position.king_of(c)) & a.controlled[~c]);
      CHECK_EQ(a.defended[c], units & a.controlled[c]);
      CHECK(a.hanging[c].is_subset(a.en_prise[c]) && a.en_prise[c].is_subset(a.attacked[c]));
      if (threats_filled) {
        // When threats are filled, en prise must be exactly hanging plus units attacked by
        // something of lesser rank.
        CHECK_EQ(a.en_prise[c], a.hanging[c] | f.threats.attacked_by_lesser[c]);
        CHECK_EQ(a.hanging[c], a.attacked[c] & f.threats.loose[c]);
      }
    }
  }
}

// The side to move is read directly from the position; the other side is read from the null-moved
// position whenever one exists.
TEST(board_pinned_sets_are_the_generators_for_both_sides) {
  MoveScratch scratch;
  int other_side_read = 0;
  for (const Sample& s : random_walks(4000, 0x7177ed)) {
    const Position& pos = s.position;
    const Facts f = compute(pos, *s.variant, scratch);
    const Colour us = pos.side_to_move();
    CHECK_EQ(f.attacks.pinned[us], pos.pinned());
    if (const std::optional<Position> passed = pos.null_moved()) {
      CHECK_EQ(f.attacks.pinned[~us], passed->pinned());
      // Counts the positions where the other side really has a pin, so that comparison is not
      // vacuous.
      other_side_read += !passed->pinned().empty();
    }
  }
  // At least one such position must occur, or the other-side comparison would have proved nothing.
  CHECK(other_side_read > 0);
}
