/*
 * Runs every fact group for one position and renders a short text summary. compute scans the
 * position once and hands that scan to each group. It computes pawns before pieces, and the
 * attack, pawn and king groups before tactics, which reads them. When a null move is possible, the
 * other side's legal moves go through the same tactics and exchange passes on the passed position.
 * facts_of layers the game's history and both repetition flags over compute's result.
 */
#include "facts/facts.hpp"

#include <algorithm>
#include <string>

#include "facts/exchange.hpp"
#include "game/game.hpp"
#include "moves/generator.hpp"
#include "variant/rules.hpp"
#include "zobrist/repetition.hpp"

namespace varo::facts {

Facts compute(const Position& pos, const Variant& variant, MoveScratch& scratch, AnnotatedMoves* sink) {
  Facts f;
  const Scan scan = scan_of(pos);
  const Colour us = pos.side_to_move();

  f.attacks = attack_facts(scan);
  f.pawns = pawn_facts(scan);
  f.pieces = piece_facts(scan, f.pawns);
  f.mobility = mobility_facts(scan);
  f.material = material_facts(scan);
  f.state = state_facts(pos, scan);
  f.king = king_facts(scan);

  legal_moves(pos, scratch.own);
  // state_facts leaves this flag, since only the legal move list shows whether an en-passant
  // capture is actually available.
  f.state.en_passant_capture_legal =
      std::any_of(scratch.own.begin(), scratch.own.end(), [](const Move& m) { return m.is_en_passant(); });

  // Only this call receives `sink`, so the annotated moves are the side to move's alone.
  tactics({variant, pos, scan, f.attacks, f.pawns, f.king, scratch.own}, scratch.replies, sink, f.tactics);
  exchange_facts(pos, scratch.own, f.exchange);

  // The other side's move-driven values are read as if it were to move; a side in check
  // cannot pass, so then they stay empty and unavailable.
  if (const std::optional<Position> passed = pos.null_moved()) {
    legal_moves(*passed, scratch.other);
    // The scan of `pos` is reused, with only its side to move flipped.
    Scan other_scan = scan;
    other_scan.side_to_move = ~us;
    tactics({variant, *passed, other_scan, f.attacks, f.pawns, f.king, scratch.other}, scratch.replies, nullptr,
            f.tactics);
    exchange_facts(*passed, scratch.other, f.exchange);
  }

  f.threats = threat_facts(pos, scan);
  f.endgame = endgame_facts(scan, f.pawns, f.pieces);
  f.placement = placement_facts(scan);
  f.maps = map_facts(f.attacks, f.threats);
  // A bare history, since compute sees no plies; facts_of overwrites it.
  f.history = bare_history(pos);
  f.side_to_move = us;
  f.variant_name = variant.name();
  return f;
}

Facts facts_of(const Game& game) {
  MoveScratch scratch;
  return facts_of(game.variant(), game.positions(), game.moves(), game.keys(), scratch);
}

Facts facts_of(const Variant& variant, std::span<const Position> positions, std::span<const Move> moves,
               std::span<const std::uint64_t> keys, MoveScratch& scratch) {
  // `positions` must not be empty, and `keys` must end with the current position's key.
  const Position& now = positions.back();
  Facts f = compute(now, variant, scratch);
  f.history = history_facts(positions, moves);

  const std::uint64_t key = keys.back();
  // More than one occurrence of the current key means this position has stood before.
  f.history.repetition_seen = std::count(keys.begin(), keys.end(), key) > 1;
  legal_moves(now, scratch.own);
  // Plays each legal move and stops at the first whose resulting key appears anywhere in `keys`.
  for (const Move& m : scratch.own) {
    const std::uint64_t reached = repetition_key(variant.play(now, m));
    if (std::find(keys.begin(), keys.end(), reached) != keys.end()) {
      f.history.repetition_available = true;
      break;
    }
  }
  return f;
}

std::string listed(SquareSet squares) {
  if (squares.empty()) return "\u2014";
  std::string out;
  for (Square s : squares) {
    if (!out.empty()) out += ' ';
    out += square_name(s);
  }
  return out;
}

namespace {

std::string file_letters(FileSet files) {
  if (files.empty()) return "\u2014";
  std::string out;
  for (File f : files) out += file_char(f);
  return out;
}

std::string_view colour_title(Colour c) { return c == Colour::White ? "White" : "Black"; }

}  // namespace

std::string summary(const Facts& f) {
  using std::to_string;
  const Colour us = f.side_to_move;
  const auto& t = f.tactics;
  // Formats a by-colour value as "white / black".
  const auto pair = [](const auto& by) { return to_string(by.white) + " / " + to_string(by.black); };
  std::string out;
  out += std::string(colour_title(us)) + " to move, material " + to_string(f.material.value.white) + " v " +
         to_string(f.material.value.black) + ", phase " + to_string(f.material.phase_points) + "/24\n";
  out += "pawns: passed " + listed(f.pawns.passed.white) + " / " + listed(f.pawns.passed.black) + ", islands " +
         pair(f.pawns.islands) + ", open files " + file_letters(f.pawns.open_files) + "\n";
  out += "kings: " + square_name(f.king.square.white) + " / " + square_name(f.king.square.black) + ", ring holes " +
         pair(f.king.ring_holes) + ", attack weight " + pair(f.king.ring_attack_weight) + "\n";
  out += "hanging " + listed(f.attacks.hanging.white) + " / " + listed(f.attacks.hanging.black) + ", pinned " +
         listed(f.attacks.pinned.white) + " / " + listed(f.attacks.pinned.black) + "\n";
  out += std::string(colour_title(us)) + ": " + to_string(t.legal_move_count[us]) + " legal, " +
         to_string(t.check_count[us]) + " checks, " + to_string(t.capture_count[us]) + " captures, " +
         to_string(t.fork_count[us]) + " forks" + (t.mate_in_1[us] ? ", mate in 1" : "") + "\n";
  return out;
}

}  // namespace varo::facts
