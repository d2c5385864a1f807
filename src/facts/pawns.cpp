// The pawn structure: passers and their race, weaknesses, chains, majorities and holes.
#include "facts/groups.hpp"
#include "facts/spans.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

// The longest run of pawns from `pawns` each defending the next along one diagonal, and
// whether the base of some run of two or more stands on `attacked`.
struct Chains {
  int longest = 0;
  bool base_attacked = false;
};

Chains chains_of(Colour c, SquareSet pawns, SquareSet attacked) {
  Chains out;
  if (pawns.empty()) return out;
  out.longest = 1;
  const int forward = c == Colour::White ? 1 : -1;
  for (Square s : pawns) {
    const int f = index(file_of(s)), r = index(rank_of(s));
    for (int d : {-1, 1}) {
      int length = 1;
      for (int nf = f + d, nr = r + forward; nf >= 0 && nf < FILE_NB && nr >= 0 && nr < RANK_NB &&
                                             pawns.contains(make_square(File(nf), Rank(nr)));
           nf += d, nr += forward)
        ++length;
      if (length > out.longest) out.longest = length;
      if (length < 2) continue;
      // The start of a run is a base when nothing behind it on the same diagonal defends it.
      const int bf = f - d, br = r - forward;
      const bool defended = bf >= 0 && bf < FILE_NB && br >= 0 && br < RANK_NB &&
                            pawns.contains(make_square(File(bf), Rank(br)));
      if (!defended && attacked.contains(s)) out.base_attacked = true;
    }
  }
  return out;
}

// The passer nearest promotion; between equals, the one nearer file a.
Square lead_passer(Colour c, SquareSet passed) {
  Square best = passed.lowest();
  for (Square s : passed) {
    const int r = relative_rank(c, s), br = relative_rank(c, best);
    if (r > br || (r == br && index(file_of(s)) < index(file_of(best)))) best = s;
  }
  return best;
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

    SquareSet passed, candidates, doubled, isolated, backward;
    int levers = 0;
    for (Square s : own) {
      const File f = file_of(s);
      const SquareSet ahead = ranks_ahead(us, s), beside = adjacent_files(f);
      ++out.count_by_file[us][index(f)];
      ++out.count_by_rank[us][relative_rank(us, s)];
      if (!(own & file_squares(f)).without(s).empty()) doubled |= SquareSet::of(s);
      if ((own & beside).empty()) isolated |= SquareSet::of(s);
      if (!(scan.attacks_from[index(s)] & enemy).empty()) ++levers;
      if ((enemy & ahead & (beside | file_squares(f))).empty()) {
        passed |= SquareSet::of(s);
        continue;
      }
      const SquareSet support = own & (beside - ahead);
      if ((enemy & ahead & file_squares(f)).empty() && (enemy & ahead & beside).count() <= support.count())
        candidates |= SquareSet::of(s);
      if (support.empty() && enemy_pawn_attacks.contains(stop_square(us, s))) backward |= SquareSet::of(s);
    }
    out.passed[us] = passed;
    out.candidates[us] = candidates;
    out.doubled[us] = doubled;
    out.isolated[us] = isolated;
    out.backward[us] = backward;
    out.levers[us] = saturate8(levers);

    const SquareSet defended = own & scan.attacked_by(us, Role::Pawn);
    out.defended[us] = defended;
    out.passer_protected[us] = saturate8((passed & defended).count());

    const FileSet files = files_of(own);
    int islands = 0;
    for (int f = 0; f < FILE_NB; ++f)
      if (files.contains(File(f)) && (f == 0 || !files.contains(File(f - 1)))) ++islands;
    out.islands[us] = saturate8(islands);
    out.semi_open_files[them] = files - files_of(enemy);

    bool connected = false;
    for (Square s : passed)
      if (!(passed & adjacent_files(file_of(s))).empty()) connected = true;
    out.passers_connected[us] = connected;

    const Chains chains = chains_of(us, own, scan.attacks[them]);
    out.chain_max_length[us] = saturate8(chains.longest);
    out.chain_base_attacked[us] = chains.base_attacked;

    constexpr SquareSet QUEENSIDE(0x0F0F0F0F0F0F0F0FULL);
    queenside[us] = (own & QUEENSIDE).count();
    kingside[us] = (own - QUEENSIDE).count();

    // A square is a hole when no pawn of the side can ever attack it: pawns only move
    // forward, so that is every square outside the forward attack spans of its pawns.
    SquareSet reach;
    for (Square s : own) reach |= ranks_ahead(us, s) & adjacent_files(file_of(s));
    SquareSet middle;
    for (int r = 2; r <= 5; ++r) middle |= relative_rank_squares(us, r);
    out.holes[us] = middle - reach;
    out.holes_occupied[us] =
        saturate8((out.holes[us] & (scan.of(them, Role::Knight) | scan.of(them, Role::Bishop))).count());

    int fixed = 0, blocked = 0, free_path = 0;
    for (Square s : own) {
      const Square stop = stop_square(us, s);
      if (scan.occupied.contains(stop)) ++fixed;
      if (!passed.contains(s)) continue;
      if (scan.occupancy[them].contains(stop)) ++blocked;
      if ((front_span(us, s) & scan.occupied).empty()) ++free_path;
    }
    out.fixed_pawns[us] = saturate8(fixed);
    out.blocked_passers[us] = saturate8(blocked);
    out.passer_free_path[us] = saturate8(free_path);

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

  out.open_files = ~(files_of(out.pawns.white) | files_of(out.pawns.black));
  out.rams = saturate8((SquareSet(bb::shift<bb::NORTH>(out.pawns.white.bits)) & out.pawns.black).count());
  for (Colour us : {Colour::White, Colour::Black}) {
    out.queenside_majority[us] = queenside[us] > queenside[~us];
    out.kingside_majority[us] = kingside[us] > kingside[~us];
    const FileSet shield = shield_files_of(file_of(scan.king[~us]));
    out.half_open_at_enemy_king[us] = saturate8((shield & out.semi_open_files[us]).count());
    int on_semi_open = 0;
    for (Square s : out.backward[us])
      if (out.semi_open_files[~us].contains(file_of(s))) ++on_semi_open;
    out.backward_on_semi_open[us] = saturate8(on_semi_open);
  }
  return out;
}

}  // namespace varo::facts
