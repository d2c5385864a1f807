// The pawn structure: passers and their race, weaknesses, chains, majorities and holes.
#include "facts/groups.hpp"
#include "facts/spans.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

// One step along a diagonal towards `c`'s promotion rank, towards file h (file_step 1) or
// file a (-1); and the step back along the same diagonal.
SquareSet diagonal_forward(Colour c, int file_step, SquareSet set) {
  return step_forward(c, file_step > 0 ? step_east(set) : step_west(set));
}
SquareSet diagonal_backward(Colour c, int file_step, SquareSet set) {
  return step_backward(c, file_step > 0 ? step_west(set) : step_east(set));
}

// Every square of a file holding a member of `set`, and those files.
SquareSet whole_files(SquareSet set) { return fill_forward(Colour::White, fill_backward(Colour::White, set)); }
FileSet file_set(SquareSet set) { return FileSet(std::uint8_t(whole_files(set).bits)); }

// The longest run of `pawns` each defending the next along one diagonal, and whether the
// base of some run of two or more stands on `attacked`.
struct Chains {
  int longest = 0;
  bool base_attacked = false;
};

Chains chains_of(Colour c, SquareSet pawns, SquareSet attacked) {
  Chains out;
  if (pawns.empty()) return out;
  out.longest = 1;
  for (int d : {-1, 1}) {
    // Pawns ending a run of `length` along this diagonal.
    SquareSet ends = pawns;
    for (int length = 2;; ++length) {
      ends = pawns & diagonal_forward(c, d, ends);
      if (ends.empty()) break;
      if (length > out.longest) out.longest = length;
    }
    // A base: nothing behind it on this diagonal, a pawn of the side in front.
    const SquareSet bases = (pawns - diagonal_forward(c, d, pawns)) & diagonal_backward(c, d, pawns);
    if (!(bases & attacked).empty()) out.base_attacked = true;
  }
  return out;
}

// The passer nearest promotion; between equals, the one nearer file a.
Square lead_passer(Colour c, SquareSet passed) {
  for (int r = 6; r >= 1; --r) {
    const SquareSet on_rank = passed & relative_rank_squares(c, r);
    if (!on_rank.empty()) return on_rank.lowest();
  }
  return passed.lowest();
}

}  // namespace

PawnFacts pawn_facts(const Scan& scan) {
  PawnFacts out;
  ByColour<int> queenside{}, kingside{};
  for (Colour us : {Colour::White, Colour::Black}) {
    const Colour them = ~us;
    const SquareSet own = scan.of(us, Role::Pawn), enemy = scan.of(them, Role::Pawn);
    const SquareSet enemy_pawn_attacks = scan.attacked_by(them, Role::Pawn);
    out.pawns[us] = own;

    // A pawn is passed when no enemy pawn stands ahead of it on its file or next to it:
    // when it is outside every enemy pawn's span behind it, widened by a file each way.
    const SquareSet behind_enemy = fill_backward(us, step_backward(us, enemy));
    const SquareSet passed = own - (behind_enemy | step_east(behind_enemy) | step_west(behind_enemy));
    const SquareSet own_files = whole_files(own);
    out.passed[us] = passed;
    out.doubled[us] = own & (fill_forward(us, step_forward(us, own)) | fill_backward(us, step_backward(us, own)));
    out.isolated[us] = own - (step_east(own_files) | step_west(own_files));
    out.levers[us] = saturate8(count_few(own & pawn_attack_set(them, enemy)));

    SquareSet candidates, backward;
    for (Square s : own - passed) {
      const File f = file_of(s);
      const SquareSet ahead = ranks_ahead(us, s), beside = adjacent_files(f);
      const SquareSet support = own & (beside - ahead);
      if ((enemy & ahead & file_squares(f)).empty() && count_few(enemy & ahead & beside) <= count_few(support))
        candidates |= SquareSet::of(s);
      if (support.empty() && enemy_pawn_attacks.contains(stop_square(us, s))) backward |= SquareSet::of(s);
    }
    out.candidates[us] = candidates;
    out.backward[us] = backward;

    for (Square s : own) {
      ++out.count_by_file[us][index(file_of(s))];
      ++out.count_by_rank[us][relative_rank(us, s)];
    }

    const SquareSet defended = own & scan.attacked_by(us, Role::Pawn);
    out.defended[us] = defended;
    out.passer_protected[us] = saturate8(count_few(passed & defended));

    const FileSet files(std::uint8_t(own_files.bits));
    out.islands[us] = saturate8(count_few(FileSet(std::uint8_t(files.bits & ~(files.bits << 1)))));
    out.semi_open_files[them] = files - file_set(enemy);

    const SquareSet passer_files = whole_files(passed);
    out.passers_connected[us] = !(passed & (step_east(passer_files) | step_west(passer_files))).empty();

    const Chains chains = chains_of(us, own, scan.attacks[them]);
    out.chain_max_length[us] = saturate8(chains.longest);
    out.chain_base_attacked[us] = chains.base_attacked;

    constexpr SquareSet QUEENSIDE(0x0F0F0F0F0F0F0F0FULL);
    queenside[us] = count_few(own & QUEENSIDE);
    kingside[us] = count_few(own - QUEENSIDE);

    // A hole is a square no pawn of the side can ever attack: pawns only move forward, so
    // that is every square outside the forward attack spans of its pawns.
    const SquareSet middle = relative_rank_squares(us, 2) | relative_rank_squares(us, 3) |
                             relative_rank_squares(us, 4) | relative_rank_squares(us, 5);
    out.holes[us] = middle - fill_forward(us, scan.attacked_by(us, Role::Pawn));
    out.holes_occupied[us] =
        saturate8(count_few(out.holes[us] & (scan.of(them, Role::Knight) | scan.of(them, Role::Bishop))));

    out.fixed_pawns[us] = saturate8(count_few(own & step_backward(us, scan.occupied)));
    out.blocked_passers[us] = saturate8(count_few(passed & step_backward(us, scan.occupancy[them])));
    out.passer_free_path[us] = saturate8(count_few(passed - fill_backward(us, step_backward(us, scan.occupied))));

    if (passed.empty()) continue;
    const Square lead = lead_passer(us, passed);
    const Square queening = promotion_square(us, lead);
    const int tempo = scan.side_to_move == them ? 1 : 0;
    const auto catch_distance = [&](Square promotes) {
      const int d = distance(scan.king[them], promotes) - tempo;
      return d < 0 ? 0 : d;
    };
    out.passer_lead_rank[us] = u8(relative_rank(us, lead) + 1);
    out.passer_distance[us] = u8(7 - relative_rank(us, lead));
    out.passer_own_king_distance[us] = u8(distance(scan.king[us], queening));
    out.passer_enemy_king_distance[us] = u8(distance(scan.king[them], queening));
    out.passer_in_square[us] = catch_distance(queening) <= race_pushes(us, lead);

    const bool enemy_pieces = !(scan.occupancy[them] - scan.of(them, Role::Pawn) - scan.of(them, Role::King)).empty();
    bool unstoppable = false;
    if (!enemy_pieces)
      for (Square s : passed)
        if (race_pushes(us, s) < catch_distance(promotion_square(us, s))) unstoppable = true;
    out.passer_unstoppable[us] = unstoppable;
  }

  out.open_files = ~file_set(out.pawns.white | out.pawns.black);
  out.rams = saturate8(count_few(step_forward(Colour::White, out.pawns.white) & out.pawns.black));
  for (Colour us : {Colour::White, Colour::Black}) {
    out.queenside_majority[us] = queenside[us] > queenside[~us];
    out.kingside_majority[us] = kingside[us] > kingside[~us];
    const FileSet shield = shield_files_of(file_of(scan.king[~us]));
    out.half_open_at_enemy_king[us] = saturate8(count_few(shield & out.semi_open_files[us]));
    int on_semi_open = 0;
    for (Square s : out.backward[us])
      if (out.semi_open_files[~us].contains(file_of(s))) ++on_semi_open;
    out.backward_on_semi_open[us] = saturate8(on_semi_open);
  }
  return out;
}

}  // namespace varo::facts
