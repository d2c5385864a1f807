// The group functions the driver calls, in the order it calls them. Each is a pure
// function of its inputs; none allocates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "facts/record.hpp"
#include "facts/scan.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {
class Variant;
}

namespace varo::facts {

// Where annotated moves go when a caller asks for them: room for every legal move.
struct AnnotatedMoves {
  static constexpr int CAPACITY = MoveList::CAPACITY;
  AnnotatedMove entries[CAPACITY];
  int count = 0;
  // Returns false, leaving the list unchanged, when it is full.
  bool push(const AnnotatedMove& a) {
    if (count >= CAPACITY) return false;
    entries[count++] = a;
    return true;
  }
};

// The attack pass: attacked, hanging, en-prise and pinned units and skewer candidates, both sides.
AttackFacts attack_facts(const Scan& scan);
PawnFacts pawn_facts(const Scan& scan);
PieceFacts piece_facts(const Scan& scan, const PawnFacts& pawns);
MobilityFacts mobility_facts(const Scan& scan);
MaterialFacts material_facts(const Scan& scan);
// Everything but `en_passant_capture_legal`, which needs the legal moves.
StateFacts state_facts(const Position& pos, const Scan& scan);
KingFacts king_facts(const Scan& scan);
ThreatFacts threat_facts(const Position& pos, const Scan& scan);
EndgameFacts endgame_facts(const Scan& scan, const PawnFacts& pawns, const PieceFacts& pieces);
PlacementFacts placement_facts(const Scan& scan);
MapFacts map_facts(const AttackFacts& attacks, const ThreatFacts& threats);

// The history of a game: positions p0 .. pn (never empty) and the n moves between them.
// The repetition flags are left false for the caller.
HistoryFacts history_facts(std::span<const Position> positions, std::span<const Move> moves);
// The history group of a position with no game behind it.
HistoryFacts bare_history(const Position& pos);

// The move-driven groups of side `side`, read on `pos` (where `side` is to move) with its
// legal moves `moves`. `replies` is scratch for the opponent's replies; `sink`, when not
// null, receives one annotated move per legal move, in list order.
struct TacticsInput {
  const Variant& variant;
  const Position& pos;
  const Scan& scan;
  const AttackFacts& attacks;
  const PawnFacts& pawns;
  const KingFacts& king;
  const MoveList& moves;
};
void tactics(const TacticsInput& in, MoveList& replies, AnnotatedMoves* sink, TacticsFacts& out);
void exchange_facts(const Position& pos, const MoveList& moves, ExchangeFacts& out);

}  // namespace varo::facts
