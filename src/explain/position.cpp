// Explanations for one position: castling, en passant, pins, skewers and stalemate.
#include <algorithm>

#include "explain/english.hpp"
#include "explain/explain.hpp"
#include "moves/generator.hpp"

namespace varo::explain {
namespace {

std::string colour_word(Colour c) { return c == Colour::White ? "White" : "Black"; }
std::string wing_word(Wing w) { return w == Wing::Short ? "short" : "long"; }

// Values are only compared with each other; a king at 100 outranks every other unit, so a king in
// front always forms a skewer.
int unit_value(Role r) {
  switch (r) {
    case Role::Pawn: return 1;
    case Role::Knight:
    case Role::Bishop: return 3;
    case Role::Rook: return 5;
    case Role::Queen: return 9;
    case Role::King: return 100;
  }
  return 0;
}

// Queens take the union of both slider patterns, and every non-slider role gets an empty set.
Bitboard slider_attacks(Role r, Square s, Bitboard occ) {
  Bitboard a = 0;
  if (r == Role::Bishop || r == Role::Queen) a |= bishop_attacks(s, occ);
  if (r == Role::Rook || r == Role::Queen) a |= rook_attacks(s, occ);
  return a;
}

// Only the covered squares are named; the covering units in each pair are dropped.
std::string names(const std::vector<SquareCover>& covers) {
  std::vector<std::string> texts;
  for (const auto& [s, by] : covers) texts.push_back(square_name(s));
  return english_list(texts);
}

}  // namespace

std::string_view ep_obstacle_name(EpObstacleKind k) {
  switch (k) {
    case EpObstacleKind::Pinned: return "pinned";
    case EpObstacleKind::ExposesKing: return "exposes_king";
    case EpObstacleKind::InCheck: return "in_check";
  }
  return "";
}

std::string_view stuck_name(StuckKind k) {
  switch (k) {
    case StuckKind::Pinned: return "pinned";
    case StuckKind::Blocked: return "blocked";
    case StuckKind::NoMoves: return "no_moves";
  }
  return "";
}

// ---- castling ----

Castling castling(const Position& pos, Colour colour, Wing wing) {
  const Board& b = pos.board();
  const Bitboard occ = b.occupied();
  Castling r;
  r.colour = colour;
  r.wing = wing;
  // Checks are read with the real occupancy, before anything is lifted off the board.
  r.king_in_check_by = SquareSet(b.attackers_to(b.king(colour), occ, ~colour));
  const auto path = b.castling_path(colour, wing);
  r.right = path.has_value();
  // The rook is looked for only when a right exists, and it must stand on the path's rook_from
  // square.
  r.rook_present = r.right && bb::has(b.pieces(colour, Role::Rook), path->rook_from);
  if (r.right && r.rook_present) {
    r.path_blocked = SquareSet(path->must_be_empty & occ);
    // The same judgement as the castling rule: king and rook lifted off the board.
    const Bitboard lifted = path->lifted(occ);
    // Each must_be_safe square covered by any enemy unit is recorded together with its attackers.
    for (Bitboard s = path->must_be_safe; s;) {
      const Square sq = bb::pop(s);
      if (Bitboard by = b.attackers_to(sq, lifted, ~colour)) r.path_attacked.push_back({sq, SquareSet(by)});
    }
  }
  // Castling is allowed only when all five tests pass.
  r.allowed = r.right && r.rook_present && r.king_in_check_by.empty() && r.path_attacked.empty() &&
              r.path_blocked.empty();
  return r;
}

std::string Castling::describe() const {
  if (allowed) return colour_word(colour) + " may castle " + wing_word(wing) + ": nothing stands in its way.";
  std::vector<std::string> reasons;
  // The else-if means a missing rook is reported only when the right itself still holds.
  if (!right)
    reasons.push_back("the right to castle that way is gone");
  else if (!rook_present)
    reasons.push_back("no rook stands on the square the right names");
  if (!king_in_check_by.empty())
    reasons.push_back("the king is in check from " + square_list(king_in_check_by) +
                      ", and a king may not castle out of check");
  if (!path_attacked.empty())
    reasons.push_back("the enemy covers " + names(path_attacked) + ", which the king must cross or land on");
  if (!path_blocked.empty()) reasons.push_back("the path is blocked on " + square_list(path_blocked));
  std::string joined;
  // All applicable reasons are reported, joined with "; ".
  for (std::size_t i = 0; i < reasons.size(); ++i) joined += (i ? "; " : "") + reasons[i];
  return colour_word(colour) + " cannot castle " + wing_word(wing) + ": " + joined + ".";
}

// ---- pins and skewers ----

std::vector<Pin> pins(const Position& pos, Colour colour) {
  const Board& b = pos.board();
  const Square k = b.king(colour);
  const Bitboard queens = b.pieces(~colour, Role::Queen);
  // Candidates are the enemy sliders that would see the king along their own kind of line if the
  // board were empty.
  Bitboard candidates = (bishop_attacks(k, 0) & (b.pieces(~colour, Role::Bishop) | queens)) |
                        (rook_attacks(k, 0) & (b.pieces(~colour, Role::Rook) | queens));
  std::vector<Pin> out;
  while (candidates) {
    const Square s = bb::pop(candidates);
    const Bitboard ray = between(s, k);
    const Bitboard inside = ray & b.occupied();
    // A pin needs exactly one unit between the slider and the king, and that unit must belong to
    // `colour`; a lone enemy unit in between pins nothing.
    if (inside && !bb::many(inside) && (inside & b.pieces(colour)))
      out.push_back({bb::lowest(inside), s, k, SquareSet(ray)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Pin& x, const Pin& y) { return x.pinned < y.pinned; });
  return out;
}

std::string Pin::describe() const {
  return "The unit on " + square_name(pinned) + " may not move off the line between the enemy unit on " +
         square_name(pinner) + " and its own king on " + square_name(king) + ".";
}

std::vector<Skewer> skewers(const Position& pos, Colour colour) {
  const Board& b = pos.board();
  const Bitboard occ = b.occupied(), ours = b.pieces(colour);
  std::vector<Skewer> out;
  for (Role kind : {Role::Bishop, Role::Rook, Role::Queen}) {
    for (Bitboard sliders = b.pieces(~colour, kind); sliders;) {
      const Square s = bb::pop(sliders);
      // The squares this slider attacks with the real occupancy, so the units of `colour` in this
      // set are the ones it hits directly.
      const Bitboard seen = slider_attacks(kind, s, occ);
      for (Bitboard fronts = seen & ours; fronts;) {
        const Square front = bb::pop(fronts);
        // The first unit beyond the front on the slider's line.
        Bitboard beyond = slider_attacks(kind, s, occ & ~bb::of(front)) & ~seen & occ;
        for (; beyond; ) {
          const Square behind = bb::pop(beyond);
          // The behind unit must belong to `colour`, and the front must lie between it and the
          // slider.
          if (!bb::has(between(s, behind), front) || !bb::has(ours, behind)) continue;
          // The comparison is strict, so two equal units such as two rooks on one line form no
          // skewer.
          if (unit_value(b.role_at(front)) > unit_value(b.role_at(behind)))
            out.push_back({s, front, behind, SquareSet(between(s, behind))});
        }
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Skewer& x, const Skewer& y) { return x.front < y.front; });
  return out;
}

std::string Skewer::describe() const {
  return "The unit on " + square_name(front) + " is attacked by the unit on " + square_name(attacker) +
         ", and moving it out of the way exposes the less valuable unit on " + square_name(behind) + " behind it.";
}

// ---- en passant ----

EnPassant en_passant_status(const Position& pos) {
  EnPassant r;
  r.target = pos.ep_square();
  // With no target, captures stays empty.
  if (!r.target) return r;
  const Board& b = pos.board();
  const Colour us = b.side;
  const Square target = *r.target;
  // The pawn that advanced stands one rank nearer to the side to move than the square it skipped.
  const Square pushed = Square(index(target) + (us == Colour::White ? -8 : 8));
  const Square king = b.king(us);
  const Bitboard occ = b.occupied();
  const auto our_pins = pins(pos, us);
  // Only the two files beside the pushed pawn are tried, and off-board files are skipped, so a
  // pawn on the a- or h-file has one neighbour.
  for (int df : {-1, 1}) {
    const int f = int(index(file_of(pushed))) + df;
    if (f < 0 || f > 7) continue;
    const Square origin = make_square(File(f), rank_of(pushed));
    if (!bb::has(b.pieces(us, Role::Pawn), origin)) continue;
    EpCapture c;
    c.origin = origin;
    // Legality comes from the move generator itself; the obstacle tests below run only to explain
    // a capture it rejects.
    c.legal = find_legal_move(pos, origin, target, std::nullopt).has_value();
    if (!c.legal) {
      // The occupancy after the capture: the capturing pawn and the taken pawn leave, and the
      // target fills.
      const Bitboard after = (occ & ~bb::of(origin) & ~bb::of(pushed)) | bb::of(target);
      const Bitboard theirs_after = b.pieces(~us) & ~bb::of(pushed);
      // A check the capture leaves standing: taking the advanced pawn answers its own
      // check, and the pawn landing on the target may block a slider's.
      const Bitboard still = b.checkers & b.attackers_to(king, after, ~us) & theirs_after;
      const auto pin = std::find_if(our_pins.begin(), our_pins.end(), [&](const Pin& p) { return p.pinned == origin; });
      EpObstacle o;
      // The tests run in order: an unanswered check first, then a pin, then a newly uncovered
      // attacker. If none of them matches, forbidden_by stays empty.
      if (still) {
        o.kind = EpObstacleKind::InCheck;
        o.by = SquareSet(b.checkers);
        c.forbidden_by = o;
      } else if (pin != our_pins.end() && !bb::has(pin->ray.bits | bb::of(pin->pinner), target)) {
        o.kind = EpObstacleKind::Pinned;
        o.pinner = pin->pinner;
        o.ray = pin->ray;
        c.forbidden_by = o;
      } else if (Bitboard uncovered = b.attackers_to(king, after, ~us) & theirs_after & ~b.attackers_to(king, occ, ~us)) {
        o.kind = EpObstacleKind::ExposesKing;
        o.attacker = bb::lowest(uncovered);
        // Set when the king and the uncovered attacker both stand on the rank the two pawns share,
        // so both pawns leaving at once opens that rank.
        o.along_rank = rank_of(*o.attacker) == rank_of(pushed) && rank_of(king) == rank_of(pushed);
        c.forbidden_by = o;
      }
    }
    r.captures.push_back(c);
  }
  return r;
}

std::string EnPassant::describe() const {
  if (!target) return "No pawn has just advanced two squares, so no en-passant capture is on offer.";
  const std::string skipped = "A pawn has just skipped " + square_name(*target) + ", and ";
  if (captures.empty()) return skipped + "no pawn of the side to move stands beside it.";
  std::vector<std::string> legal, all;
  for (const auto& c : captures) {
    all.push_back(square_name(c.origin));
    if (c.legal) legal.push_back(square_name(c.origin));
  }
  // Legal origins take precedence; the "may not take" sentence appears only when no pawn beside
  // the target can legally capture.
  if (!legal.empty())
    return skipped + (legal.size() == 1 ? "the pawn on " : "the pawns on ") + english_list(legal) +
           " may take it en passant.";
  return skipped + (all.size() == 1 ? "the pawn on " + all[0] + " stands beside it but may not take."
                                    : "the pawns on " + english_list(all) + " stand beside it but may not take.");
}

std::string EpCapture::describe() const {
  return "The pawn on " + square_name(origin) + (legal ? " may take en passant." : " may not take en passant.");
}

std::string EpObstacle::describe() const {
  switch (kind) {
    case EpObstacleKind::Pinned:
      return "The pawn is pinned against its own king by the unit on " + square_name(*pinner) +
             ", and the capture would step off that line.";
    case EpObstacleKind::ExposesKing:
      return along_rank ? "Both pawns leave the rank at once, which uncovers the king to the unit on " +
                              square_name(*attacker) + "."
                        : "Taking en passant uncovers the king to the unit on " + square_name(*attacker) + ".";
    case EpObstacleKind::InCheck:
      return "The side to move is in check from " + square_list(by) + ", and this capture does not answer it.";
  }
  return "";
}

// ---- stalemate ----

SquareSet pseudo_moves(const Position& pos, Square s) {
  const Board& b = pos.board();
  const Bitboard occ = b.occupied();
  // An empty square returns the empty set before any role is read.
  if (!bb::has(occ, s)) return {};
  const Colour c = bb::has(b.pieces(Colour::White), s) ? Colour::White : Colour::Black;
  const Role r = b.role_at(s);
  Bitboard to = 0;
  switch (r) {
    case Role::Pawn: {
      const int step = c == Colour::White ? 8 : -8;
      const int ahead = int(index(s)) + step;
      // A push needs the square ahead to be on the board and empty, and a double push from the
      // second rank also needs the square beyond to be empty.
      if (ahead >= 0 && ahead < 64 && !bb::has(occ, Square(ahead))) {
        to |= bb::of(Square(ahead));
        const Rank second = c == Colour::White ? Rank::R2 : Rank::R7;
        if (rank_of(s) == second && !bb::has(occ, Square(ahead + step))) to |= bb::of(Square(ahead + step));
      }
      Bitboard targets = b.pieces(~c);
      // The en-passant target counts as a capture only for pawns of the side to move.
      if (auto ep = b.ep_square(); ep && c == b.side) targets |= bb::of(*ep);
      to |= pawn_attacks(c, s) & targets;
      return SquareSet(to);
    }
    case Role::Knight: to = knight_attacks(s); break;
    case Role::King: to = king_attacks(s); break;
    default: to = slider_attacks(r, s, occ); break;
  }
  // Pawn moves return earlier because their pushes already need empty squares; here any
  // own-occupied target is removed. No castling moves are produced.
  return SquareSet(to & ~b.pieces(c));
}

StalemateDetail stalemate_detail(const Position& pos) {
  const Board& b = pos.board();
  const Colour us = b.side;
  StalemateDetail d;
  d.king = b.king(us);
  // With the king lifted off the board, a square directly behind it on a slider's line counts as
  // covered.
  const Bitboard without_king = b.occupied() & ~bb::of(d.king);
  // Every neighbour not held by an own unit is recorded together with its attackers.
  for (Bitboard s = king_attacks(d.king) & ~b.pieces(us); s;) {
    const Square sq = bb::pop(s);
    d.escape_squares.push_back({sq, SquareSet(b.attackers_to(sq, without_king, ~us))});
  }
  const auto our_pins = pins(pos, us);
  for (Bitboard units = b.pieces(us) & ~bb::of(d.king); units;) {
    const Square sq = bb::pop(units);
    Stuck st;
    const auto pin = std::find_if(our_pins.begin(), our_pins.end(), [&](const Pin& p) { return p.pinned == sq; });
    if (pin != our_pins.end()) {
      st.kind = StuckKind::Pinned;
      st.pinner = pin->pinner;
      st.ray = pin->ray;
    } else {
      // Given the precondition that the side has no legal move, a unit with any pseudo move must
      // have only moves that leave its king in check.
      st.kind = pseudo_moves(pos, sq).empty() ? StuckKind::Blocked : StuckKind::NoMoves;
    }
    d.stuck_units.push_back({sq, st});
  }
  return d;
}

std::string StalemateDetail::describe() const {
  const std::string k = "The king on " + square_name(king);
  // The sentence depends only on how many other units are recorded, not on their kinds.
  switch (stuck_units.size()) {
    case 0: return k + " is the only unit of the side to move, and every square it could step to is covered.";
    case 1: return k + " has nowhere to step, and the one other unit of the side to move has no legal move either.";
    default:
      return k + " has nowhere to step, and none of the " + std::to_string(stuck_units.size()) +
             " other units of the side to move has a legal move either.";
  }
}

std::string Stuck::describe() const {
  switch (kind) {
    case StuckKind::Pinned:
      return "The unit is pinned against its own king by the unit on " + square_name(*pinner) +
             ", so it may not leave that line.";
    case StuckKind::Blocked: return "Occupancy leaves the unit no move at all.";
    case StuckKind::NoMoves: return "The unit has moves, and every one of them would leave its own king in check.";
  }
  return "";
}

}  // namespace varo::explain
