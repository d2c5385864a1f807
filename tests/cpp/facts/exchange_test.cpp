// Static exchange: the swap list against the exchange written as a literal recursion,
// against a search over every capture order, and the edge cases, both colours.
#include <algorithm>
#include <chrono>
#include <optional>

#include "check.hpp"
#include "facts/exchange.hpp"
#include "facts/values.hpp"
#include "fen/fen.hpp"
#include "moves/uci.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace varo::facts;
using namespace facts_check;

namespace {

Role role_in(const std::array<SquareSet, ROLE_NB>& units, Square s) {
  for (int r = 0; r < ROLE_NB; ++r)
    if (units[r].contains(s)) return Role(r);
  std::abort();
}

// The exchange as its rule reads: pick the least valuable attacker still on the board
// (same role: nearest the capturer's own back rank, then lowest file), a king only onto a
// square the other side no longer attacks, then recurse on the reply.
Swap literal_swap(const Placement& p, Square s, Colour side, int victim_value, SquareSet occ) {
  const SquareSet candidates = attackers(s, side, p[side], occ) & occ;
  for (int r = 0; r < ROLE_NB; ++r) {
    SquareSet of_role = candidates & p[side][r];
    if (of_role.empty()) continue;
    Square from = of_role.lowest();
    for (Square q : of_role)
      if (relative_rank(side, q) < relative_rank(side, from)) from = q;
    const SquareSet rest = occ.without(from);
    if (Role(r) == Role::King && !(attackers(s, ~side, p[~side], rest) & rest).empty()) return {};
    int gain = victim_value, worth = unit_value(Role(r));
    if (Role(r) == Role::Pawn && relative_rank(side, s) == 7) {
      gain += 8;
      worth = 9;
    }
    const Swap reply = literal_swap(p, s, ~side, worth, rest);
    return {true, gain - (reply.captured ? std::max(reply.gain, 0) : 0)};
  }
  return {};
}

int literal_see_capture(const Position& pos, const Move& m) {
  if (m.is_castling()) return 0;
  const Square victim = m.is_en_passant() ? make_square(file_of(m.destination), rank_of(m.origin)) : m.destination;
  const int taken = pos.role_at(victim) ? unit_value(*pos.role_at(victim)) : 0;
  const Role lands = m.promotion() ? *m.promotion() : *pos.role_at(m.origin);
  const int bonus = m.promotion() ? unit_value(*m.promotion()) - 1 : 0;
  const SquareSet occ = pos.occupied().without(m.origin).without(victim).with(m.destination);
  const Swap reply = literal_swap(placement_of(pos), m.destination, ~pos.side_to_move(), unit_value(lands), occ);
  return taken + bonus - (reply.captured ? std::max(reply.gain, 0) : 0);
}

// The best the side to capture can do when both sides may capture with any attacker, in
// any order, or stop (except the first capture, which is forced); a king only onto a
// square the other side no longer attacks. Nothing when `side` has no capture.
std::optional<int> best_swap(const Placement& p, Square s, Colour side, int victim_value, SquareSet occ) {
  std::optional<int> best;
  for (Square a : attackers(s, side, p[side], occ) & occ) {
    const Role r = role_in(p[side], a);
    const SquareSet rest = occ.without(a);
    if (r == Role::King && !(attackers(s, ~side, p[~side], rest) & rest).empty()) continue;
    int gain = victim_value, worth = unit_value(r);
    if (r == Role::Pawn && relative_rank(side, s) == 7) {
      gain += 8;
      worth = 9;
    }
    const int value = gain - std::max(best_swap(p, s, ~side, worth, rest).value_or(0), 0);
    if (!best || value > *best) best = value;
  }
  return best;
}

// Whether the rule's own exchange meets a choice that least valuable first does not
// settle by construction: at some capture the side has two or more attackers and either
// two of them share the role the rule takes (the tie-break decides), or a pawn takes
// onto its last rank (promotion makes the pawn the dearest unit there), or one of them
// stands in front of another slider of either side (taking with it first brings that
// slider in sooner: an own bishop behind a queen, an enemy rook behind a queen).
// Elsewhere, least valuable attacker first is the best order, which the search confirms.
bool rule_choice_is_open(const Placement& p, Square s, Colour side, SquareSet occ) {
  for (Colour c = side;; c = ~c) {
    const SquareSet candidates = attackers(s, c, p[c], occ) & occ;
    if (candidates.empty()) return false;
    int r = 0;
    while ((candidates & p[c][r]).empty()) ++r;
    const SquareSet of_role = candidates & p[c][r];
    if (candidates.count() > 1) {
      if (of_role.count() > 1 || (Role(r) == Role::Pawn && relative_rank(c, s) == 7)) return true;
      const auto all = [&](SquareSet o) { return (attackers(s, c, p[c], o) | attackers(s, ~c, p[~c], o)) & o; };
      const SquareSet now = all(occ);
      for (Square a : candidates)
        if (!all(occ.without(a)).is_subset(now)) return true;
    }
    occ = occ.without(of_role.lowest());
    if (Role(r) == Role::King) return false;
  }
}

Square square(std::string_view name) { return *parse_square(name); }

Move move_in(const Position& pos, std::string_view uci, const Variant& v = classic()) {
  auto m = v.move_from_uci(pos, uci);
  if (!m) std::abort();
  return *m;
}

}  // namespace

TEST(exchange_on_a_square_matches_the_worked_cases_for_both_colours) {
  struct Case {
    const char* fen;
    const char* square;
    Swap expected;
  };
  const Case cases[] = {
      // An undefended knight attacked by a pawn.
      {"4k3/8/8/4n3/3P4/8/8/4K3 w - - 0 1", "e5", {true, 3}},
      // Nobody attacks the knight.
      {"4k3/8/8/4n3/8/8/8/4K3 w - - 0 1", "e5", {false, 0}},
      // An empty square and a king give nothing.
      {"4k3/8/8/4n3/3P4/8/8/4K3 w - - 0 1", "e4", {false, 0}},
      {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1", {false, 0}},
      // Only the king attacks a defended pawn: no capture.
      {"4k3/8/8/8/8/2b5/3p4/4K3 w - - 0 1", "d2", {false, 0}},
      // The king takes an undefended pawn.
      {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "d2", {true, 1}},
      // A rook defended by a pawn, taken by a queen: the pawn retakes.
      {"4k3/8/2p5/3r4/8/8/8/3QK3 w - - 0 1", "d5", {true, -4}},
      // The x-ray: a rook behind the queen joins in after the queen has taken.
      {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d5", {true, 1}},
      // Taking with the queen first loses it: 1 - 9 + 5.
      {"3rk3/8/8/3p4/8/8/3Q4/3RK3 w - - 0 1", "d5", {true, -3}},
      // A pawn taking onto the last rank is promoted: 3 + 8, and a queen stands there.
      {"3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "d8", {true, 11}},
      {"3n3k/2P1b3/8/8/8/8/8/4K3 w - - 0 1", "d8", {true, 2}},
      {"3nk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "d8", {true, 2}},
      // Two queens, a rook behind one: the queen nearest the capturer's own back rank
      // takes first, for either colour.
      {"3r3k/3r4/8/3r4/8/3Q4/Q7/3R3K w - - 0 1", "d5", {true, -3}},
      {"3r3k/q7/3q4/8/3R4/8/3R4/3R3K b - - 0 1", "d4", {true, -3}},
  };
  for (const Case& c : cases) {
    const Position pos = position(c.fen);
    const Swap got = signed_see(pos, square(c.square));
    if (!(got == c.expected))
      check::fail(__FILE__, __LINE__,
                  std::string(c.fen) + " " + c.square + ": gain " + std::to_string(got.gain) + ", captured " +
                      std::to_string(got.captured));
    // Its mirror gives the same exchange on the mirrored square.
    const Square flipped = Square(index(square(c.square)) ^ 56);
    CHECK(signed_see(mirrored(pos), flipped) == c.expected);
  }
}

TEST(exchange_of_a_move_matches_the_worked_cases) {
  struct Case {
    const char* fen;
    const char* move;
    int expected;
  };
  const Case cases[] = {
      // Promotion onto the last rank, nothing retakes: victim + 8.
      {"3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", 11},
      // The same, promoting to a knight: victim + 2.
      {"3n3k/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8n", 5},
      // The king retakes the new queen: 3 + 8 - 9.
      {"3nk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", 2},
      // A queen takes a pawn a pawn defends: 1 - 9.
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -8},
      // En passant: the victim stands beside the destination.
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 1},
      // Castling is worth nothing.
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1", 0},
      // A quiet move onto a square a pawn attacks loses the unit.
      {"4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", -3},
      // A quiet move nobody attacks: 0.
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1c3", 0},
  };
  for (const Case& c : cases) {
    const Position pos = position(c.fen);
    const Move m = move_in(pos, c.move);
    const int got = see_capture(pos, m);
    if (got != c.expected)
      check::fail(__FILE__, __LINE__, std::string(c.fen) + " " + c.move + ": " + std::to_string(got));
    CHECK_EQ(literal_see_capture(pos, m), c.expected);
  }
}

TEST(safe_destination_matches_the_worked_cases) {
  struct Case {
    const char* fen;
    const char* move;
    bool safe;
  };
  const Case cases[] = {
      // A quiet move onto a square only an enemy pawn attacks.
      {"4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", false},
      // Nothing attacks the square.
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1c3", true},
      // A cheaper attacker (a knight on the rook's square) makes it unsafe, defended or not.
      {"4k3/8/8/8/8/n7/8/R1R1K3 w - - 0 1", "a1b1", false},
      // Attacked by an equal unit and defended: safe; undefended: not.
      {"4k3/8/8/8/8/8/1r6/R1R1K3 w - - 0 1", "a1b1", true},
      {"4k3/8/8/8/8/8/1r6/R3K3 w - - 0 1", "a1b1", false},
      // Castling lands the king on g1, where nothing attacks it.
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1", true},
  };
  for (const Case& c : cases) {
    const Position pos = position(c.fen);
    if (safe_destination(classic(), pos, move_in(pos, c.move)) != c.safe)
      check::fail(__FILE__, __LINE__, std::string(c.fen) + " " + c.move);
  }
}

namespace {

struct Tally {
  long exchanges = 0, moves = 0, searched = 0, rule_open = 0, rule_open_differs = 0;
};

// One position's differential checks: every square, both sides, every legal move, the
// mirror, and the search over capture orders where it is cheap enough.
void compare_everything(const Variant& variant, const Position& pos, Tally& t, bool search) {
  const Placement p = placement_of(pos);
  const SquareSet occ = pos.occupied();
  const Position flipped = mirrored(pos);
  for (int i = 0; i < SQUARE_NB; ++i) {
    const Square s = Square(i);
    const Swap own = signed_see(pos, s);
    const std::optional<Role> role = pos.role_at(s);
    if (role && *role != Role::King) {
      const Colour side = ~*pos.colour_at(s);
      const Swap literal = literal_swap(p, s, side, unit_value(*role), occ);
      if (!(own == literal))
        check::fail(__FILE__, __LINE__, format_fen(pos) + " on " + square_name(s) + ": swap " +
                                            std::to_string(own.gain) + ", literal " + std::to_string(literal.gain));
      if (search && (attackers(s, Colour::White, p.white, occ) | attackers(s, Colour::Black, p.black, occ)).count() <= 10) {
        const std::optional<int> best = best_swap(p, s, side, unit_value(*role), occ);
        ++t.searched;
        CHECK_EQ(best.has_value(), own.captured);
        if (rule_choice_is_open(p, s, side, occ)) {
          ++t.rule_open;
          t.rule_open_differs += best && *best != own.gain;
        } else if (best && *best != own.gain) {
          check::fail(__FILE__, __LINE__, format_fen(pos) + " on " + square_name(s) + ": swap " +
                                              std::to_string(own.gain) + ", best order " + std::to_string(*best));
        }
      }
    }
    CHECK(signed_see(flipped, Square(i ^ 56)) == own);
    // Any square, either side first, as the threat and tactics groups ask it.
    for (Colour side : {Colour::White, Colour::Black}) {
      CHECK(forced_swap(p, s, side, 3, occ) == literal_swap(p, s, side, 3, occ));
      ++t.exchanges;
    }
  }
  MoveList moves;
  variant.legal_moves(pos, moves);
  for (const Move& m : moves) {
    const int fast = see_capture(pos, m), literal = literal_see_capture(pos, m);
    if (fast != literal)
      check::fail(__FILE__, __LINE__, format_fen(pos) + " " + uci_text(m, false) + ": " + std::to_string(fast) +
                                          " vs " + std::to_string(literal));
    ++t.moves;
  }
}

}  // namespace

TEST(swap_list_agrees_with_the_recursion_and_the_best_capture_order_on_random_walks) {
  Tally t;
  random_walks(20000, 20261212, [&](const Variant& v, const Position& pos) { compare_everything(v, pos, t, true); });
  CHECK(t.searched > 10000);
  // The rule's own choices are open in some exchanges; there the search may find better.
  CHECK(t.rule_open > 0);
}

// By hand: varo_facts_check exchange_differential_benchmark [positions]
// Compares on that many random-walk positions, then times the swap list against the
// recursion on the same exchanges.
MANUAL_TEST(exchange_differential_benchmark) {
  const int count = std::stoi(check::argument(0, "1000000"));
  Tally t;
  const auto start = std::chrono::steady_clock::now();
  random_walks(count, 7, [&](const Variant& v, const Position& pos) { compare_everything(v, pos, t, true); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d positions, %ld exchanges, %ld moves, %ld searched over every order (%ld with an open choice, "
              "%ld of them better by another order), %.1f s\n",
              count, t.exchanges, t.moves, t.searched, t.rule_open, t.rule_open_differs, seconds);

  // Timing on the same inputs through each version: first the exchanges on units their
  // enemy attacks (what the threat group asks), then every square for either side first
  // (most have no capture at all).
  struct Board {
    Placement p;
    SquareSet occ;
  };
  struct Ask {
    std::uint32_t board;
    Square s;
    Colour side;
    std::uint8_t victim;
  };
  std::vector<Board> boards;
  std::vector<Ask> attacked, every;
  random_walks(20000, 11, [&](const Variant&, const Position& pos) {
    const auto b = std::uint32_t(boards.size());
    boards.push_back({placement_of(pos), pos.occupied()});
    for (int i = 0; i < SQUARE_NB; ++i) {
      const Square s = Square(i);
      for (Colour side : {Colour::White, Colour::Black}) every.push_back({b, s, side, 3});
      const std::optional<Role> role = pos.role_at(s);
      if (!role || *role == Role::King) continue;
      const Colour enemy = ~*pos.colour_at(s);
      if (!pos.attackers(s, enemy).empty())
        attacked.push_back({b, s, enemy, std::uint8_t(unit_value(*role))});
    }
  });
  long sink = 0;
  const auto time = [&](const std::vector<Ask>& asks, auto&& swap) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round)
      for (const Ask& a : asks) sink += swap(boards[a.board].p, a.s, a.side, a.victim, boards[a.board].occ).gain;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (10.0 * asks.size()) * 1e9;
  };
  for (const auto* asks : {&attacked, &every}) {
    const double literal = time(*asks, literal_swap), fast = time(*asks, forced_swap);
    std::printf("%s: %zu exchanges, recursion %.1f ns each, swap list %.1f ns, ratio %.2f\n",
                asks == &attacked ? "attacked units" : "every square, either side", asks->size(), literal, fast,
                literal / fast);
  }
  std::printf("(%ld)\n", sink);
}
