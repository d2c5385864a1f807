// Checks of the tactics and exchange groups and of the annotated moves: the edge cases as
// tables, a literal slow version of the tactics pass diffed against the real one on random
// positions, the null-move rule, and the annotated moves against the group.
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bitboard/attacks.hpp"
#include "check.hpp"
#include "facts/exchange.hpp"
#include "facts/values.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "support.hpp"
#include "variant/chess960.hpp"

using namespace varo;
using namespace varo::facts;
using namespace facts_check;

namespace {

// ---- The fields of other groups the pass reads, worked out here from their meanings ----

SquareSet passed_pawns(const Position& pos, Colour c) {
  // A pawn of colour c counts as passed when no enemy pawn stands on its own file or an adjacent
  // one further up the board as seen from c's side. relative_rank makes "further up" mean the same
  // thing for both colours. For example, a white pawn on e4 and a black pawn on d6 give df = -1
  // and rank 5 > 3, so e4 is not passed. A black pawn on d3 instead lies behind it and does not
  // block.
  SquareSet out;
  for (Square s : pos.by_piece(Role::Pawn, c)) {
    bool blocked = false;
    for (Square e : pos.by_piece(Role::Pawn, ~c)) {
      // df is the signed file distance from the pawn to the enemy pawn, so the range -1..1 covers
      // the own file and both neighbours.
      const int df = index(file_of(e)) - index(file_of(s));
      if (df >= -1 && df <= 1 && relative_rank(c, e) > relative_rank(c, s)) blocked = true;
    }
    if (!blocked) out = out.with(s);
  }
  return out;
}

// What the pass reads of the attack, pawn and king groups, filled for both sides.
struct Groups {
  AttackFacts attacks;
  PawnFacts pawns;
  KingFacts king;
};

Groups groups_of(const Position& pos) {
  // Fills only the fields of other groups that the tactics pass reads: hanging units, passed
  // pawns, shield files and back-rank risk. Nothing here depends on the side to move, so the same
  // Groups also serve for the null-moved position. The fast and slow passes both receive this one
  // record, so any disagreement between them comes from the pass itself.
  Groups g;
  for (Colour c : {Colour::White, Colour::Black}) {
    for (Square s : pos.by_colour(c) - pos.by_piece(Role::King, c))
      if (!pos.attackers(s, ~c).empty() && pos.attackers(s, c).empty()) g.attacks.hanging[c] = g.attacks.hanging[c].with(s);
    g.pawns.passed[c] = passed_pawns(pos, c);
    const Square k = pos.king_of(c);
    // Clamping the centre to files 1..6 keeps all three shield files on the board. A king on the
    // a-file gets a, b and c; one on the h-file gets f, g and h.
    const int centre = std::clamp(index(file_of(k)), 1, 6);
    for (int i = 0; i < 3; ++i) g.king.shield_files[c][i] = File(centre - 1 + i);
    // Risk can only start true for a king on its own first rank. Any in-board square in front of
    // it on rank 2 (rank 7 for black) that lacks an own unit clears the risk. The loop stops as
    // soon as the risk is gone.
    bool risk = relative_rank(c, k) == 0;
    for (int df = -1; df <= 1 && risk; ++df) {
      const int f = index(file_of(k)) + df;
      // Files off the board are skipped, so a king in a corner only needs its two front squares
      // filled.
      if (f < 0 || f > 7) continue;
      const Square ahead = make_square(File(f), c == Colour::White ? Rank::R2 : Rank::R7);
      if (!pos.by_colour(c).contains(ahead)) risk = false;
    }
    g.king.back_rank_risk[c] = risk;
  }
  return g;
}

const Variant& variant_of(bool chess960) {
  return chess960 ? *chess960_variant() : classic();
}

// The tactics and annotated moves of the side to move, by the real pass.
struct Result {
  TacticsFacts tactics;
  ExchangeFacts exchange;
  std::vector<AnnotatedMove> moves;
};

Result fast(const Variant& v, const Position& pos, const Groups& g, bool annotate) {
  // Runs the real tactics pass and then exchange_facts, both on the list from legal_moves. The
  // static sink is reset to zero before every call. It is handed over only when annotate is set,
  // so otherwise nullptr goes in and r.moves comes out empty.
  MoveList moves, replies;
  legal_moves(pos, moves);
  const Scan scan = scan_of(pos);
  static AnnotatedMoves sink;
  sink.count = 0;
  Result r;
  // replies is scratch space for the pass's own reply generation.
  tactics({v, pos, scan, g.attacks, g.pawns, g.king, moves}, replies, annotate ? &sink : nullptr, r.tactics);
  exchange_facts(pos, moves, r.exchange);
  r.moves.assign(sink.entries, sink.entries + (annotate ? sink.count : 0));
  return r;
}

// ---- The slow version: every move played by the variant, every reply listed, no shortcut ----

bool defended_by(const Position& pos, Square s, Colour c) { return !pos.attackers(s, c).empty(); }

SquareSet hanging_of(const Position& pos, Colour c) {
  // The same hanging rule as in groups_of, but usable on any position, including the one after a
  // move.
  SquareSet out;
  for (Square s : pos.by_colour(c) - pos.by_piece(Role::King, c))
    if (defended_by(pos, s, ~c) && !defended_by(pos, s, c)) out = out.with(s);
  return out;
}

int ring_attackers_of(const Position& pos, Colour by) {
  // The ring is the set of squares a king would attack from the enemy king's square. Each knight,
  // bishop, rook or queen of `by` whose attacks touch that ring adds one, however many ring
  // squares it hits.
  const SquareSet ring(king_attacks(pos.king_of(~by)));
  int n = 0;
  for (Role r : {Role::Knight, Role::Bishop, Role::Rook, Role::Queen})
    for (Square s : pos.by_piece(r, by)) n += !(attacks_of(r, s, by, pos.occupied()) & ring).empty();
  return n;
}

SquareSet pieces(const Position& pos, Colour c) {
  // Units of colour c other than pawns and the king, i.e. the units that discovered attacks, forks
  // and leaves_unit_hanging care about.
  return pos.by_colour(c) - pos.by_piece(Role::Pawn, c) - pos.by_piece(Role::King, c);
}

// The first occupied square beyond `t` on the line from `from` through `t`, if any.
std::optional<Square> first_behind(const Position& pos, Square from, Square t) {
  // Each comparison yields 0 or 1, so the difference is the sign of the step, -1, 0 or 1. For
  // example, from a1 through c3 gives df = dr = 1, and the walk goes d4, e5 and so on. Callers
  // only pass targets that a slider attacks, so `from` and `t` share a line.
  const int df = (index(file_of(t)) > index(file_of(from))) - (index(file_of(t)) < index(file_of(from)));
  const int dr = (index(rank_of(t)) > index(rank_of(from))) - (index(rank_of(t)) < index(rank_of(from)));
  for (int f = index(file_of(t)) + df, r = index(rank_of(t)) + dr; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
    const Square s = make_square(File(f), Rank(r));
    // The first occupied square is returned whatever its colour; the caller checks the colour.
    if (pos.role_at(s)) return s;
  }
  return std::nullopt;
}

Result slow(const Variant& v, const Position& pos, const Groups& g, bool annotate) {
  // The slow pass plays every legal move with the variant and lists every reply, taking no
  // shortcut. It fills only the side to move's half; the other colour keeps its default values.
  const Colour us = pos.side_to_move(), them = ~us;
  Result out;
  TacticsFacts& t = out.tactics;
  MoveList moves, replies;
  v.legal_moves(pos, moves);
  // These are set before the loop on purpose. With no legal move the loop never runs, and exactly
  // these three fields stay set: available, a move count of zero and no safe moves.
  t.available[us] = true;
  t.legal_move_count[us] = std::uint16_t(moves.size());
  t.no_safe_moves[us] = true;

  // Baseline is the best positive signed SEE gain the mover already has against an enemy non-king
  // unit before moving. A quiet move only counts as a threat if it creates something better than
  // this.
  int baseline = 0;
  for (Square s : pos.by_colour(them) - pos.by_piece(Role::King, them)) {
    const Swap w = signed_see(pos, s);
    if (w.captured && w.gain > baseline) baseline = w.gain;
  }

  bool any_capture = false;
  for (const Move& m : moves) {
    const Position after = v.play(pos, m);
    const bool safe = safe_destination(v, pos, m);
    if (safe) t.no_safe_moves[us] = false;
    const Role mover = *pos.role_at(m.origin);
    const bool castle = m.is_castling();
    // Castling is encoded with the king's origin and the rook's square, as in e1h1. The king and
    // rook therefore really land on castled_king and castled_rook, and both of those squares count
    // as where the moved units stand.
    const Square lands = castle ? castled_king(us, castling_wing(m.origin, m.destination)) : m.destination;
    const Square rook_to = castle ? castled_rook(us, castling_wing(m.origin, m.destination)) : lands;
    // En passant takes the pawn on the destination file and the origin rank; e5 takes d6, for
    // example, removes the pawn on d5.
    const Square victim_square =
        m.is_en_passant() ? make_square(file_of(m.destination), rank_of(m.origin)) : m.destination;
    const std::optional<Role> victim = m.is_capture() ? pos.role_at(victim_square) : std::nullopt;
    const int s = see_capture(pos, m);
    // The role that stands on `lands` after the move: the promoted role for a promotion, otherwise
    // the mover.
    const Role r = m.promotion() ? *m.promotion() : mover;

    // Discovered attacks, every slider looked at.
    bool discovers = false;
    // A discovered attack is a slider of ours that was not moved and now attacks an enemy piece it
    // did not attack before, because the move opened its line. Sliders on the origin, destination,
    // lands or rook_to squares are skipped, so neither the moved unit nor a castled rook counts.
    for (Role role : {Role::Bishop, Role::Rook, Role::Queen})
      for (Square at : pos.by_piece(role, us)) {
        if (at == m.origin || at == m.destination || at == lands || at == rook_to) continue;
        const SquareSet gained = attacks_of(role, at, us, after.occupied()) - attacks_of(role, at, us, pos.occupied());
        const SquareSet hit = gained & pieces(after, them);
        if (!hit.empty()) discovers = t.discovered_attack_available[us] = true;
        if (!(hit & after.by_piece(Role::Queen, them)).empty()) t.discovered_attack_on_queen[us] = true;
      }

    // threat_after is the largest capturable gain left after the move, and it is recorded in the
    // annotation. threat_above_baseline marks a gain that beats the pre-move best; only
    // non-captures can turn it into a quiet threat.
    int threat_after = 0;
    bool threat_above_baseline = false;
    for (Square at : after.by_colour(them) - after.by_piece(Role::King, them)) {
      const Swap w = signed_see(after, at);
      if (w.captured && w.gain > baseline) threat_above_baseline = true;
      if (w.captured && w.gain > threat_after) threat_after = w.gain;
    }
    if (!m.is_capture() && threat_above_baseline) t.quiet_threat_available[us] = true;

    const SquareSet checkers = after.checkers();
    // Replies are listed after every move, not just checks. An empty list with a checker then
    // means mate, and an empty list without one means stalemate.
    v.legal_moves(after, replies);
    if (!checkers.empty()) {
      ++t.check_count[us];
      // These arrays are indexed by index(mover), so they rely on the role order pawn, knight,
      // bishop, rook, queen. King moves have no slot and are skipped below.
      ByColour<bool>* by[] = {&t.check_by_pawn, &t.check_by_knight, &t.check_by_bishop, &t.check_by_rook,
                              &t.check_by_queen};
      ByColour<bool>* safe_by[] = {&t.safe_check_by_pawn, &t.safe_check_by_knight, &t.safe_check_by_bishop,
                                   &t.safe_check_by_rook, &t.safe_check_by_queen};
      if (mover != Role::King) (*by[index(mover)])[us] = true;
      if (safe) {
        ++t.safe_check_count[us];
        if (mover != Role::King) (*safe_by[index(mover)])[us] = true;
        if (m.is_capture()) t.safe_check_capturing[us] = true;
      }
      if (checkers.count() >= 2) t.double_check_available[us] = true;
      // A checker that stands on neither the landing square nor the castled rook's square must
      // have been uncovered by the move. A rook checking straight after castling is therefore not
      // a discovered check.
      for (Square c : checkers)
        if (c != lands && c != rook_to) t.discovered_check_available[us] = true;
      const SquareSet majors = after.by_piece(Role::Rook, us) | after.by_piece(Role::Queen, us);
      // A back-rank mate threat needs a checking rook or queen on the enemy king's rank while that
      // king's back-rank risk holds. The risk comes from the pre-move groups.
      for (Square c : checkers & majors)
        if (g.king.back_rank_risk[them] && rank_of(c) == rank_of(after.king_of(them))) t.back_rank_mate_threat[us] = true;
      if (replies.empty()) t.mate_in_1[us] = true;
    } else if (replies.empty()) {
      t.stalemate_in_1[us] = true;
    }

    if (m.promotion()) {
      t.promotion_files[us] = t.promotion_files[us] | FileSet::of(file_of(m.destination));
      if (safe) t.safe_promotion_files[us] = t.safe_promotion_files[us] | FileSet::of(file_of(m.destination));
      if (r == Role::Queen) t.promotes_to_queen[us] = true;
      if (r == Role::Rook) t.promotes_to_rook[us] = true;
      if (r == Role::Bishop) t.promotes_to_bishop[us] = true;
      if (r == Role::Knight) t.promotes_to_knight[us] = true;
      if (s > 0) t.promotion_see_positive[us] = true;
    }
    if (m.is_capture()) {
      ++t.capture_count[us];
      if (s > 0) t.winning_capture_available[us] = true;
      // Taking the max with 0 means a losing capture never drives the max gain below zero. For
      // example, Qxe5 defended by a pawn leaves this at 0 while see_best_capture becomes -8.
      t.winning_capture_max_gain[us] = std::max({t.winning_capture_max_gain[us], s, 0});
      if (g.attacks.hanging[them].contains(victim_square)) {
        t.captures_hanging[us] = true;
        t.hanging_victim_max_value[us] = std::max(t.hanging_victim_max_value[us], unit_value(*victim));
      }
      if (s == 0) ++t.equal_capture_count[us];
      if (s < 0) ++t.losing_capture_count[us];
      // The first capture's SEE is taken as is and later ones by max, so the best capture can be
      // negative. With no capture at all, the field keeps its default.
      out.exchange.see_best_capture[us] = any_capture ? std::max(out.exchange.see_best_capture[us], s) : s;
      any_capture = true;
      if (s > 0) {
        ++out.exchange.see_positive_capture_count[us];
        out.exchange.see_positive_total[us] += s;
      }
      if (s == 0) ++out.exchange.see_equal_capture_count[us];
    }

    // Forks, pins and skewers from where the moved unit stands.
    int counted = 0, most = 0;
    bool royal = false, pin = false;
    // Every enemy unit the landed unit attacks is examined. A target counts toward a fork when it
    // is undefended or outranks the attacker by ranking_value. For example, Nc7+ counts the king
    // and a loose rook on a8, and two counted targets make one fork.
    for (Square target : attacks_of(r, lands, us, after.occupied()) & after.by_colour(them)) {
      const Role tr = *after.role_at(target);
      if (!defended_by(after, target, them) || ranking_value(tr) > ranking_value(r)) {
        ++counted;
        most = std::max(most, FORK_TARGET_VALUE[index(tr)]);
        royal |= tr == Role::King;
      }
      // For a slider, the first unit behind the target decides the pattern. If it is an enemy unit
      // of higher rank, the target is pinned to it; otherwise the move is a skewer. A move with
      // several pins still adds only one to pin_creation_count.
      if (r == Role::Bishop || r == Role::Rook || r == Role::Queen) {
        const std::optional<Square> b = first_behind(after, lands, target);
        if (b && after.colour_at(*b) == them) {
          if (ranking_value(*after.role_at(*b)) > ranking_value(tr)) pin = true;
          else t.skewer_creation_available[us] = true;
        }
      }
    }
    if (counted >= 2) {
      ++t.fork_count[us];
      t.fork_max_value[us] = std::max(t.fork_max_value[us], most);
      if (r == Role::Knight) t.knight_fork_available[us] = true;
      if (royal) t.royal_fork_available[us] = true;
    }
    if (pin) ++t.pin_creation_count[us];

    // Everything below builds the per-move annotation, which is only done when annotate is set.
    if (!annotate) continue;
    MoveFacts f;
    f.victim = victim;
    f.mover = mover;
    f.promotion = m.promotion();
    f.gives_check = !checkers.empty();
    f.gives_safe_check = f.gives_check && safe;
    f.is_safe = safe;
    f.captures_hanging = victim && g.attacks.hanging[them].contains(victim_square);
    // defended_by with `them` asks whether the enemy attacks the origin square. The move escapes
    // an attack only if that holds and the landing square is safe.
    f.moves_attacked_unit = defended_by(pos, m.origin, them);
    f.escapes_attack = f.moves_attacked_unit && safe;
    for (Square p : after.by_piece(Role::Pawn, them))
      if (attacks_of(Role::Pawn, p, them, after.occupied()).contains(lands)) f.to_attacked_by_pawn = true;
    f.is_castling = castle;
    f.is_en_passant = m.is_en_passant();
    f.see = s;
    f.threat_created_max = threat_after;
    const SquareSet check_before = pos.checkers();
    // A block needs exactly one checker before the move and a destination in `between` the king
    // and that checker. A double check therefore never counts as blocked.
    f.blocks_check = check_before.count() == 1 &&
                     SquareSet(between(pos.king_of(us), check_before.lowest())).contains(m.destination);
    f.advances_passer = mover == Role::Pawn && g.pawns.passed[us].contains(m.origin);
    // Pawn structure is recomputed only when a pawn moves or something is captured, since only
    // those moves can change pawn files. The creates_* fields compare counts, so a move that
    // trades one passer for another reads as false.
    if (mover == Role::Pawn || m.is_capture()) {
      const PawnFacts now = pawn_facts(scan_of(after));
      f.creates_passer = now.passed[us].count() > g.pawns.passed[us].count();
      f.creates_isolated = now.isolated[us].count() > g.pawns.isolated[us].count();
      f.creates_doubled = now.doubled[us].count() > g.pawns.doubled[us].count();
      f.creates_backward = now.backward[us].count() > g.pawns.backward[us].count();
      // A file is opened at the enemy king when one of that king's shield files held a pawn of
      // ours before the move and holds none after it.
      for (File file : g.king.shield_files[them]) {
        bool before = false, now_there = false;
        for (Square p : pos.by_piece(Role::Pawn, us)) before |= file_of(p) == file;
        for (Square p : after.by_piece(Role::Pawn, us)) now_there |= file_of(p) == file;
        if (before && !now_there) f.opens_file_at_enemy_king = true;
      }
    }
    // The deltas are after-minus-before counts and can be negative. For example, a move that
    // defends a hanging unit of ours gives a mover_hanging_delta of -1.
    f.enemy_king_attackers_delta = ring_attackers_of(after, us) - ring_attackers_of(pos, us);
    f.mover_king_attackers_delta = ring_attackers_of(after, them) - ring_attackers_of(pos, them);
    f.mover_hanging_delta = hanging_of(after, us).count() - hanging_of(pos, us).count();
    f.enemy_hanging_delta = hanging_of(after, them).count() - hanging_of(pos, them).count();
    // True only when some own non-pawn, non-king unit hangs after the move that did not hang
    // before it. Hanging pawns are left out.
    f.leaves_unit_hanging =
        !((hanging_of(after, us) & pieces(after, us)) - (hanging_of(pos, us) & pieces(pos, us))).empty();
    f.gives_discovered_attack = discovers;
    out.moves.push_back({m, f});
  }
  return out;
}

// ---- Comparison with the names of the fields that differ ----

template <class Record>
std::string differing(const Record& a, const Record& b) {
  // Records both sides field by field through for_each_field, pairing the i-th field of b with the
  // i-th of a. This works because both records share a type and therefore a visiting order. The
  // result is the names of the unequal fields, each followed by a space, or an empty string when
  // all fields match.
  std::vector<std::pair<std::string_view, const void*>> fields;
  std::string out;
  for_each_field(a, [&](std::string_view, const auto& x) { fields.push_back({"", &x}); });
  int i = 0;
  for_each_field(b, [&](std::string_view name, const auto& y) {
    // The stored address of a's field is cast back to the type of b's field at the same position.
    const auto& x = *static_cast<const std::remove_cvref_t<decltype(y)>*>(fields[i++].second);
    if (!(x == y)) out += std::string(name) + " ";
  });
  return out;
}

void expect_same(const Result& fast_result, const Result& slow_result, const std::string& where) {
  const std::string tactics = differing(fast_result.tactics, slow_result.tactics);
  const std::string exchange = differing(fast_result.exchange, slow_result.exchange);
  // A position fails once, with all differing names from both groups listed together.
  if (!tactics.empty() || !exchange.empty()) check::fail(__FILE__, __LINE__, where + ": " + tactics + exchange);
  // Moves are paired by index, so if the counts differ no pairing is meaningful and the comparison
  // stops here.
  if (fast_result.moves.size() != slow_result.moves.size()) {
    check::fail(__FILE__, __LINE__, where + ": annotated move counts differ");
    return;
  }
  for (std::size_t i = 0; i < fast_result.moves.size(); ++i) {
    const std::string d = differing(fast_result.moves[i].facts, slow_result.moves[i].facts);
    if (!d.empty() || !(fast_result.moves[i].move == slow_result.moves[i].move))
      check::fail(__FILE__, __LINE__, where + " move " + std::to_string(i) + ": " + d);
  }
}

// ---- Positions ----

struct Sample {
  Position pos;
  bool chess960;
};

// Random games from the classic and Chess960 starts, every position along the way; moves
// that capture or check are preferred now and then, so endings with promotions turn up.
std::vector<Sample> random_positions(int count, std::uint32_t seed) {
  // About one game in three starts from a Chess960 start. Each game lasts 20 to 199 plies, and the
  // position before each move is kept, so a position with no moves is never sampled. Half the
  // time, the random choice is replaced by the last capture or promotion in the list, if there is
  // one.
  std::mt19937 rng(seed);
  std::vector<Sample> out;
  MoveList moves;
  while (int(out.size()) < count) {
    const bool c960 = rng() % 3 == 0;
    Position pos = c960 ? Position::chess960_start(rng() % 960) : Position::standard_start();
    const Variant& v = variant_of(c960);
    const int plies = 20 + int(rng() % 180);
    for (int ply = 0; ply < plies && int(out.size()) < count; ++ply) {
      legal_moves(pos, moves);
      if (moves.empty()) break;
      out.push_back({pos, c960});
      Move chosen = moves[int(rng() % unsigned(moves.size()))];
      if (rng() % 2)
        for (const Move& m : moves)
          if (m.is_capture() || m.promotion()) chosen = m;
      pos = v.play(pos, chosen);
    }
  }
  return out;
}

std::vector<Sample> perft_positions() {
  std::vector<Sample> out;
  // Each line that is neither blank nor starts with # is split at its first two semicolons. The
  // text before the first names the variant ("chess960" or otherwise), and the text between them
  // is the FEN. If the file cannot be opened, the loop reads nothing and no perft positions are
  // added.
  std::ifstream in(VARO_SOURCE_DIR "/tests/data/perft.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find(';'), b = line.find(';', a + 1);
    out.push_back({position(line.substr(a + 1, b - a - 1)), line.substr(0, a) == "chess960"});
  }
  return out;
}

// The side-to-move half of a record (the other colour's values zero).
TacticsFacts half(const TacticsFacts& in, Colour c) {
  // An X-macro expands once per field of the tactics group, copying only colour c. The same macro
  // is reused for the exchange group below and then undefined.
  TacticsFacts out;
#define VARO_COPY_HALF(type, name, declared, meaning) out.name[c] = in.name[c];
  VARO_FACTS_TACTICS(VARO_COPY_HALF)
  return out;
}
ExchangeFacts half(const ExchangeFacts& in, Colour c) {
  ExchangeFacts out;
  VARO_FACTS_EXCHANGE(VARO_COPY_HALF)
#undef VARO_COPY_HALF
  return out;
}

Facts facts_with_sink(const Position& pos, std::vector<AnnotatedMove>& moves) {
  // Computes the full facts under the classic variant and collects the annotated moves. The static
  // sink is reset before each call, and the moves are copied out because the next call overwrites
  // it.
  static MoveScratch scratch;
  static AnnotatedMoves sink;
  sink.count = 0;
  const Facts f = compute(pos, classic(), scratch, &sink);
  moves.assign(sink.entries, sink.entries + sink.count);
  return f;
}

const AnnotatedMove* find(const std::vector<AnnotatedMove>& moves, std::string_view uci) {
  // Matches the first four characters as origin and destination square names. A fifth character
  // must equal the promotion role's char. A bare four-character move matches the first entry with
  // those squares, promotion or not.
  for (const AnnotatedMove& a : moves)
    if (square_name(a.move.origin) + square_name(a.move.destination) ==
        std::string(uci.substr(0, 4)) && (uci.size() == 4 || (a.move.promotion() && role_char(*a.move.promotion()) == uci[4])))
      return &a;
  return nullptr;
}

}  // namespace

// ---- The slow version against the real pass ----

TEST(tactics_pass_agrees_with_a_literal_slow_version_on_random_and_perft_positions) {
  // Roughly every third sample is compared with annotations. The null-moved position is also
  // checked, reusing the original Groups, which hold unchanged because groups_of ignores the side
  // to move.
  std::vector<Sample> samples = random_positions(3000, 20261212);
  for (const Sample& s : perft_positions()) samples.push_back(s);
  int annotated = 0;
  for (const Sample& s : samples) {
    const Variant& v = variant_of(s.chess960);
    const Groups g = groups_of(s.pos);
    const bool annotate = annotated++ % 3 == 0;
    expect_same(fast(v, s.pos, g, annotate), slow(v, s.pos, g, annotate), format_fen(s.pos));
    if (const std::optional<Position> passed = s.pos.null_moved())
      expect_same(fast(v, *passed, g, false), slow(v, *passed, g, false), "null-moved " + format_fen(s.pos));
  }
}

// ---- The null-move rule ----

TEST(other_side_values_are_the_side_to_move_values_of_the_null_moved_position) {
  // The null-move rule: the other colour's half of a position's facts equals that colour's half of
  // the null-moved position's facts. When no null move exists, the position must be in check and
  // the other half must stay empty.
  for (const Sample& s : random_positions(400, 7)) {
    if (s.chess960) continue;
    const Facts f = facts_of(format_fen(s.pos));
    const Colour us = s.pos.side_to_move(), them = ~us;
    const std::optional<Position> passed = s.pos.null_moved();
    if (!passed) {
      CHECK(s.pos.in_check());
      CHECK(half(f.tactics, them) == TacticsFacts{});
      CHECK(half(f.exchange, them) == ExchangeFacts{});
      continue;
    }
    const Facts g = facts_of(format_fen(*passed));
    CHECK(half(f.tactics, them) == half(g.tactics, them));
    CHECK(half(f.exchange, them) == half(g.exchange, them));
    CHECK(f.tactics.available[them]);
  }
}

TEST(in_check_the_other_side_is_unavailable_and_empty) {
  // The black rook on e2 checks the white king on e1. The rook covers d2 and f2, so only Kxe2, Kd1
  // and Kf1 remain.
  const Facts f = facts_of("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  CHECK(f.tactics.available.white);
  CHECK(!f.tactics.available.black);
  CHECK(half(f.tactics, Colour::Black) == TacticsFacts{});
  CHECK(half(f.exchange, Colour::Black) == ExchangeFacts{});
  CHECK_EQ(int(f.tactics.legal_move_count.white), 3);  // Kxe2, Kd1, Kf1
}

// ---- Edge cases ----

TEST(a_side_without_moves_is_available_with_no_safe_moves_and_nothing_else) {
  // In both positions black is to move with no legal move, so only available and no_safe_moves may
  // be set, and nothing is annotated.
  for (std::string_view fen : {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",    // checkmated
                               "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {  // stalemated
    std::vector<AnnotatedMove> moves;
    const Facts f = facts_with_sink(position(fen), moves);
    TacticsFacts expected;
    expected.available.black = true;
    expected.no_safe_moves.black = true;
    CHECK(half(f.tactics, Colour::Black) == expected);
    CHECK(half(f.exchange, Colour::Black) == ExchangeFacts{});
    CHECK(moves.empty());
  }
}

TEST(mate_and_stalemate_in_one_are_found_and_told_apart) {
  struct Case {
    const char* fen;
    bool mate, stalemate;
  };
  const Case cases[] = {
      {"7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", true, true},  // Qg7# and Qg6 stalemates
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", true, false},  // Rh8#; the own king shuts the b-file
      {"7k/8/8/8/8/8/8/K5R1 w - - 0 1", false, false}, // the lone rook neither mates nor boxes in
      {"k7/8/8/8/8/8/8/KQ6 w - - 0 1", false, true},   // Qb6 stalemates; no mate
  };
  for (const Case& c : cases) {
    const Facts f = facts_of(c.fen);
    CHECK_EQ(f.tactics.mate_in_1.white, c.mate);
    CHECK_EQ(f.tactics.stalemate_in_1.white, c.stalemate);
  }
}

TEST(a_queen_taking_a_defended_pawn_is_a_losing_capture) {
  // The queen's only capture, Qxe5, is met by dxe5. Under the unit values used, that gives an SEE
  // of -8, so the capture counts as losing and not as equal.
  const Facts f = facts_of("4k3/8/3p4/4p3/8/8/8/4QK2 w - - 0 1");
  CHECK_EQ(int(f.tactics.capture_count.white), 1);
  CHECK_EQ(int(f.tactics.losing_capture_count.white), 1);
  CHECK_EQ(int(f.tactics.equal_capture_count.white), 0);
  CHECK(!f.tactics.winning_capture_available.white);
  CHECK_EQ(f.tactics.winning_capture_max_gain.white, 0);
  CHECK_EQ(f.exchange.see_best_capture.white, -8);
  CHECK_EQ(int(f.exchange.see_positive_capture_count.white), 0);
}

TEST(a_fork_needs_two_targets_each_loose_or_worth_more_than_the_forker) {
  struct Case {
    const char* fen;
    int forks, max_value;
    bool royal;
  };
  const Case cases[] = {
      {"r3k3/8/8/1N6/8/8/8/4K3 w - - 0 1", 1, 9, true},   // Nc7+: king and loose rook
      {"r3k3/8/1n6/1N6/8/8/8/4K3 w - - 0 1", 1, 9, true}, // the rook, defended, still outranks the knight
      {"b3k3/8/8/1N6/8/8/8/4K3 w - - 0 1", 1, 9, true},   // a loose bishop counts
      {"b3k3/8/1n6/1N6/8/8/8/4K3 w - - 0 1", 0, 0, false}, // a defended bishop does not
      {"8/8/8/2r1b3/8/3N4/8/K5k1 w - - 0 1", 0, 0, false},  // a double attack already standing is no move's fork
  };
  for (const Case& c : cases) {
    const Facts f = facts_of(c.fen);
    CHECK_EQ(int(f.tactics.fork_count.white), c.forks);
    CHECK_EQ(f.tactics.fork_max_value.white, c.max_value);
    CHECK_EQ(f.tactics.royal_fork_available.white, c.royal);
    CHECK_EQ(f.tactics.knight_fork_available.white, c.forks > 0);
  }
}

TEST(a_slider_attacking_a_unit_with_a_greater_one_behind_pins_and_with_a_lesser_one_skewers) {
  struct Case {
    const char* fen;
    int pins;
    bool skewer;
  };
  const Case cases[] = {
      {"4k3/8/8/4q3/8/8/8/R6K w - - 0 1", 1, false},  // Re1 pins the queen to the king
      {"4k2r/8/8/8/8/8/8/R5K1 w - - 0 1", 0, true},   // Ra8+ skewers king and rook
      {"4k3/8/8/8/4n3/8/8/R6K w - - 0 1", 1, false},  // Re1 pins the knight to the king
      {"6k1/8/8/8/4n3/8/8/R6K w - - 0 1", 0, false},  // nothing behind the knight
  };
  for (const Case& c : cases) {
    const Facts f = facts_of(c.fen);
    CHECK_EQ(int(f.tactics.pin_creation_count.white), c.pins);
    CHECK_EQ(f.tactics.skewer_creation_available.white, c.skewer);
  }
}

TEST(en_passant_takes_the_pawn_beside_the_destination) {
  std::vector<AnnotatedMove> moves;
  // White's e5 pawn may take en passant on d6, removing the black pawn on d5 beside the
  // destination.
  const Facts f = facts_with_sink(position("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2"), moves);
  CHECK_EQ(int(f.tactics.capture_count.white), 1);
  CHECK_EQ(f.exchange.see_best_capture.white, 1);
  CHECK(f.tactics.winning_capture_available.white);
  const AnnotatedMove* ep = find(moves, "e5d6");
  CHECK(ep != nullptr);
  if (!ep) return;
  CHECK(ep->facts.is_en_passant);
  CHECK(ep->facts.victim == std::optional<Role>(Role::Pawn));
  CHECK_EQ(ep->facts.see, 1);
}

TEST(castling_is_a_king_move_that_captures_nothing_and_can_check) {
  std::vector<AnnotatedMove> moves;
  // Castling is written e1h1. The king ends on g1 and the rook on f1, where it checks the black
  // king on f8.
  const Facts f = facts_with_sink(position("5k2/8/8/8/8/8/8/4K2R w K - 0 1"), moves);
  const AnnotatedMove* castle = find(moves, "e1h1");
  CHECK(castle != nullptr);
  if (!castle) return;
  CHECK(castle->facts.is_castling);
  CHECK(castle->facts.mover == Role::King);
  CHECK(!castle->facts.victim);
  CHECK_EQ(castle->facts.see, 0);
  CHECK(castle->facts.gives_check);
  // The rook checks from where castling put it: no discovered check, no rook check by role.
  CHECK(!f.tactics.discovered_check_available.white);
}

TEST(promotions_are_counted_by_role_file_and_safety) {
  std::vector<AnnotatedMove> moves;
  // The e7 pawn promotes on an unguarded e8 with the black king far away, so all four roles appear
  // and the file counts as safe.
  const Facts f = facts_with_sink(position("8/4P3/8/8/8/8/k7/4K3 w - - 0 1"), moves);
  CHECK(f.tactics.promotes_to_queen.white && f.tactics.promotes_to_rook.white);
  CHECK(f.tactics.promotes_to_bishop.white && f.tactics.promotes_to_knight.white);
  CHECK(f.tactics.promotion_files.white == FileSet::of(File::E));
  CHECK(f.tactics.safe_promotion_files.white == FileSet::of(File::E));
  CHECK(f.tactics.promotion_see_positive.white);
  const AnnotatedMove* knight = find(moves, "e7e8n");
  CHECK(knight != nullptr);
  if (!knight) return;
  CHECK(knight->facts.mover == Role::Pawn);
  CHECK(knight->facts.promotion == std::optional<Role>(Role::Knight));
  CHECK_EQ(knight->facts.see, 2);
  // With the promotion square guarded by the king, no promotion is safe and none wins.
  const Facts g = facts_of("8/4Pk2/8/8/8/8/8/4K3 w - - 0 1");
  CHECK(g.tactics.promotion_files.white == FileSet::of(File::E));
  CHECK(g.tactics.safe_promotion_files.white.empty());
  CHECK(!g.tactics.promotion_see_positive.white);
}

TEST(a_quiet_knight_move_in_the_initial_position_does_nothing_but_move_safely) {
  std::vector<AnnotatedMove> moves;
  // In the initial position Nf3 attacks nothing, checks nothing and can be captured by nothing.
  // Its annotation equals the default record except for mover and is_safe.
  const Facts f = facts_with_sink(Position::standard_start(), moves);
  CHECK_EQ(int(moves.size()), 20);
  CHECK_EQ(int(f.tactics.legal_move_count.white), 20);
  const AnnotatedMove* nf3 = find(moves, "g1f3");
  CHECK(nf3 != nullptr);
  if (!nf3) return;
  MoveFacts expected;
  expected.mover = Role::Knight;
  expected.is_safe = true;
  CHECK(nf3->facts == expected);
}

TEST(blocks_check_is_an_interposition_against_a_single_checker_only) {
  std::vector<AnnotatedMove> moves;
  // The rook on a1 checks e1 along the first rank, and the knight can only interpose on b1 or d1.
  // In the second position the knight on d3 adds a second checker, so only king moves remain and
  // none of them counts as a block.
  facts_with_sink(position("4k3/8/8/8/8/2N5/8/r3K3 w - - 0 1"), moves);
  for (const AnnotatedMove& a : moves) {
    const std::string uci = square_name(a.move.origin) + square_name(a.move.destination);
    CHECK_EQ(a.facts.blocks_check, uci == "c3b1" || uci == "c3d1");
  }
  facts_with_sink(position("4k3/8/8/8/8/2Nn4/8/r3K3 w - - 0 1"), moves);  // double check
  CHECK(!moves.empty());
  for (const AnnotatedMove& a : moves) CHECK(!a.facts.blocks_check);
}

TEST(checks_are_told_by_role_safety_and_discovery) {
  // Bd3 uncovers the rook's check along the e-file and checks nothing itself; Bb5+ checks.
  const Facts f = facts_of("4k3/8/8/8/8/8/4B3/4RK2 w - - 0 1");
  CHECK(f.tactics.discovered_check_available.white);
  CHECK(f.tactics.check_by_bishop.white);
  CHECK(!f.tactics.check_by_rook.white);
  // Nf6+ with the queen behind: a double check is not needed for the discovered one.
  const Facts g = facts_of("4k3/8/8/8/4N3/8/8/4Q1K1 w - - 0 1");
  CHECK(g.tactics.double_check_available.white);  // Nf6 or Nd6 check and uncover the queen
  CHECK(g.tactics.check_by_knight.white);
}

// ---- The annotated moves against the group ----

TEST(annotated_moves_agree_with_the_tactics_and_exchange_groups) {
  // The annotated moves must appear in legal_moves order, and their checks, captures, best SEE and
  // mates must add up to the group's counts. Mate is judged by playing each checking move and
  // finding no reply.
  for (const Sample& s : random_positions(600, 99)) {
    if (s.chess960) continue;
    std::vector<AnnotatedMove> moves;
    const Facts f = facts_with_sink(s.pos, moves);
    const Colour us = s.pos.side_to_move();
    CHECK_EQ(int(moves.size()), int(f.tactics.legal_move_count[us]));
    int checks = 0, captures = 0, best = 0;
    bool any_capture = false, mate = false;
    MoveList listed;
    legal_moves(s.pos, listed);
    for (int i = 0; i < int(moves.size()) && i < listed.size(); ++i) {
      const AnnotatedMove& a = moves[i];
      CHECK(a.move == listed[i]);
      checks += a.facts.gives_check;
      if (a.facts.victim) {
        best = any_capture ? std::max(best, a.facts.see) : a.facts.see;
        any_capture = true;
        ++captures;
      }
      if (a.facts.gives_check && !has_legal_move(classic().play(s.pos, a.move))) mate = true;
    }
    CHECK_EQ(checks, int(f.tactics.check_count[us]));
    CHECK_EQ(captures, int(f.tactics.capture_count[us]));
    CHECK_EQ(best, f.exchange.see_best_capture[us]);
    CHECK_EQ(mate, f.tactics.mate_in_1[us]);
  }
}

TEST(a_full_annotated_move_list_is_an_internal_error_not_an_overrun) {
  // A push onto a full sink must fail without moving count past CAPACITY. The fourteen-queen
  // position then confirms that more than 200 moves still fit.
  AnnotatedMoves sink;
  sink.count = AnnotatedMoves::CAPACITY;
  CHECK(!sink.push(AnnotatedMove{}));
  CHECK_EQ(sink.count, AnnotatedMoves::CAPACITY);
  // A position of fourteen queens and 230 legal moves: every one is annotated.
  const Position many = position("Q6Q/3QQ3/1Q4Q1/7Q/2Q2Q2/Q6Q/pp4Q1/kB1QQK2 w - - 0 1");
  std::vector<AnnotatedMove> moves;
  const Facts f = facts_with_sink(many, moves);
  CHECK(f.tactics.legal_move_count.white > 200);
  CHECK_EQ(int(moves.size()), int(f.tactics.legal_move_count.white));
}
