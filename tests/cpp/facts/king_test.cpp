// The king group: the worked cases, a square-by-square version of every field on random
// positions, and mirror symmetry.
#include "check.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "fen/fen.hpp"
#include "compare.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace varo::facts;
using namespace facts_check;

namespace {

// Runs the production path: parse the FEN, scan the position, compute the king group. The
// randomised test compares that path against `naive_king`.
KingFacts king_of(std::string_view fen) { return king_facts(scan_of(position(fen))); }

// Returns the square df files and dr ranks away, or nullopt off the board; for example, a1 with df
// = -1 gives file -1 and no square.
Option<Square> step(Square s, int df, int dr) {
  const int f = index(file_of(s)) + df, r = index(rank_of(s)) + dr;
  if (f < 0 || f > 7 || r < 0 || r > 7) return std::nullopt;
  return make_square(File(f), Rank(r));
}

// The eight king steps, clockwise from north. Ring, escape and ray counts all walk this table.
constexpr int DIRECTIONS[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// The group written square by square from its definitions.
KingFacts naive_king(const Position& pos) {
  KingFacts k;
  const Placement units = placement_of(pos);
  const SquareSet occ = pos.occupied();
  const auto role_on = [&](Square s) { return pos.role_at(s); };
  const auto is_minor_or_major = [](Role r) { return r != Role::Pawn && r != Role::King; };
  // Indexed by role code (pawn, knight, bishop, rook, queen, king): minors weigh 1, a rook 2, a
  // queen 4, pawns and kings nothing.
  const int weights[] = {0, 1, 1, 2, 4, 0};
  for (Colour c : {Colour::White, Colour::Black}) {
    const Colour them = ~c;
    const Square king = pos.king_of(c);
    const int kf = index(file_of(king)), kr = index(rank_of(king));
    // The rank step that points toward the enemy's side, so shield and storm distances read the
    // same for both colours.
    const int forward = c == Colour::White ? 1 : -1;
    k.square[c] = king;
    k.on_home_square[c] = kf == 4 && kr == (c == Colour::White ? 0 : 7);
    k.castled_queenside[c] = kf <= 2;
    k.castled_kingside[c] = kf >= 5;
    // A three-file window centred on the king, pushed inward at the edges: king on a gives a, b,
    // c; on h gives f, g, h; on e gives d, e, f.
    const int first = kf == 0 ? 0 : kf == 7 ? 5 : kf - 1;
    for (int i = 0; i < 3; ++i) {
      const int f = first + i;
      k.shield_files[c][i] = File(f);
      bool own = false, enemy = false;
      for (int r = 0; r < 8; ++r) {
        const Square s = make_square(File(f), Rank(r));
        // A pawn of either colour anywhere on the file, not only ahead of the king, decides open
        // and semi-open.
        if (role_on(s) == Role::Pawn) (*pos.colour_at(s) == c ? own : enemy) = true;
      }
      k.shield_file_open[c][i] = !own && !enemy;
      k.shield_file_semi_open_for_enemy[c][i] = own && !enemy;
      // Walks the ranks ahead of the king. A slot is filled only while it is empty, so it keeps
      // the rank distance of the nearest own pawn (shield) and nearest enemy pawn (storm). In the
      // initial position these are 1 and 6.
      for (int d = 1; kr + d * forward >= 0 && kr + d * forward < 8; ++d) {
        const Square s = make_square(File(f), Rank(kr + d * forward));
        if (role_on(s) != Role::Pawn) continue;
        auto& slot = *pos.colour_at(s) == c ? k.shield[c][i] : k.storm[c][i];
        if (!slot) slot = u8(d);
      }
    }
    int attackers = 0, attack_weight = 0, defenders = 0, defence_weight = 0, defended = 0, holes = 0, escapes = 0;
    int sum = 0, count = 0;
    // Every knight, bishop, rook and queen of both colours is checked. It meets the king if it
    // attacks at least one ring square, using the real occupancy.
    for (int i = 0; i < SQUARE_NB; ++i) {
      const Square s = Square(i);
      const std::optional<Role> r = role_on(s);
      if (!r || !is_minor_or_major(*r)) continue;
      bool meets = false;
      for (auto [df, dr] : DIRECTIONS)
        if (auto q = step(king, df, dr)) meets |= attacks_of(*r, s, *pos.colour_at(s), occ).contains(*q);
      if (*pos.colour_at(s) == them) {
        // Chebyshev distance to the king. Only enemy minor and major units enter the tropism mean.
        sum += std::max(std::abs(index(file_of(s)) - kf), std::abs(index(rank_of(s)) - kr));
        ++count;
        attackers += meets;
        attack_weight += meets ? weights[index(*r)] : 0;
      } else {
        defenders += meets;
        defence_weight += meets ? weights[index(*r)] : 0;
      }
    }
    // The king is removed from its own side's units, so it never counts as defending its own ring.
    std::array<SquareSet, ROLE_NB> own_without_king = units[c];
    own_without_king[index(Role::King)] = {};
    // Enemy attacks are taken with the king lifted off the board. A square behind the king on a
    // checking line then counts as attacked, as the worked check case relies on.
    const SquareSet lifted = occ.without(king);
    for (auto [df, dr] : DIRECTIONS) {
      const auto q = step(king, df, dr);
      if (!q) continue;
      k.ring[c] = k.ring[c].with(*q);
      const bool by_own = !(facts::attackers(*q, c, own_without_king, occ) & occ).empty();
      const bool by_enemy = !(facts::attackers(*q, them, units[them], lifted) & lifted).empty();
      defended += by_own;
      holes += by_enemy && !by_own;
      // A square holding an enemy unit can still be an escape; one holding an own unit cannot.
      escapes += !by_enemy && pos.colour_at(*q) != c;
    }
    k.ring_attackers[c] = u8(attackers);
    k.ring_attack_weight[c] = u8(attack_weight);
    k.ring_defenders[c] = u8(defenders);
    k.ring_defence_weight[c] = u8(defence_weight);
    k.ring_defended[c] = u8(defended);
    k.ring_holes[c] = u8(holes);
    k.escape_squares[c] = u8(escapes);
    // With no enemy minor or major unit the mean is undefined, so tropism is set to 0.
    k.tropism[c] = count ? float(sum) / float(count) : 0.0f;
    // Back-rank risk and luft are only written for a king on its own back rank; otherwise they
    // keep their defaults.
    if (kr == (c == Colour::White ? 0 : 7)) {
      bool all_own = true, some_free = false;
      for (int df = -1; df <= 1; ++df) {
        const auto q = step(king, df, forward);
        if (!q) continue;
        all_own &= pos.colour_at(*q) == c;
        // Luft needs an empty square ahead that the enemy does not attack with the king in place.
        some_free |= !pos.role_at(*q) && pos.attackers(*q, them).empty();
      }
      k.back_rank_risk[c] = all_own;
      k.luft[c] = some_free;
    }
    // A castled side is recorded only once the colour has no castling right left. Files g–h count
    // as short and a–c as long; d, e and f give none.
    if (!pos.castling_rights().any(c)) {
      if (kf >= 6) k.castled_side[c] = CastledSide::Short;
      if (kf <= 2) k.castled_side[c] = CastledSide::Long;
    }
    int open = 0, seen = 0;
    for (auto [df, dr] : DIRECTIONS) {
      int length = 0;
      bool empty = true;
      // Walks each ray to the edge or to the first occupied square, counting the blocker as seen.
      // Only a ray that reaches the edge with nothing on it counts as open. For a king on a1 with
      // the other king on h8, the north, east and diagonal rays give 7 each, so seen is 21; open
      // is 2, because h8 blocks the diagonal.
      for (auto q = step(king, df, dr); q; q = step(*q, df, dr)) {
        ++length;
        ++seen;
        if (pos.role_at(*q)) {
          empty = false;
          break;
        }
      }
      open += length > 0 && empty;
    }
    k.open_rays[c] = u8(open);
    k.virtual_mobility[c] = u8(seen);
  }
  const Square wk = pos.king_of(Colour::White), bk = pos.king_of(Colour::Black);
  k.distance = u8(std::max(std::abs(index(file_of(wk)) - index(file_of(bk))),
                           std::abs(index(rank_of(wk)) - index(rank_of(bk)))));
  // Files a–d against files e–h, whatever the castling rights.
  k.opposite_side_castling = (index(file_of(wk)) <= 3) != (index(file_of(bk)) <= 3);
  return k;
}

}  // namespace

TEST(king_group_of_the_initial_position) {
  const KingFacts k = king_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  for (Colour c : {Colour::White, Colour::Black}) {
    CHECK(k.on_home_square[c]);
    CHECK(!k.castled_queenside[c] && !k.castled_kingside[c]);
    CHECK(!k.castled_side[c]);
    CHECK((k.shield_files[c] == Three<File>{{File::D, File::E, File::F}}));
    CHECK((k.shield[c] == Three<Option<u8>>{{u8(1), u8(1), u8(1)}}));
    // Black's pawns on rank 7 stand six ranks ahead of a king on rank 1, and the reverse holds for
    // black.
    CHECK((k.storm[c] == Three<Option<u8>>{{u8(6), u8(6), u8(6)}}));
    CHECK_EQ(int(k.ring_attackers[c]), 0);
    CHECK(k.back_rank_risk[c]);
    CHECK(!k.luft[c]);
    CHECK_EQ(int(k.open_rays[c]), 0);
    CHECK_EQ(int(k.escape_squares[c]), 0);
  }
  CHECK_EQ(int(k.distance), 7);
  CHECK(!k.opposite_side_castling);
}

TEST(king_group_worked_cases) {
  // Shield files at the edges.
  CHECK((king_of("7k/8/8/8/8/8/8/K7 w - - 0 1").shield_files.white == Three<File>{{File::A, File::B, File::C}}));
  CHECK((king_of("7k/8/8/8/8/8/8/K7 w - - 0 1").shield_files.black == Three<File>{{File::F, File::G, File::H}}));
  // Castled side once the rights are spent: g1 short, d1 none, b5 long; with a right, none.
  CHECK(king_of("4k3/8/8/8/8/8/8/6K1 w - - 0 1").castled_side.white == CastledSide::Short);
  CHECK(!king_of("4k3/8/8/8/8/8/8/3K4 w - - 0 1").castled_side.white);
  CHECK(king_of("4k3/8/8/1K6/8/8/8/8 w - - 0 1").castled_side.white == CastledSide::Long);
  CHECK(!king_of("r3k3/8/8/8/8/8/8/6K1 w q - 0 1").castled_side.black);
  CHECK(king_of("r3k3/8/8/8/8/8/8/6K1 w q - 0 1").castled_side.white == CastledSide::Short);
  // No enemy minor or major unit: tropism 0 and no ring attackers.
  const KingFacts bare = king_of("4k3/pppp4/8/8/8/8/8/4K3 w - - 0 1");
  CHECK_EQ(bare.tropism.white, 0.0f);
  CHECK_EQ(int(bare.ring_attackers.white), 0);
  // Tropism is a mean: a knight at distance 2 and a rook at distance 4 give 3; a queen
  // at distance 3 added makes 9 / 3.
  CHECK_EQ(king_of("4k3/8/8/8/8/8/2n5/r3K3 w - - 0 1").tropism.white, 3.0f);
  CHECK_EQ(king_of("4k3/8/8/8/3q4/8/2n5/r3K3 w - - 0 1").tropism.white, 3.0f);
  // A queen on d3 is at distance 2, so the sum is 8 over three units.
  CHECK_EQ(king_of("4k3/8/8/8/8/3q4/2n5/r3K3 w - - 0 1").tropism.white, 8.0f / 3.0f);
  // The square behind a king on a checking rook's line is no escape and a hole.
  const KingFacts checked = king_of("4r2k/8/8/8/8/8/4K3/8 w - - 0 1");
  // The rook on e8 attacks e3 and, with the king lifted, e1; 8 ring squares minus those 2 leaves 6
  // escapes. No own unit covers either square, so both are holes.
  CHECK_EQ(int(checked.escape_squares.white), 6);
  CHECK_EQ(int(checked.ring_holes.white), 2);
  // Along a diagonal too: the bishop on b5 checks the king on e2, f1 is covered.
  const KingFacts diagonal = king_of("7k/8/8/1b6/8/8/4K3/8 w - - 0 1");
  // The bishop's diagonal b5–c4–d3–e2–f1 covers d3 and, behind the king, f1, leaving 6 escapes.
  CHECK_EQ(int(diagonal.escape_squares.white), 6);
  // Opposite wings: files a-d against e-h.
  CHECK(king_of("3k4/8/8/8/8/8/8/4K3 w - - 0 1").opposite_side_castling);
  CHECK(!king_of("4k3/8/8/8/8/8/8/7K w - - 0 1").opposite_side_castling);
  // Luft: a free, unattacked square in front of a back-rank king.
  CHECK(king_of("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1").back_rank_risk.white);
  CHECK(!king_of("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1").luft.white);
  CHECK(king_of("4k3/8/8/8/8/7P/5PP1/6K1 w - - 0 1").luft.white);
  CHECK(!king_of("4k3/2b5/8/8/8/7P/5PP1/6K1 w - - 0 1").luft.white);
  // A king in a corner: two open rays (the long diagonal ends on the other king), 21
  // squares of virtual mobility.
  CHECK_EQ(int(king_of("7k/8/8/8/8/8/8/K7 w - - 0 1").open_rays.white), 2);
  CHECK_EQ(int(king_of("7k/8/8/8/8/8/8/K7 w - - 0 1").virtual_mobility.white), 21);
  // Chess960: the home square is e1 / e8 whatever the start array.
  CHECK(!king_facts(scan_of(Position::chess960_start(0))).on_home_square.white);
}

TEST(king_group_matches_its_square_by_square_reading_and_its_mirror) {
  int compared = 0;
  // `random_walks` calls the lambda once per visited position. Each position is checked against
  // both the square-by-square reading and mirror symmetry.
  random_walks(6000, 31, [&](const Variant&, const Position& pos) {
    const KingFacts k = king_facts(scan_of(pos));
    const KingFacts naive = naive_king(pos);
    // Whole-group equality decides the check. On a mismatch, `differing` names the fields so the
    // FEN and field point straight at the failing definition.
    if (!(k == naive))
      check::fail(__FILE__, __LINE__, format_fen(pos) + ": differs in " + differing(k, naive));
    // The facts of the mirrored position must equal the mirrored facts of the original.
    const KingFacts flipped = king_facts(scan_of(mirrored(pos)));
    if (!(flipped == mirror_group(k)))
      check::fail(__FILE__, __LINE__, format_fen(pos) + ": mirror differs in " + differing(flipped, mirror_group(k)));
    ++compared;
  });
  // Confirms the walk delivered 6000 positions, so the comparisons were not skipped or cut short.
  CHECK_EQ(compared, 6000);
}
