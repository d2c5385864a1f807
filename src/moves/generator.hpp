// Legal move generation on a position. The slider backend (PEXT where the CPU runs it
// fast, magic multiplication otherwise) is chosen once, at the first call.
#pragma once

#include <cstdint>
#include <optional>

#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {

// Fills `out` with every legal move, flags set, grouped by role (pawns, then en-passant
// captures, knights, bishops, rooks, queens, king), origins ascending, each unit's
// destinations ascending, promotions knight, bishop, rook, queen; castlings are king moves
// onto the castling rook's square. The list's capacity holds the moves of every position
// FEN can describe.
void legal_moves(const Position& pos, MoveList& out);
// The same, only moves whose origin is in `from` and destination in `to`.
void legal_moves(const Position& pos, MoveList& out, SquareSet from, SquareSet to);
// Stops at the first legal move found.
bool has_legal_move(const Position& pos);
// The legal move with that origin, destination and promotion, flags set; castling only in
// king-takes-rook form. Flags of any move the caller holds play no part.
std::optional<Move> find_legal_move(const Position& pos, Square from, Square to, std::optional<Role> promotion);
inline std::optional<Move> find_legal_move(const Position& pos, const Move& m) {
  return find_legal_move(pos, m.origin, m.destination, m.promotion());
}

enum class SliderBackend : std::uint8_t { Auto, Magic, Pext };
// The backend that runs for a request. Auto, what the generator uses: Pext where the CPU
// runs PEXT fast (cpu_has_fast_pext), else Magic. Magic or Pext forces one, so perft reaches
// both on one machine; Pext still needs BMI2 and is Magic without it.
SliderBackend slider_backend(SliderBackend requested = SliderBackend::Auto);
// Leaf nodes of the legal move tree `depth` plies deep. Pext falls back to Magic where
// the CPU lacks BMI2.
std::uint64_t perft(const Position& pos, int depth, SliderBackend backend = SliderBackend::Auto);

}  // namespace varo
