// The move-driven groups: a side's one-ply tactics, its captures judged by the exchange
// they start, and, on request, what each of its legal moves does (the annotated moves).
//
// Every legal move is played once, without the hash, and read on the result. The work per
// move is cut to what the move can change:
// - the opponent's replies are only looked for where the answer can be "none": after a
//   check, or when no unpinned pawn push or knight move settles it at once;
// - discovered attacks are looked for only from sliders that saw a square the move empties;
// - exchange values are recomputed only on units whose lines or knight squares meet a square
//   the move touched; every other unit keeps the value it has before the move.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/values.hpp"
#include "moves/generator.hpp"
#include "variant/rules.hpp"

namespace varo::facts {

namespace {

// The squares from which a unit can bear on `s`, directly or through a line: its queen
// lines and knight squares. A move that touches none of them leaves the exchange on `s` as it was.
inline Bitboard reach(Square s) { return rook_rays(s) | bishop_rays(s) | knight_attacks(s); }

inline Bitboard reach_of(Bitboard squares) {
  Bitboard out = 0;
  while (squares) out |= reach(bb::pop(squares));
  return out;
}

// What `side` wins by taking the unit of `role` on `s` first, counting no capture or a loss as 0.
int threat_gain(const Placement& placement, Square s, Colour side, Role role, SquareSet occ) {
  const Swap swap = forced_swap(placement, s, side, unit_value(role), occ);
  return swap.captured && swap.gain > 0 ? swap.gain : 0;
}

Placement placement_of(const Board& b) {
  Placement p;
  for (Colour c : {Colour::White, Colour::Black})
    for (int r = 0; r < ROLE_NB; ++r) p[c][r] = SquareSet(b.pieces(c, Role(r)));
  return p;
}

// Units of `c` other than the king that the enemy attacks and their own side does not.
SquareSet hanging_units(const Scan& scan, Colour c) {
  return ((scan.occupancy[c] - scan.of(c, Role::King)) & scan.attacks[~c]) - scan.attacks[c];
}

// The knights, bishops, rooks and queens of `by` whose attacks meet the ring of the king on `king`.
int ring_attackers(const Scan& scan, Colour by, Square king) {
  const Bitboard ring = king_attacks(king);
  int n = 0;
  for (int r = index(Role::Knight); r <= index(Role::Queen); ++r)
    for (Square s : scan.units[by][r]) n += (scan.attacks_from[index(s)].bits & ring) != 0;
  return n;
}

SquareSet pieces_of(const Board& b, Colour c) {
  return SquareSet(b.pieces(c) & ~b.pieces(Role::Pawn) & ~b.pieces(Role::King));
}

// Whether the side to move on `b`, not in check, surely has a legal move: an unpinned pawn
// with its stop square empty or an unpinned knight with a square not held by its own side.
bool surely_can_move(const Board& b) {
  const Colour c = b.side;
  const Bitboard free = b.pieces(c) & ~b.pinned, occ = b.occupied();
  const Bitboard pawns = b.pieces(c, Role::Pawn) & free;
  const Bitboard stops = c == Colour::White ? pawns << 8 : pawns >> 8;
  if (stops & ~occ) return true;
  for (Bitboard n = b.pieces(c, Role::Knight) & free; n;)
    if (knight_attacks(bb::pop(n)) & ~b.pieces(c)) return true;
  return false;
}

class Pass {
 public:
  Pass(const TacticsInput& in, AnnotatedMoves* sink, TacticsFacts& out)
      : in_(in), sink_(sink), out_(out), us_(in.pos.side_to_move()), them_(~us_), board_(in.pos.board()) {}

  void run() {
    out_.available[us_] = true;
    out_.legal_move_count[us_] = saturate16(in_.moves.size());
    out_.no_safe_moves[us_] = true;
    if (in_.moves.empty()) return;
    placement_ = facts::placement_of(in_.pos);
    sliders_ = board_.pieces(us_, Role::Bishop) | board_.pieces(us_, Role::Rook) | board_.pieces(us_, Role::Queen);
    for (Bitboard b = sliders_; b;) slider_sight_ |= in_.scan.attacks_from[index(bb::pop(b))].bits;
    read_baseline();
    if (sink_) {
      hanging_before_ = {hanging_units(in_.scan, Colour::White), hanging_units(in_.scan, Colour::Black)};
      enemy_ring_before_ = ring_attackers(in_.scan, us_, in_.scan.king[them_]);
      own_ring_before_ = ring_attackers(in_.scan, them_, in_.scan.king[us_]);
    }
    for (const Move& m : in_.moves) play(m);
  }

 private:
  // What one move does to the board.
  struct Played {
    Role mover;           // on the origin before the move
    Role lands_as;        // on the landing square after it: the promoted role, the king for castling
    Square lands;         // the moved unit's square after the move (the king's, for castling)
    Bitboard landed;      // the squares the move fills
    Bitboard vacated;     // the squares it empties
    std::optional<Role> victim;
    Square victim_square;
  };

  // The exchange value of every enemy non-king unit with the side capturing first, and the
  // largest of them: the side's threat before any move.
  void read_baseline() {
    const SquareSet occ = in_.pos.occupied();
    const SquareSet attacked = in_.scan.attacks[us_];
    for (Square s : SquareSet(board_.pieces(them_) & ~board_.pieces(Role::King)) & attacked) {
      const int g = threat_gain(placement_, s, us_, board_.role_at(s), occ);
      gain_before_[index(s)] = g;
      baseline_ = std::max(baseline_, g);
    }
  }

  Played describe(const Move& m) const {
    Played p;
    p.mover = board_.role_at(m.origin);
    p.lands_as = m.promotion() ? *m.promotion() : p.mover;
    p.victim_square = m.destination;
    if (m.is_castling()) {
      const Wing w = castling_wing(m.origin, m.destination);
      p.lands = castled_king(us_, w);
      p.landed = bb::of(p.lands) | bb::of(castled_rook(us_, w));
      p.vacated = (bb::of(m.origin) | bb::of(m.destination)) & ~p.landed;
      return p;
    }
    p.lands = m.destination;
    p.landed = bb::of(m.destination);
    p.vacated = bb::of(m.origin);
    if (m.is_en_passant()) {
      p.victim_square = make_square(file_of(m.destination), rank_of(m.origin));
      p.vacated |= bb::of(p.victim_square);
    }
    if (m.is_capture()) p.victim = board_.role_at(p.victim_square);
    return p;
  }

  // The squares the side's sliders newly attack after the move: only a slider that saw a
  // square the move empties can gain any, and it must be left standing.
  Bitboard uncovered(const Move& m, const Played& p, const Board& after) const {
    if (!(p.vacated & slider_sight_)) return 0;
    Bitboard gained = 0;
    for (Bitboard b = sliders_ & ~(bb::of(m.origin) | bb::of(m.destination) | p.landed); b;) {
      const Square s = bb::pop(b);
      const Bitboard before = in_.scan.attacks_from[index(s)].bits;
      if (before & p.vacated) gained |= attacks_of(board_.role_at(s), s, us_, SquareSet(after.occupied())).bits & ~before;
    }
    return gained;
  }

  void play(const Move& m) {
    const Played p = describe(m);
    const Position after_pos = in_.pos.after_unhashed(m.origin, m.destination, m.promotion(), p.mover);
    const Board& after = after_pos.board();
    const SquareSet occ(after.occupied());
    const bool capture = m.is_capture();
    const std::optional<Role> promotion = m.promotion();
    const Bitboard checkers = after.checkers;
    const bool checks = checkers != 0;
    TacticsFacts& t = out_;
    const Colour us = us_;

    // The destination's safety, when anything still reads it.
    const bool safe = (t.no_safe_moves[us] || checks || promotion || sink_) &&
                      safe_square(after_pos, p.lands, p.lands_as, us);
    if (safe) t.no_safe_moves[us] = false;

    const int see = capture || promotion || sink_ ? see_capture(in_.pos, m) : 0;

    // Discovered attacks on enemy knights, bishops, rooks and queens.
    const Bitboard gained = uncovered(m, p, after);
    const Bitboard discovered = gained & pieces_of(after, them_).bits;
    if (discovered) t.discovered_attack_available[us] = true;
    if (discovered & after.pieces(them_, Role::Queen)) t.discovered_attack_on_queen[us] = true;

    // Exchange values after the move, recomputed only where the move touched a line and
    // only on units the side may then attack: those it attacked before, those the moved
    // unit attacks, those a slider newly sees (any, after castling, which moves a rook too).
    const Bitboard sees = attacks_of(p.lands_as, p.lands, us, occ).bits;
    const Bitboard may_attack = m.is_castling() ? ~Bitboard(0) : in_.scan.attacks[us].bits | sees | gained;
    const SquareSet enemy_units(after.pieces(them_) & ~after.pieces(Role::King));
    const SquareSet touched = SquareSet(reach_of(p.vacated | p.landed)) & enemy_units;
    std::optional<Placement> placement_after;
    auto gain_after = [&](Square s) {
      if (!touched.contains(s)) return gain_before_[index(s)];
      if (!bb::has(may_attack, s)) return 0;
      if (!placement_after) placement_after = placement_of(after);
      return threat_gain(*placement_after, s, us, after.role_at(s), occ);
    };
    if (!capture && !t.quiet_threat_available[us]) {
      // A capture wins at most the unit, and the promotion when a pawn takes on the last rank.
      const Bitboard last_rank = bb::rank(us == Colour::White ? Rank::R8 : Rank::R1);
      for (Square s : touched & SquareSet(may_attack))
        if (unit_value(after.role_at(s)) + (bb::has(last_rank, s) ? 8 : 0) > baseline_ && gain_after(s) > baseline_) {
          t.quiet_threat_available[us] = true;
          break;
        }
    }

    if (sink_) annotate(m, p, after_pos, safe, see, discovered != 0, enemy_units, gain_after);

    if (checks) {
      t.check_count[us] = saturate16(t.check_count[us] + 1);
      flag_role(p.mover, t.check_by_pawn, t.check_by_knight, t.check_by_bishop, t.check_by_rook, t.check_by_queen);
      if (safe) {
        t.safe_check_count[us] = saturate16(t.safe_check_count[us] + 1);
        flag_role(p.mover, t.safe_check_by_pawn, t.safe_check_by_knight, t.safe_check_by_bishop,
                  t.safe_check_by_rook, t.safe_check_by_queen);
        if (capture) t.safe_check_capturing[us] = true;
      }
      if (bb::many(checkers)) t.double_check_available[us] = true;
      if (checkers & ~p.landed) t.discovered_check_available[us] = true;
      const Bitboard majors = after.pieces(us, Role::Rook) | after.pieces(us, Role::Queen);
      if (in_.king.back_rank_risk[them_] && (checkers & majors & bb::rank(rank_of(after.king(them_)))))
        t.back_rank_mate_threat[us] = true;
      if (!t.mate_in_1[us] && !has_legal_move(after_pos)) t.mate_in_1[us] = true;
    } else if (!t.stalemate_in_1[us] && !surely_can_move(after) && !has_legal_move(after_pos)) {
      t.stalemate_in_1[us] = true;
    }

    if (promotion) {
      const FileSet file = FileSet::of(file_of(m.destination));
      t.promotion_files[us] = t.promotion_files[us] | file;
      if (safe) t.safe_promotion_files[us] = t.safe_promotion_files[us] | file;
      switch (*promotion) {
        case Role::Queen: t.promotes_to_queen[us] = true; break;
        case Role::Rook: t.promotes_to_rook[us] = true; break;
        case Role::Bishop: t.promotes_to_bishop[us] = true; break;
        case Role::Knight: t.promotes_to_knight[us] = true; break;
        default: break;
      }
      if (see > 0) t.promotion_see_positive[us] = true;
    }

    if (capture) {
      t.capture_count[us] = saturate16(t.capture_count[us] + 1);
      if (see > 0) t.winning_capture_available[us] = true;
      t.winning_capture_max_gain[us] = std::max({t.winning_capture_max_gain[us], see, 0});
      if (in_.attacks.hanging[them_].contains(p.victim_square)) {
        t.captures_hanging[us] = true;
        t.hanging_victim_max_value[us] = std::max(t.hanging_victim_max_value[us], unit_value(*p.victim));
      }
      if (see == 0) t.equal_capture_count[us] = saturate16(t.equal_capture_count[us] + 1);
      if (see < 0) t.losing_capture_count[us] = saturate16(t.losing_capture_count[us] + 1);
    }

    forks_and_lines(p, after, sees);
  }

  void flag_role(Role r, ByColour<bool>& pawn, ByColour<bool>& knight, ByColour<bool>& bishop, ByColour<bool>& rook,
                 ByColour<bool>& queen) const {
    switch (r) {
      case Role::Pawn: pawn[us_] = true; break;
      case Role::Knight: knight[us_] = true; break;
      case Role::Bishop: bishop[us_] = true; break;
      case Role::Rook: rook[us_] = true; break;
      case Role::Queen: queen[us_] = true; break;
      case Role::King: break;
    }
  }

  // Forks by the moved unit, and the pins and skewers a slider makes from where it lands.
  void forks_and_lines(const Played& p, const Board& after, Bitboard sees) {
    TacticsFacts& t = out_;
    const Role r = p.lands_as;
    const Bitboard occ = after.occupied();
    const Bitboard targets = sees & after.pieces(them_);
    if (!targets) return;

    if (bb::many(targets)) {
      int counted = 0, most = 0;
      bool royal = false;
      for (Bitboard b = targets; b;) {
        const Square s = bb::pop(b);
        const Role victim = after.role_at(s);
        if (ranking_value(victim) <= ranking_value(r) && after.attackers_to(s, occ, them_)) continue;
        ++counted;
        most = std::max(most, FORK_TARGET_VALUE[index(victim)]);
        royal |= victim == Role::King;
      }
      if (counted >= 2) {
        t.fork_count[us_] = saturate16(t.fork_count[us_] + 1);
        t.fork_max_value[us_] = std::max(t.fork_max_value[us_], most);
        if (r == Role::Knight) t.knight_fork_available[us_] = true;
        if (royal) t.royal_fork_available[us_] = true;
      }
    }

    if (r != Role::Bishop && r != Role::Rook && r != Role::Queen) return;
    bool pins = false;
    for (Bitboard b = targets; b;) {
      const Square s = bb::pop(b);
      // The first unit behind the target: what the slider newly sees with the target lifted.
      const Bitboard behind = attacks_of(r, p.lands, us_, SquareSet(occ & ~bb::of(s))).bits & ~sees & occ;
      if (!(behind & after.pieces(them_))) continue;
      if (ranking_value(after.role_at(bb::lowest(behind))) > ranking_value(after.role_at(s))) pins = true;
      else t.skewer_creation_available[us_] = true;
    }
    if (pins) t.pin_creation_count[us_] = saturate16(t.pin_creation_count[us_] + 1);
  }

  template <class GainAfter>
  void annotate(const Move& m, const Played& p, const Position& after_pos, bool safe, int see, bool discovers,
                SquareSet enemy_units, GainAfter& gain_after) {
    const Board& after = after_pos.board();
    const Scan& before = in_.scan;
    const Colour us = us_, them = them_;
    MoveFacts f;
    f.victim = p.victim;
    f.mover = p.mover;
    f.promotion = m.promotion();
    f.gives_check = after.checkers != 0;
    f.gives_safe_check = f.gives_check && safe;
    f.is_safe = safe;
    f.captures_hanging = p.victim && in_.attacks.hanging[them].contains(p.victim_square);
    f.moves_attacked_unit = before.attacks[them].contains(m.origin);
    f.escapes_attack = f.moves_attacked_unit && safe;
    f.to_attacked_by_pawn = (pawn_attacks(us, p.lands) & after.pieces(them, Role::Pawn)) != 0;
    f.is_castling = m.is_castling();
    f.is_en_passant = m.is_en_passant();
    f.see = see;
    for (Square s : enemy_units) f.threat_created_max = std::max(f.threat_created_max, gain_after(s));
    const Bitboard checkers_before = board_.checkers;
    f.blocks_check = checkers_before && !bb::many(checkers_before) &&
                     bb::has(between(board_.king(us), bb::lowest(checkers_before)), m.destination);
    f.advances_passer = p.mover == Role::Pawn && in_.pawns.passed[us].contains(m.origin);

    const Scan scan = scan_of(after_pos);
    if (p.mover == Role::Pawn || m.is_capture()) {
      const PawnFacts now = pawn_facts(scan);
      const PawnFacts& was = in_.pawns;
      f.creates_passer = now.passed[us].count() > was.passed[us].count();
      f.creates_isolated = now.isolated[us].count() > was.isolated[us].count();
      f.creates_doubled = now.doubled[us].count() > was.doubled[us].count();
      f.creates_backward = now.backward[us].count() > was.backward[us].count();
      const Bitboard pawns_was = board_.pieces(us, Role::Pawn), pawns_now = after.pieces(us, Role::Pawn);
      for (File file : in_.king.shield_files[them])
        if ((pawns_was & bb::file(file)) && !(pawns_now & bb::file(file))) f.opens_file_at_enemy_king = true;
    }
    f.enemy_king_attackers_delta = ring_attackers(scan, us, scan.king[them]) - enemy_ring_before_;
    f.mover_king_attackers_delta = ring_attackers(scan, them, scan.king[us]) - own_ring_before_;
    const ByColour<SquareSet> hanging_after{hanging_units(scan, Colour::White), hanging_units(scan, Colour::Black)};
    f.mover_hanging_delta = hanging_after[us].count() - hanging_before_[us].count();
    f.enemy_hanging_delta = hanging_after[them].count() - hanging_before_[them].count();
    const SquareSet exposed = hanging_after[us] & pieces_of(after, us);
    const SquareSet exposed_before = hanging_before_[us] & pieces_of(board_, us);
    f.leaves_unit_hanging = !(exposed - exposed_before).empty();
    f.gives_discovered_attack = discovers;
    if (!sink_->push({m, f})) throw std::logic_error("annotated-move list full");
  }

  const TacticsInput& in_;
  AnnotatedMoves* sink_;
  TacticsFacts& out_;
  const Colour us_, them_;
  const Board& board_;
  Placement placement_{};
  std::array<int, SQUARE_NB> gain_before_{};
  int baseline_ = 0;
  Bitboard sliders_ = 0, slider_sight_ = 0;  // the side's bishops, rooks and queens, and what they attack
  ByColour<SquareSet> hanging_before_{};
  int enemy_ring_before_ = 0, own_ring_before_ = 0;
};

}  // namespace

// `replies` is not needed: whether the opponent has a reply is answered without listing them.
void tactics(const TacticsInput& in, MoveList&, AnnotatedMoves* sink, TacticsFacts& out) {
  Pass(in, sink, out).run();
}

void exchange_facts(const Position& pos, const MoveList& moves, ExchangeFacts& out) {
  const Colour us = pos.side_to_move();
  bool any = false;
  int best = 0;
  for (const Move& m : moves) {
    if (!m.is_capture()) continue;
    const int s = see_capture(pos, m);
    best = any ? std::max(best, s) : s;
    any = true;
    if (s > 0) {
      out.see_positive_capture_count[us] = saturate16(out.see_positive_capture_count[us] + 1);
      out.see_positive_total[us] += s;
    } else if (s == 0) {
      out.see_equal_capture_count[us] = saturate16(out.see_equal_capture_count[us] + 1);
    }
  }
  out.see_best_capture[us] = best;
}

}  // namespace varo::facts
