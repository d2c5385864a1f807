// The pawn group: the definitions' edge cases, a square-by-square version of every rule
// diffed on random positions, and colour symmetry.
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "facts/scan.hpp"
#include "compare.hpp"
#include "naive_board.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace varo;
using namespace facts_check;
using facts::PawnFacts;
using facts::u8;

namespace {

PawnFacts pawns_of_position(const Position& p) { return facts::pawn_facts(facts::scan_of(p)); }
PawnFacts pawns_of(std::string_view fen) { return pawns_of_position(position(fen)); }

SquareSet squares(std::initializer_list<const char*> names) {
  SquareSet s;
  for (const char* n : names) s = s.with(*parse_square(n));
  return s;
}

// Every rule of the pawn group as its definition reads, square by square.
PawnFacts naive_pawns(const Position& pos) {
  const NaiveBoard b(pos);
  PawnFacts out;
  const auto pawn = [&](int s, int c) { return b.is(s, c, Role::Pawn); };
  ByColour<int> queenside{}, kingside{};
  for (int c = 0; c < 2; ++c) {
    const Colour us = Colour(c);
    const int e = 1 - c;
    std::vector<int> passers;
    for (int s = 0; s < 64; ++s) {
      if (!pawn(s, c)) continue;
      const int f = s % 8, r = NaiveBoard::rel(c, s);
      out.pawns[us] = out.pawns[us].with(Square(s));
      out.count_by_file[us][f]++;
      out.count_by_rank[us][r]++;
      bool passed = true, enemy_ahead_on_file = false, own_beside = false, doubled = false, lever = false;
      int enemy_ahead_beside = 0, support = 0;
      for (int t = 0; t < 64; ++t) {
        const int df = std::abs(t % 8 - f);
        if (pawn(t, e) && NaiveBoard::rel(c, t) > r) {
          if (df <= 1) passed = false;
          if (df == 0) enemy_ahead_on_file = true;
          if (df == 1) ++enemy_ahead_beside;
        }
        if (pawn(t, c) && df == 1) {
          own_beside = true;
          if (NaiveBoard::rel(c, t) <= r) ++support;
        }
        if (pawn(t, c) && df == 0 && t != s) doubled = true;
        if (pawn(t, e) && NaiveBoard::pawn_hits(c, s, t)) lever = true;
      }
      const int stop = s + 8 * NaiveBoard::forward(c);
      bool stop_hit = false;
      for (int t = 0; t < 64; ++t)
        if (pawn(t, e) && NaiveBoard::pawn_hits(e, t, stop)) stop_hit = true;
      bool defended = false;
      for (int t = 0; t < 64; ++t)
        if (pawn(t, c) && NaiveBoard::pawn_hits(c, t, s)) defended = true;
      const Square sq = Square(s);
      if (passed) out.passed[us] = out.passed[us].with(sq), passers.push_back(s);
      if (!passed && !enemy_ahead_on_file && enemy_ahead_beside <= support)
        out.candidates[us] = out.candidates[us].with(sq);
      if (!passed && support == 0 && stop_hit) out.backward[us] = out.backward[us].with(sq);
      if (doubled) out.doubled[us] = out.doubled[us].with(sq);
      if (!own_beside) out.isolated[us] = out.isolated[us].with(sq);
      if (defended) out.defended[us] = out.defended[us].with(sq);
      if (lever) out.levers[us]++;
      if (!b.empty(stop)) out.fixed_pawns[us]++;
      if (passed && b.colour[stop] == e) out.blocked_passers[us]++;
      if (passed && defended) out.passer_protected[us]++;
      bool path_free = true;
      for (int t = stop; t >= 0 && t < 64; t += 8 * NaiveBoard::forward(c))
        if (!b.empty(t)) path_free = false;
      if (passed && path_free) out.passer_free_path[us]++;
      (f < 4 ? queenside : kingside)[us]++;
    }
    // Islands, files.
    for (int f = 0; f < 8; ++f) {
      if (out.count_by_file[us][f] && (f == 0 || !out.count_by_file[us][f - 1])) out.islands[us]++;
    }
    // Passers: connected, the lead passer and its race.
    for (int p : passers)
      for (int q : passers)
        if (std::abs(p % 8 - q % 8) == 1) out.passers_connected[us] = true;
    const int tempo = b.to_move == Colour(e) ? 1 : 0;
    const int enemy_king = b.king(e), own_king = b.king(c);
    const auto pushes_for_square = [&](int s) {
      const int r = NaiveBoard::rel(c, s);
      return r == 1 ? 5 : 7 - r;  // a pawn on its second rank may step twice
    };
    const auto effective = [&](int promo) { return std::max(0, NaiveBoard::dist(enemy_king, promo) - tempo); };
    const auto promotion = [&](int s) { return c == 0 ? 56 + s % 8 : s % 8; };
    if (!passers.empty()) {
      int lead = passers[0];
      for (int p : passers) {
        const int rp = NaiveBoard::rel(c, p), rl = NaiveBoard::rel(c, lead);
        if (rp > rl || (rp == rl && p % 8 < lead % 8)) lead = p;
      }
      const int promo = promotion(lead);
      out.passer_lead_rank[us] = u8(NaiveBoard::rel(c, lead) + 1);
      out.passer_distance[us] = u8(7 - NaiveBoard::rel(c, lead));
      out.passer_own_king_distance[us] = u8(NaiveBoard::dist(own_king, promo));
      out.passer_enemy_king_distance[us] = u8(NaiveBoard::dist(enemy_king, promo));
      out.passer_in_square[us] = effective(promo) <= pushes_for_square(lead);
      const bool pieces = b.count(e, Role::Knight) + b.count(e, Role::Bishop) + b.count(e, Role::Rook) +
                          b.count(e, Role::Queen);
      for (int p : passers)
        if (!pieces && pushes_for_square(p) < effective(promotion(p))) out.passer_unstoppable[us] = true;
    }
    // Chains: walk every diagonal run towards promotion.
    int longest = 0;
    for (int s = 0; s < 64; ++s) {
      if (!pawn(s, c)) continue;
      longest = std::max(longest, 1);
      for (int d : {-1, 1}) {
        int length = 1, f = s % 8 + d, r = s / 8 + NaiveBoard::forward(c);
        while (NaiveBoard::on_board(f, r) && pawn(NaiveBoard::sq(f, r), c)) ++length, f += d, r += NaiveBoard::forward(c);
        longest = std::max(longest, length);
        const int bf = s % 8 - d, br = s / 8 - NaiveBoard::forward(c);
        const bool behind = NaiveBoard::on_board(bf, br) && pawn(NaiveBoard::sq(bf, br), c);
        if (length >= 2 && !behind && b.attacked_by(e, s)) out.chain_base_attacked[us] = true;
      }
    }
    out.chain_max_length[us] = u8(longest);
    // Holes: the lowest rank of the side's pawns on each file decides.
    int lowest[8];
    for (int f = 0; f < 8; ++f) {
      lowest[f] = 9;
      for (int s = f; s < 64; s += 8)
        if (pawn(s, c)) lowest[f] = std::min(lowest[f], NaiveBoard::rel(c, s) + 1);
    }
    for (int s = 0; s < 64; ++s) {
      const int R = NaiveBoard::rel(c, s) + 1, f = s % 8;
      if (R < 3 || R > 6) continue;
      if ((f == 0 || R <= lowest[f - 1]) && (f == 7 || R <= lowest[f + 1])) {
        out.holes[us] = out.holes[us].with(Square(s));
        if (b.is(s, e, Role::Knight) || b.is(s, e, Role::Bishop)) out.holes_occupied[us]++;
      }
    }
  }
  for (int f = 0; f < 8; ++f) {
    const bool white = out.count_by_file.white[f], black = out.count_by_file.black[f];
    if (!white && !black) out.open_files = out.open_files | FileSet::of(File(f));
    if (!white && black) out.semi_open_files.white = out.semi_open_files.white | FileSet::of(File(f));
    if (white && !black) out.semi_open_files.black = out.semi_open_files.black | FileSet::of(File(f));
  }
  for (int s = 0; s < 56; ++s)
    if (pawn(s, 0) && pawn(s + 8, 1)) out.rams++;
  for (int c = 0; c < 2; ++c) {
    const Colour us = Colour(c);
    out.queenside_majority[us] = queenside[us] > queenside[~us];
    out.kingside_majority[us] = kingside[us] > kingside[~us];
    const int kf = b.king(1 - c) % 8;
    const int first = kf == 0 ? 0 : kf == 7 ? 5 : kf - 1;
    for (int f = first; f < first + 3; ++f)
      if (out.semi_open_files[us].contains(File(f))) out.half_open_at_enemy_king[us]++;
    for (Square s : out.backward[us])
      if (out.semi_open_files[~us].contains(file_of(s))) out.backward_on_semi_open[us]++;
  }
  return out;
}

}  // namespace

TEST(pawns_initial_position_has_no_weakness_no_passer_and_one_island) {
  const PawnFacts p = pawns_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  for (Colour c : {Colour::White, Colour::Black}) {
    CHECK(p.passed[c].empty() && p.candidates[c].empty() && p.isolated[c].empty());
    CHECK(p.doubled[c].empty() && p.backward[c].empty() && p.defended[c].empty() && p.holes[c].empty());
    CHECK_EQ(int(p.islands[c]), 1);
    CHECK_EQ(int(p.fixed_pawns[c]), 0);
    CHECK_EQ(int(p.chain_max_length[c]), 1);
    CHECK(!p.passer_lead_rank[c] && !p.passer_distance[c] && !p.passer_enemy_king_distance[c]);
    CHECK(!p.passer_in_square[c] && !p.passer_unstoppable[c] && !p.passers_connected[c]);
    CHECK_EQ(int(p.count_by_rank[c][1]), 8);
  }
  CHECK_EQ(int(p.rams), 0);
  CHECK(p.open_files.empty());
}

// The square rule and the race: a pawn on its second rank is counted from its third,
// while `passer_distance` stays the literal pushes.
struct RaceCase {
  const char* fen;
  int distance, enemy_king_distance;
  bool in_square, unstoppable;
};

TEST(square_rule_counts_a_pawn_on_its_second_rank_from_its_third) {
  const RaceCase cases[] = {
      {"7k/8/8/8/8/8/P7/7K w - - 0 1", 6, 7, false, true},
      // The double step outruns the king even with Black to move.
      {"7k/8/8/8/8/8/P7/7K b - - 0 1", 6, 7, false, true},
      // One file nearer, Black to move: 6 - 1 = 5 <= 5 pushes, caught.
      {"6k1/8/8/8/8/8/P7/7K b - - 0 1", 6, 6, true, false},
      {"6k1/8/8/8/8/8/P7/7K w - - 0 1", 6, 6, false, true},
      // From the third rank the count is literal: the same two races as from the second.
      {"6k1/8/8/8/8/P7/8/7K b - - 0 1", 5, 6, true, false},
      {"6k1/8/8/8/8/P7/8/7K w - - 0 1", 5, 6, false, true},
      {"7k/8/8/8/8/P7/8/7K b - - 0 1", 5, 7, false, true},
      // A knight can stop the pawn: never unstoppable.
      {"7k/8/8/8/8/n7/1P6/7K w - - 0 1", 6, 6, false, false},
  };
  for (const RaceCase& c : cases) {
    const PawnFacts p = pawns_of(c.fen);
    CHECK_EQ(int(*p.passer_distance.white), c.distance);
    CHECK_EQ(int(*p.passer_enemy_king_distance.white), c.enemy_king_distance);
    CHECK_EQ(p.passer_in_square.white, c.in_square);
    CHECK_EQ(p.passer_unstoppable.white, c.unstoppable);
  }
}

TEST(square_rule_agrees_with_stockfish_mates_in_hand_positions) {
  // Checked by hand with Stockfish (`go depth 28`): it finds a mate for the pawn's side in
  // the first two (the king cannot catch the pawn) and scores the third 0 (it can).
  CHECK(pawns_of("7k/8/8/8/8/8/P7/7K b - - 0 1").passer_unstoppable.white);
  CHECK(pawns_of("k7/7p/8/8/8/8/8/K7 w - - 0 1").passer_unstoppable.black);
  CHECK(!pawns_of("7k/8/8/8/8/8/1P6/7K b - - 0 1").passer_unstoppable.white);
}

TEST(lead_passer_is_the_most_advanced_then_the_one_nearer_file_a) {
  const PawnFacts same_rank = pawns_of("4k3/8/8/8/1P4P1/8/8/4K3 w - - 0 1");
  CHECK_EQ(int(*same_rank.passer_lead_rank.white), 4);
  CHECK_EQ(int(*same_rank.passer_enemy_king_distance.white), 3);  // e8 to b8, not g8
  CHECK_EQ(int(*same_rank.passer_own_king_distance.white), 7);
  CHECK(!same_rank.passers_connected.white);
  const PawnFacts black = pawns_of("4k3/8/8/6p1/8/1p6/8/4K3 w - - 0 1");
  CHECK_EQ(int(*black.passer_lead_rank.black), 6);  // b3 is Black's sixth rank
  CHECK_EQ(int(*black.passer_distance.black), 2);
  CHECK_EQ(int(*black.passer_enemy_king_distance.black), 3);  // e1 to b1
}

TEST(pawn_structure_edge_cases) {
  // A chain a2-b3-c4: length 3; its base counts as attacked only when Black attacks a2.
  PawnFacts p = pawns_of("4k3/8/8/8/2P5/1P6/P7/4K3 w - - 0 1");
  CHECK_EQ(int(p.chain_max_length.white), 3);
  CHECK(!p.chain_base_attacked.white);
  CHECK_EQ(p.defended.white, squares({"b3", "c4"}));
  p = pawns_of("r3k3/8/8/8/2P5/1P6/P7/4K3 w - - 0 1");
  CHECK(p.chain_base_attacked.white);
  // A pawn on file a has only file b beside it; a king on file a is sheltered on a, b, c.
  p = pawns_of("4k3/8/8/8/8/8/P1P5/4K3 w - - 0 1");
  CHECK_EQ(p.isolated.white, squares({"a2", "c2"}));
  CHECK_EQ(int(p.islands.white), 2);
  p = pawns_of("k7/pppp4/8/8/8/8/2P5/4K3 w - - 0 1");
  CHECK_EQ(int(p.half_open_at_enemy_king.white), 2);  // a and b of a, b, c; d is no shield file
  // Rams: e4 against e5, both fixed.
  p = pawns_of("4k3/8/8/4p3/4P3/8/8/4K3 w - - 0 1");
  CHECK_EQ(int(p.rams), 1);
  CHECK_EQ(int(p.fixed_pawns.white), 1);
  CHECK_EQ(int(p.fixed_pawns.black), 1);
  // A file with only Black pawns is semi-open for White.
  p = pawns_of("4k3/3p4/8/8/8/8/8/4K3 w - - 0 1");
  CHECK(p.semi_open_files.white.contains(File::D));
  CHECK(!p.semi_open_files.black.contains(File::D));
  CHECK_EQ(p.open_files.count(), 7);
  // Doubled pawns are both members.
  p = pawns_of("4k3/8/8/8/8/2P5/2P5/4K3 w - - 0 1");
  CHECK_EQ(p.doubled.white, squares({"c2", "c3"}));
  CHECK_EQ(int(p.count_by_file.white[2]), 2);
}

TEST(backward_candidate_and_lever_follow_their_definitions) {
  // d3 has no friend beside it on its rank or behind (c4 and e4 are ahead) and e5 hits d4.
  PawnFacts p = pawns_of("4k3/8/8/4p3/2P1P3/3P4/8/4K3 w - - 0 1");
  CHECK_EQ(p.backward.white, squares({"d3"}));
  CHECK_EQ(int(p.backward_on_semi_open.white), 1);  // no Black pawn on file d
  // b4 with a4 beside it against one Black pawn on a6 ahead: a candidate.
  p = pawns_of("4k3/8/p7/8/PP6/8/8/4K3 w - - 0 1");
  CHECK(p.candidates.white.contains(Square::B4));
  CHECK(!p.candidates.white.contains(Square::A4));  // blocked on its own file
  // d4 attacks e5: one lever each way.
  p = pawns_of("4k3/8/8/4p3/3P4/8/8/4K3 w - - 0 1");
  CHECK_EQ(int(p.levers.white), 1);
  CHECK_EQ(int(p.levers.black), 1);
}

TEST(holes_are_squares_no_pawn_of_the_side_can_ever_attack) {
  // White pawns on c2 and e4: the c2 pawn can still reach every d-file square from d3 up,
  // the e4 pawn f5 and above; f3 and f4 lie behind everything that could cover them, and
  // nothing on file b can ever cover a3.
  const PawnFacts p = pawns_of("4k3/8/8/8/4P3/8/2P5/4K3 w - - 0 1");
  CHECK(!p.holes.white.contains(Square::D3));
  CHECK(!p.holes.white.contains(Square::D6));
  CHECK(p.holes.white.contains(Square::F4));
  CHECK(p.holes.white.contains(Square::F3));
  CHECK(!p.holes.white.contains(Square::F5));
  CHECK(p.holes.white.contains(Square::A3));
}

TEST(pawn_group_equals_its_square_by_square_version_on_random_positions) {
  const std::vector<Sample> positions = random_walks(20000, 20261212);
  int with_passers = 0;
  for (const Sample& w : positions) with_passers += !pawns_of_position(w.position).passed.white.empty();
  CHECK(positions.size() > 10000);
  CHECK(with_passers > 1000);
  CHECK_EQ(count_agreeing(positions, pawns_of_position, naive_pawns), int(positions.size()));
}

TEST(pawn_group_of_the_mirror_is_the_mirrored_group) {
  CHECK(mirror_symmetric(random_walks(10000, 7), pawns_of_position));
}

TEST(summary_line_two_reads_the_pawn_group) {
  const auto line_two = [](std::string_view fen) {
    const std::string text = facts::summary(facts_of(fen));
    const auto start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  CHECK_EQ(line_two("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
           std::string("pawns: passed \u2014 / \u2014, islands 1 / 1, open files \u2014"));
  CHECK_EQ(line_two("4k3/8/8/8/8/8/P6P/4K3 w - - 0 1"),
           std::string("pawns: passed a2 h2 / \u2014, islands 2 / 0, open files bcdefg"));
}
