// The piece group: the definitions' edge cases, a square-by-square version of every rule
// diffed on random positions, and colour symmetry.
#include <vector>

#include "check.hpp"
#include "facts/scan.hpp"
#include "facts/values.hpp"
#include "compare.hpp"
#include "naive_board.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace facts_check;
using facts::PieceFacts;
using facts::u8;

namespace {

PieceFacts pieces_of_position(const Position& p) {
  const facts::Scan scan = facts::scan_of(p);
  return facts::piece_facts(scan, facts::pawn_facts(scan));
}
PieceFacts pieces_of(std::string_view fen) { return pieces_of_position(position(fen)); }

int pawns_on_file(const NaiveBoard& b, int c, int f) {
  int n = 0;
  for (int s = f; s < 64; s += 8) n += b.is(s, c, Role::Pawn);
  return n;
}

// Whether every square strictly between a and b (on one rank or file) is empty.
bool clear_between(const NaiveBoard& b, int a, int z) {
  const int df = (z % 8 > a % 8) - (z % 8 < a % 8), dr = (z / 8 > a / 8) - (z / 8 < a / 8);
  for (int s = a + df + 8 * dr; s != z; s += df + 8 * dr)
    if (!b.empty(s)) return false;
  return true;
}

// Whether the unit of colour c on `from` stands safely on `to` after moving there.
bool naive_safe_move(const NaiveBoard& b, int c, int from, int to) {
  NaiveBoard after = b;
  after.role[to] = b.role[from];
  after.colour[to] = c;
  after.role[from] = after.colour[from] = -1;
  const int mover_rank = facts::RANKING_VALUE[b.role[from]];
  bool attacked = false, defended = false;
  for (int s = 0; s < 64; ++s) {
    if (after.empty(s) || s == to || !after.attacks(s, to)) continue;
    if (after.colour[s] == c) {
      defended = true;
      continue;
    }
    attacked = true;
    if (after.role[s] == index(Role::Pawn) || facts::RANKING_VALUE[after.role[s]] < mover_rank) return false;
  }
  return !attacked || defended;
}

PieceFacts naive_pieces(const Position& pos) {
  const NaiveBoard b(pos);
  PieceFacts out;
  const int undeveloped[2][4] = {{1, 2, 5, 6}, {57, 58, 61, 62}};
  for (int c = 0; c < 2; ++c) {
    const Colour us = Colour(c);
    const int e = 1 - c;
    bool bishop_on[2] = {false, false};  // light, dark
    for (int s = 0; s < 64; ++s)
      if (b.is(s, c, Role::Bishop)) {
        (NaiveBoard::dark(s) ? out.bishops_dark : out.bishops_light)[us]++;
        bishop_on[NaiveBoard::dark(s)] = true;
      }
    out.bishop_pair[us] = bishop_on[0] && bishop_on[1];
    out.knight_pair[us] = b.count(c, Role::Knight) >= 2;
    for (int s = 0; s < 64; ++s) {
      if (!b.is(s, c, Role::Pawn) || !bishop_on[NaiveBoard::dark(s)]) continue;
      out.pawns_on_bishop_colour[us]++;
      if (!b.empty(s + 8 * NaiveBoard::forward(c))) out.fixed_pawns_on_bishop_colour[us]++;
    }
    std::vector<int> rooks;
    for (int s = 0; s < 64; ++s)
      if (b.is(s, c, Role::Rook)) rooks.push_back(s);
    for (int s : rooks) {
      const int f = s % 8, own = pawns_on_file(b, c, f), enemy = pawns_on_file(b, e, f);
      if (own == 0 && enemy == 0) out.rooks_on_open_file[us]++;
      else if (own == 0) out.rooks_on_semi_open_file[us]++;
      if (NaiveBoard::rel(c, s) == 6) out.rooks_on_seventh_rank[us]++;
      bool own_passer = false, enemy_passer = false;
      for (int t = f; t < 64; t += 8) {
        if (b.is(t, c, Role::Pawn) && b.passed(c, t) && NaiveBoard::rel(c, t) > NaiveBoard::rel(c, s))
          own_passer = true;
        if (b.is(t, e, Role::Pawn) && b.passed(e, t) && NaiveBoard::rel(e, t) > NaiveBoard::rel(e, s))
          enemy_passer = true;
      }
      out.rook_behind_own_passer[us] += own_passer;
      out.rook_behind_enemy_passer[us] += enemy_passer;
      for (int t : rooks) {
        if (t == s || !clear_between(b, s, t)) continue;
        if (s / 8 == t / 8) out.rooks_connected_rank[us] = true;
        if (s % 8 == t % 8) out.rooks_connected_file[us] = true;
      }
    }
    out.rook_on_seventh_with_king_on_eighth[us] =
        out.rooks_on_seventh_rank[us] >= 1 && NaiveBoard::rel(c, b.king(e)) == 7;
    if (!pos.castling_rights().any(us)) {
      const int kf = b.king(c) % 8;
      for (int s : rooks) {
        if (!(kf <= 3 ? s % 8 < kf : s % 8 > kf)) continue;
        int empty_attacked = 0;
        for (int t = 0; t < 64; ++t) empty_attacked += b.empty(t) && b.attacks(s, t);
        if (empty_attacked < 3) out.trapped_rook[us] = true;
      }
    }
    for (int s = 0; s < 64; ++s) {
      const int r = NaiveBoard::rel(c, s);
      if (r < 3 || r > 5) continue;
      bool pawn_defends = false, enemy_can_attack = false;
      for (int t = 0; t < 64; ++t) {
        if (b.is(t, c, Role::Pawn) && NaiveBoard::pawn_hits(c, t, s)) pawn_defends = true;
        if (b.is(t, e, Role::Pawn) && std::abs(t % 8 - s % 8) == 1 && NaiveBoard::rel(c, t) > r) enemy_can_attack = true;
      }
      if (!pawn_defends || enemy_can_attack) continue;
      out.outposts[us] = out.outposts[us].with(Square(s));
      if (b.is(s, c, Role::Knight) || b.is(s, c, Role::Bishop)) out.minors_on_outpost[us]++;
      if (b.empty(s)) out.outpost_squares_free[us]++;
    }
    for (int s = 0; s < 64; ++s) {
      if (b.is(s, c, Role::Knight) && (s % 8 == 0 || s % 8 == 7 || s / 8 == 0 || s / 8 == 7)) out.knights_on_rim[us]++;
      if (b.is(s, c, Role::Queen) && s != (c == 0 ? 3 : 59)) out.queen_developed[us] = true;
    }
    for (int s : undeveloped[c])
      if (b.is(s, c, Role::Knight) || b.is(s, c, Role::Bishop)) out.minors_undeveloped[us]++;
    for (Role role : {Role::Knight, Role::Bishop, Role::Rook, Role::Queen})
      for (int s = 0; s < 64; ++s) {
        if (!b.is(s, c, role)) continue;
        bool safe = false;
        for (int t = 0; t < 64; ++t)
          if (b.colour[t] != c && b.attacks(s, t) && naive_safe_move(b, c, s, t)) safe = true;
        if (!safe) {
          out.trapped_pieces[us]++;
          out.trapped_value[us] = u8(out.trapped_value[us] + facts::UNIT_VALUE[index(role)]);
        }
      }
  }
  int white_bishop = -1, black_bishop = -1;
  for (int s = 0; s < 64; ++s) {
    if (b.is(s, 0, Role::Bishop)) white_bishop = s;
    if (b.is(s, 1, Role::Bishop)) black_bishop = s;
  }
  out.opposite_coloured_bishops = b.count(0, Role::Bishop) == 1 && b.count(1, Role::Bishop) == 1 &&
                                  NaiveBoard::dark(white_bishop) != NaiveBoard::dark(black_bishop);
  return out;
}

SquareSet squares(std::initializer_list<const char*> names) {
  SquareSet s;
  for (const char* n : names) s = s.with(*parse_square(n));
  return s;
}

}  // namespace

TEST(pieces_in_the_initial_position) {
  const PieceFacts p = pieces_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  for (Colour c : {Colour::White, Colour::Black}) {
    CHECK(p.bishop_pair[c] && p.knight_pair[c]);
    CHECK_EQ(int(p.bishops_light[c]), 1);
    CHECK_EQ(int(p.bishops_dark[c]), 1);
    CHECK_EQ(int(p.pawns_on_bishop_colour[c]), 8);
    CHECK_EQ(int(p.fixed_pawns_on_bishop_colour[c]), 0);
    CHECK(!p.rooks_connected_rank[c] && !p.queen_developed[c] && !p.trapped_rook[c]);
    CHECK_EQ(int(p.knights_on_rim[c]), 2);
    CHECK_EQ(int(p.minors_undeveloped[c]), 4);
    CHECK(p.outposts[c].empty());
    // Both bishops, both rooks and the queen have nowhere to go.
    CHECK_EQ(int(p.trapped_pieces[c]), 5);
    CHECK_EQ(int(p.trapped_value[c]), 25);
  }
  CHECK(!p.opposite_coloured_bishops);
}

struct TrappedRookCase {
  const char* fen;
  bool trapped;
};

TEST(trapped_rook_needs_no_castling_right_and_a_rook_beyond_its_king) {
  const TrappedRookCase cases[] = {
      {"6k1/8/8/8/8/8/7P/6KR w - - 0 1", true},
      // Still free to castle with the h-rook (a Chess960 right): not trapped.
      {"6k1/8/8/8/8/8/7P/6KR w H - 0 1", false},
      // The a-rook stands on the king's other side.
      {"6k1/8/8/8/8/8/P7/R5K1 w - - 0 1", false},
      // Beyond the king but with three empty squares to reach.
      {"6k1/8/8/8/8/8/8/6KR w - - 0 1", false},
      // A king on the queenside shuts in a rook nearer file a.
      {"6k1/8/8/8/8/8/P7/RK6 w - - 0 1", true},
  };
  for (const TrappedRookCase& c : cases) CHECK_EQ(pieces_of(c.fen).trapped_rook.white, c.trapped);
}

TEST(outpost_beside_a_level_enemy_pawn_counts_since_that_pawn_can_never_attack_it) {
  // The e5 pawn is level with d5: it can only move away from d5's rank, so d5 is an
  // outpost (b5, the c4 pawn's other square, is one too).
  PieceFacts p = pieces_of("4k3/8/8/3Np3/2P5/8/8/4K3 w - - 0 1");
  CHECK_EQ(p.outposts.white, squares({"b5", "d5"}));
  CHECK_EQ(int(p.minors_on_outpost.white), 1);
  CHECK_EQ(int(p.outpost_squares_free.white), 1);
  // A pawn on e6 (ahead of d5) can still come to attack it.
  p = pieces_of("4k3/8/4p3/3N4/2P5/8/8/4K3 w - - 0 1");
  CHECK_EQ(p.outposts.white, squares({"b5"}));
  // Only ranks 4 to 6: c4's b5 and d5 are outposts, b3's a4/c4 (rank 4) too, but not rank 3.
  p = pieces_of("4k3/8/8/8/2P5/1P6/8/4K3 w - - 0 1");
  CHECK_EQ(p.outposts.white, squares({"a4", "c4", "b5", "d5"}));
  // Black counts from its own side: e6 defended by d7, no White pawn on d or f ahead of it.
  p = pieces_of("4k3/3p4/8/8/8/8/8/4K3 w - - 0 1");
  CHECK(p.outposts.black.empty());  // e6 and c6 are Black's rank 3
  p = pieces_of("4k3/8/3p4/8/8/8/8/4K3 w - - 0 1");
  CHECK_EQ(p.outposts.black, squares({"c5", "e5"}));
}

TEST(rook_files_ranks_and_passers) {
  // Rooks on a (open), d (semi-open: only a Black pawn) and on the seventh with the king on
  // the eighth; the d-rook stands behind Black's passer, counted from Black's side.
  PieceFacts p = pieces_of("4k3/R7/8/3R4/3p4/8/8/4K3 w - - 0 1");
  CHECK_EQ(int(p.rooks_on_open_file.white), 1);
  CHECK_EQ(int(p.rooks_on_semi_open_file.white), 1);
  CHECK_EQ(int(p.rooks_on_seventh_rank.white), 1);
  CHECK(p.rook_on_seventh_with_king_on_eighth.white);
  CHECK_EQ(int(p.rook_behind_enemy_passer.white), 1);
  CHECK_EQ(int(p.rook_behind_own_passer.white), 0);
  // A rook in front of the enemy passer is not behind it.
  CHECK_EQ(int(pieces_of("4k3/8/8/8/3p4/8/8/3RK3 w - - 0 1").rook_behind_enemy_passer.white), 0);
  // Own passer ahead of the rook on its file.
  p = pieces_of("4k3/8/8/3P4/8/8/8/3RK3 w - - 0 1");
  CHECK_EQ(int(p.rook_behind_own_passer.white), 1);
  // Connected along a rank only when nothing stands between.
  CHECK(pieces_of("4k3/8/8/8/8/8/8/R4RK1 w - - 0 1").rooks_connected_rank.white);
  CHECK(!pieces_of("4k3/8/8/8/8/8/8/R1B2RK1 w - - 0 1").rooks_connected_rank.white);
  CHECK(pieces_of("4k3/8/8/8/8/8/R7/R5K1 w - - 0 1").rooks_connected_file.white);
}

TEST(bishop_colours_and_pawns_on_them) {
  // One bishop each on different colours (c1 dark, c8 light).
  PieceFacts p = pieces_of("2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
  CHECK(p.opposite_coloured_bishops);
  CHECK_EQ(int(p.bishops_dark.white), 1);
  CHECK_EQ(int(p.bishops_light.black), 1);
  // Dark-squared bishop with pawns on d4 and e3 (dark) and d3 (light); of the two on
  // dark squares only e3 is blocked (by e4); d3, blocked too, stands on a light square.
  p = pieces_of("4k3/8/8/8/3Pp3/3PP3/8/2B1K3 w - - 0 1");
  CHECK_EQ(int(p.pawns_on_bishop_colour.white), 2);
  CHECK_EQ(int(p.fixed_pawns_on_bishop_colour.white), 1);
}

TEST(trapped_pieces_have_no_safe_destination) {
  // A knight on a8 can go to b6, which the a7 pawn hits, or c7, which the Black king
  // attacks and nothing of White's defends: trapped.
  PieceFacts p = pieces_of("N2k4/p7/8/8/8/8/8/4K3 w - - 0 1");
  CHECK_EQ(int(p.trapped_pieces.white), 1);
  CHECK_EQ(int(p.trapped_value.white), 3);
  // A rook on c1 defends c7; the king attacking it is no cheaper attacker, so c7 is safe.
  p = pieces_of("N2k4/p7/8/8/8/8/8/2R1K3 w - - 0 1");
  CHECK_EQ(int(p.trapped_pieces.white), 0);
  // Capturing counts: a bishop whose one move takes an undefended knight is free.
  p = pieces_of("4k3/8/8/8/8/8/1n6/B3K3 w - - 0 1");
  CHECK_EQ(int(p.trapped_pieces.white), 0);
}

TEST(piece_group_equals_its_square_by_square_version_on_random_positions) {
  const std::vector<Sample> positions = random_walks(6500, 11);
  CHECK(positions.size() > 3000);
  CHECK_EQ(count_agreeing(positions, pieces_of_position, naive_pieces), int(positions.size()));
}

TEST(piece_group_of_the_mirror_is_the_mirrored_group) {
  CHECK(mirror_symmetric(random_walks(10000, 13), pieces_of_position));
}
