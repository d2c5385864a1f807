// The endgame group: the definitions' edge cases, a square-by-square version diffed on
// random positions, and colour symmetry.
#include "check.hpp"
#include "facts/scan.hpp"
#include "compare.hpp"
#include "naive_board.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace facts_check;
using facts::DrawishMaterial;
using facts::EndgameFacts;
using facts::Opposition;
using facts::u8;

namespace {

EndgameFacts endgame_of_position(const Position& p) {
  const facts::Scan scan = facts::scan_of(p);
  const facts::PawnFacts pawns = facts::pawn_facts(scan);
  return facts::endgame_facts(scan, pawns, facts::piece_facts(scan, pawns));
}
EndgameFacts endgame_of(std::string_view fen) { return endgame_of_position(position(fen)); }

// Whether the king of colour c on `king` stands on a key square of its passer on `s`.
bool naive_on_key_square(int c, int s, int king) {
  const int f = s % 8, r = NaiveBoard::rel(c, s) + 1;  // relative rank 1..8
  const int kf = king % 8, kr = NaiveBoard::rel(c, king) + 1;
  if (f == 0 || f == 7) return kf == (f == 0 ? 1 : 6) && kr >= 7;
  if (std::abs(kf - f) > 1) return false;
  if (r <= 4) return kr == r + 2;
  return kr == r + 1 || kr == r + 2;
}

bool naive_wrong_bishop(const NaiveBoard& b, int c) {
  if (b.count(c, Role::Pawn) == 0 || b.count(c, Role::Bishop) == 0) return false;
  bool light = false, dark = false;
  for (int s = 0; s < 64; ++s)
    if (b.is(s, c, Role::Bishop)) (NaiveBoard::dark(s) ? dark : light) = true;
  if (light && dark) return false;
  for (int s = 0; s < 64; ++s) {
    if (!b.is(s, c, Role::Pawn)) continue;
    if (s % 8 != 0 && s % 8 != 7) return false;
    const int promotion = c == 0 ? 56 + s % 8 : s % 8;
    if (NaiveBoard::dark(promotion) == dark) return false;
  }
  return true;
}

EndgameFacts naive_endgame(const Position& pos) {
  const NaiveBoard b(pos);
  EndgameFacts out;
  for (int c = 0; c < 2; ++c) {
    const Colour us = Colour(c);
    const int king = b.king(c);
    int centre = 99, lead = -1;
    for (int s : {27, 28, 35, 36}) centre = std::min(centre, NaiveBoard::dist(king, s));
    out.king_centralisation[us] = u8(centre);
    for (int s = 0; s < 64; ++s) {
      if (!b.is(s, c, Role::Pawn) || !b.passed(c, s)) continue;
      lead = std::max(lead, NaiveBoard::rel(c, s) + 1);
      if (naive_on_key_square(c, s, king)) out.key_square_occupied[us] = true;
    }
    if (lead < 0) out.race_plies[us] = 8;
    else {
      // Pushes, a pawn on its second rank counted from its third; one fewer on the move.
      const int pushes = 8 - std::max(lead, 3) - (b.to_move == us ? 1 : 0);
      out.race_plies[us] = u8(std::max(pushes, 0));
    }
    out.wrong_colour_bishop[us] = naive_wrong_bishop(b, c);
  }
  const int wk = b.king(0), bk = b.king(1);
  const int df = bk % 8 - wk % 8, dr = bk / 8 - wk / 8;
  if (df == 0 || dr == 0 || std::abs(df) == std::abs(dr)) {
    const int step = (df > 0) - (df < 0) + 8 * ((dr > 0) - (dr < 0));
    int between = 0;
    bool blocked = false;
    for (int s = wk + step; s != bk; s += step) ++between, blocked |= !b.empty(s);
    if (!blocked && between == 1) out.opposition = Opposition::Direct;
    if (!blocked && (between == 3 || between == 5)) out.opposition = Opposition::Distant;
  }
  const auto only_king = [&](int c) { return pos.by_colour(Colour(c)).count() == 1; };
  const auto against_bare = [&](int c) -> std::optional<DrawishMaterial> {
    const int n = b.count(c, Role::Knight), bi = b.count(c, Role::Bishop), r = b.count(c, Role::Rook),
              q = b.count(c, Role::Queen), p = b.count(c, Role::Pawn);
    if (n == 2 && p + bi + r + q == 0) return DrawishMaterial::TwoKnights;
    if (n + r + q == 0 && out.wrong_colour_bishop[Colour(c)]) return DrawishMaterial::WrongBishop;
    return std::nullopt;
  };
  if (only_king(1)) out.drawish_material = against_bare(0);
  if (!out.drawish_material && only_king(0)) out.drawish_material = against_bare(1);
  if (!out.drawish_material && !only_king(0) && !only_king(1)) {
    int others = 0, wb = -1, bb = -1;
    for (int c = 0; c < 2; ++c)
      others += b.count(c, Role::Knight) + b.count(c, Role::Rook) + b.count(c, Role::Queen);
    for (int s = 0; s < 64; ++s) {
      if (b.is(s, 0, Role::Bishop)) wb = s;
      if (b.is(s, 1, Role::Bishop)) bb = s;
    }
    if (others == 0 && b.count(0, Role::Bishop) == 1 && b.count(1, Role::Bishop) == 1 &&
        NaiveBoard::dark(wb) != NaiveBoard::dark(bb))
      out.drawish_material = DrawishMaterial::OppositeBishops;
  }
  return out;
}

}  // namespace

TEST(endgame_in_the_initial_position) {
  const EndgameFacts e = endgame_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  for (Colour c : {Colour::White, Colour::Black}) {
    CHECK_EQ(int(e.king_centralisation[c]), 3);
    CHECK_EQ(int(e.race_plies[c]), 8);
    CHECK(!e.key_square_occupied[c] && !e.wrong_colour_bishop[c]);
  }
  CHECK(!e.opposition);
  CHECK(!e.drawish_material);
}

struct OppositionCase {
  const char* fen;
  std::optional<Opposition> expected;
};

TEST(opposition_counts_the_empty_squares_between_the_kings) {
  const OppositionCase cases[] = {
      {"8/8/4k3/8/4K3/8/8/8 w - - 0 1", Opposition::Direct},
      {"8/8/4k3/8/8/8/4K3/8 w - - 0 1", Opposition::Distant},
      {"8/8/6k1/8/4K3/8/8/8 b - - 0 1", Opposition::Direct},   // on a diagonal
      {"8/8/4k3/8/8/4K3/8/8 w - - 0 1", std::nullopt},         // two squares between
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", std::nullopt},         // six
      {"8/4k3/8/8/8/8/8/4K3 w - - 0 1", Opposition::Distant},  // five
      {"8/8/4k3/4p3/4K3/8/8/8 w - - 0 1", std::nullopt},       // a unit between
      {"8/8/5k2/8/4K3/8/8/8 w - - 0 1", std::nullopt},         // no common line
  };
  for (const OppositionCase& c : cases) CHECK(endgame_of(c.fen).opposition == c.expected);
}

struct RaceCase {
  const char* fen;
  int white_race;
};

TEST(race_counts_pushes_from_the_third_rank_and_one_fewer_on_the_move) {
  const RaceCase cases[] = {
      {"8/P7/8/8/8/8/k7/7K w - - 0 1", 0},
      {"8/P7/8/8/8/8/k7/7K b - - 0 1", 1},
      {"7k/8/8/8/8/P7/8/7K b - - 0 1", 5},
      // The double step: a pawn on a2 races like one on a3.
      {"7k/8/8/8/8/8/P7/7K b - - 0 1", 5},
      {"7k/8/8/8/8/8/P7/7K w - - 0 1", 4},
      {"7k/8/8/8/8/8/8/7K w - - 0 1", 8},
  };
  for (const RaceCase& c : cases) CHECK_EQ(int(endgame_of(c.fen).race_plies.white), c.white_race);
}

struct KeySquareCase {
  const char* fen;
  bool occupied;
};

TEST(key_squares_of_centre_rook_file_and_advanced_passers) {
  const KeySquareCase cases[] = {
      {"8/8/3K4/3P4/8/8/8/k7 w - - 0 1", true},   // d5: c6, d6, e6
      {"8/8/3K4/8/3P4/8/8/k7 w - - 0 1", true},   // d4: two ranks ahead
      {"8/8/8/3K4/3P4/8/8/k7 w - - 0 1", false},  // d5 is no key square of d4
      // Ranks 5 and 6 have six: one and two ranks ahead.
      {"8/3K4/8/3P4/8/8/8/k7 w - - 0 1", true},   // d7 for d5
      {"4K3/8/3P4/8/8/8/8/k7 w - - 0 1", true},   // e8 for d6
      {"8/8/2K5/8/3P4/8/8/k7 w - - 0 1", true},   // c6 for d4
      {"8/8/8/2K5/3P4/8/8/k7 w - - 0 1", false},  // c5, one rank ahead of d4
      // Rook-file passers: b7 and b8 for an a-pawn, g7 and g8 for an h-pawn.
      {"8/1K6/8/8/P7/8/8/7k w - - 0 1", true},
      {"1K6/8/8/8/P7/8/8/7k w - - 0 1", true},
      {"8/8/1K6/8/P7/8/8/7k w - - 0 1", false},
      {"8/6K1/8/8/7P/8/8/k7 w - - 0 1", true},
      // Black counts from its own side: g2 for an h-pawn.
      {"K7/8/8/7p/8/8/6k1/8 w - - 0 1", true},
  };
  for (const KeySquareCase& c : cases) {
    const EndgameFacts e = endgame_of(c.fen);
    CHECK_EQ(e.key_square_occupied.white || e.key_square_occupied.black, c.occupied);
  }
}

struct DrawishCase {
  const char* fen;
  bool white_wrong_bishop;
  std::optional<DrawishMaterial> expected;
};

TEST(drawish_material_and_the_wrong_bishop) {
  const DrawishCase cases[] = {
      {"6k1/8/8/8/8/8/P7/B3K3 w - - 0 1", true, DrawishMaterial::WrongBishop},  // a1 dark, a8 light
      {"7k/8/8/8/8/8/P7/1B2K3 w - - 0 1", false, std::nullopt},
      {"7k/8/8/8/8/8/8/1N2KN2 w - - 0 1", false, DrawishMaterial::TwoKnights},
      {"7k/8/8/8/8/8/P7/1N2KN2 w - - 0 1", false, std::nullopt},
      {"2b1k3/4p3/8/8/8/8/4P3/2B1K3 w - - 0 1", false, DrawishMaterial::OppositeBishops},
      {"1b2k3/4p3/8/8/8/8/4P3/2B1K3 w - - 0 1", false, std::nullopt},  // same colour
      // Pawns on both rook files never make a wrong bishop.
      {"k7/8/8/8/8/8/P6P/B3K3 w - - 0 1", false, std::nullopt},
      // Black's h-pawn promotes on h1, a light square: a dark bishop is the wrong one.
      {"4k3/7p/8/8/8/8/8/K1b5 w - - 0 1", false, DrawishMaterial::WrongBishop},
  };
  for (const DrawishCase& c : cases) {
    const EndgameFacts e = endgame_of(c.fen);
    CHECK_EQ(e.wrong_colour_bishop.white, c.white_wrong_bishop);
    CHECK(e.drawish_material == c.expected);
  }
}

TEST(endgame_group_equals_its_square_by_square_version_on_random_positions) {
  const std::vector<Sample> positions = random_walks(20000, 17);
  CHECK(positions.size() > 10000);
  CHECK_EQ(count_agreeing(positions, endgame_of_position, naive_endgame), int(positions.size()));
}

TEST(endgame_group_of_the_mirror_is_the_mirrored_group) {
  CHECK(mirror_symmetric(random_walks(10000, 19), endgame_of_position));
}
