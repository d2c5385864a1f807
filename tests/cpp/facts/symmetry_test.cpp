// Whole-record symmetry: the facts of a mirrored position are the mirrored facts, for every
// group and field at once. A failure names each group.field that breaks it, how often, and
// the first position where it did.
#include <map>
#include <string>

#include "check.hpp"
#include "fen/fen.hpp"
#include "game/game.hpp"
#include "mirror.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace facts_check;

namespace {

// Per field that broke the symmetry: how many positions, and the first one's story.
struct Breaks {
  std::map<std::string, std::pair<int, std::string>> by_field;

  void note(const Facts& expected, const Facts& actual, const std::string& where) {
    for (const std::string& d : differences(expected, actual)) {
      const std::string field = d.substr(0, d.find(':'));
      auto [it, fresh] = by_field.try_emplace(
          field, 0, cat(where, "\n    mirror of its facts vs facts of its mirror: ", d.substr(d.find(':') + 2)));
      ++it->second.first;
    }
  }
  void report(const char* file, int line) const {
    for (const auto& [field, seen] : by_field)
      check::fail(file, line,
                  cat(field, " breaks the mirror symmetry in ", std::to_string(seen.first), " position(s); first: ",
                      seen.second));
  }
};

Facts facts_under(const Position& pos, const Variant& variant) {
  static MoveScratch scratch;
  return compute(pos, variant, scratch);
}

// The mirror of `facts`, except that a group left empty (its default record) on both sides
// is taken as not computed and kept as it is: the mirror of an empty king group would put
// both kings on a8, which no computed group can hold.
Facts expected_mirror(const Facts& facts, const Facts& of_mirrored) {
  std::array<bool, GROUP_COUNT> empty{};
  int g = 0;
  for_each_group_pair(facts, of_mirrored, [&](std::string_view, const auto& x, const auto& y) {
    using G = std::remove_cvref_t<decltype(x)>;
    empty[g++] = x == G{} && y == G{};
  });
  Facts out = mirror(facts);
  g = 0;
  for_each_group_pair(out, facts, [&](std::string_view, const auto& dst, const auto&) {
    using G = std::remove_cvref_t<decltype(dst)>;
    if (empty[g++]) const_cast<G&>(dst) = G{};  // `out` is ours and not const
  });
  return out;
}

void check_mirror(const Position& pos, const Variant& variant, Breaks& breaks) {
  const Facts facts = facts_under(pos, variant);
  const Facts of_mirrored = facts_under(mirrored(pos), variant);
  const Facts expected = expected_mirror(facts, of_mirrored);
  if (!(expected == of_mirrored)) breaks.note(expected, of_mirrored, format_fen(pos));
}

// Hand-picked positions where symmetry is easy to get wrong: exchange tie-breaks, king
// lines, double steps, en passant, promotions, castling rights, pins and skewers.
constexpr std::string_view CHOSEN[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "3r3k/3r4/8/3r4/8/3Q4/Q7/3R3K w - - 0 1",
    "4r2k/8/8/8/8/8/4K3/8 w - - 0 1",
    "7k/8/8/8/8/8/P7/7K b - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "4k3/8/8/4q3/8/8/4R3/4K3 w - - 0 1",
    "4k3/4q3/8/8/8/8/4R3/4K3 b - - 0 1",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1",
    "2b1k3/8/8/8/8/8/8/2B1KB2 w - - 0 1",
    "8/8/8/3k4/8/3K4/3P4/8 w - - 0 1",
    "4k3/8/8/3N4/8/8/8/4K2Q b - - 0 1",
};

}  // namespace

TEST(symmetry_mirror_twice_is_the_identity_and_swaps_what_it_should) {
  const Facts f = facts_of("r3k2r/pp3ppp/2n5/3b4/8/2N5/PP3PPP/R3KB1R b KQkq - 0 1");
  CHECK(mirror(mirror(f)) == f);

  Facts hand{};
  hand.placement.units.white = SquareSet::of(Square::A1);
  hand.king.square = {Square::E1, Square::D8};
  hand.pieces.bishops_light = {2, 0};
  hand.pieces.bishops_dark = {0, 1};
  hand.history.material_trend = 3;
  hand.side_to_move = Colour::White;
  const Facts m = mirror(hand);
  CHECK_EQ(m.placement.units.black, SquareSet::of(Square::A8));
  CHECK(m.placement.units.white.empty());
  CHECK_EQ(m.king.square.white, Square::D1);
  CHECK_EQ(m.king.square.black, Square::E8);
  CHECK_EQ(int(m.pieces.bishops_dark.black), 2);
  CHECK_EQ(int(m.pieces.bishops_light.white), 1);
  CHECK_EQ(int(m.pieces.bishops_light.black), 0);
  CHECK_EQ(m.history.material_trend, -3);
  CHECK_EQ(m.side_to_move, Colour::Black);
}

TEST(symmetry_skips_only_groups_empty_on_both_sides) {
  const Facts f = facts_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  Facts unfilled = f, mirrored_unfilled = mirror(f);
  unfilled.king = {};
  mirrored_unfilled.king = {};
  CHECK(expected_mirror(unfilled, mirrored_unfilled) == mirrored_unfilled);
  // Empty on one side only: compared, and the difference shows.
  Facts half = mirror(f);
  half.attacks.controlled.white = SquareSet::of(Square::D4);
  Facts none = f;
  none.attacks = {};
  CHECK(!(expected_mirror(none, half) == half));
}

TEST(symmetry_report_names_the_group_and_field_that_differ) {
  const Facts f = facts_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  Facts g = f;
  g.attacks.hanging.black = SquareSet::of(Square::C3);
  g.king.tropism.white = 1.5f;
  const std::vector<std::string> d = differences(f, g);
  CHECK_EQ(d.size(), std::size_t(2));
  if (d.size() == 2) {
    CHECK_EQ(d[0], std::string("king.tropism: 0.000000 / 0.000000 vs 1.500000 / 0.000000"));
    CHECK_EQ(d[1], std::string("attacks.hanging: {\u2014} / {\u2014} vs {\u2014} / {c3}"));
  }
}

TEST(symmetry_holds_on_chosen_positions_and_every_chess960_start) {
  Breaks breaks;
  for (std::string_view fen : CHOSEN) check_mirror(position(fen), classic(), breaks);
  for (unsigned n = 0; n < 960; ++n) check_mirror(Position::chess960_start(n), *chess960_variant(), breaks);
  breaks.report(__FILE__, __LINE__);
}

TEST(symmetry_holds_on_random_walks_from_classic_and_chess960_starts) {
  Breaks breaks;
  for (const Sample& s : random_walks(6000, 0x5eed'f4c7))
    check_mirror(s.position, *s.variant, breaks);
  breaks.report(__FILE__, __LINE__);
}

// The history group too: a game and its mirror, move for move.
TEST(symmetry_holds_for_the_facts_of_a_game_and_its_mirrored_game) {
  std::mt19937_64 rng(77);
  MoveList moves;
  Breaks breaks;
  for (int walk = 0; walk < 60; ++walk) {
    const Variant& variant = walk % 2 ? *chess960_variant() : classic();
    const Position start = walk % 2 ? Position::chess960_start(unsigned(rng() % 960)) : Position::standard_start();
    Game game = Game::seeded(variant, start);
    Game flipped = Game::seeded(variant, mirrored(start));
    for (int ply = 0; ply < 60; ++ply) {
      legal_moves(game.position(), moves);
      if (moves.empty()) break;
      const Move m = moves[int(rng() % unsigned(moves.size()))];
      CHECK(game.play(m));
      CHECK(flipped.play(Move(mirror_value(m.origin), mirror_value(m.destination), m.promotion())));
      const Facts facts = varo::facts::facts_of(game);
      const Facts of_flipped = varo::facts::facts_of(flipped);
      const Facts expected = expected_mirror(facts, of_flipped);
      if (!(expected == of_flipped)) breaks.note(expected, of_flipped, format_fen(game.position()));
    }
  }
  breaks.report(__FILE__, __LINE__);
}
