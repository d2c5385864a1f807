// FEN: the one text form of a position. Reading checks every field and the position's
// invariants; writing gives six fields, or four without the clocks.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "position/position.hpp"

namespace varo {

// Reads four or six white-space-separated fields; the first problem found decides the
// error, in field order, then the position's invariants. Four fields leave the clocks
// unknown (halfmove 0, move 1).
Expected<Position, FenError> parse_fen(std::string_view text);

// Six fields with clocks, else the first four.
std::string format_fen(const Position& pos, bool with_clocks = true);

// Colours swapped and ranks flipped: rights change sides, clocks are kept.
Position mirrored(const Position& pos);

// Board, side to move and state, for a human reader. Not a stable format.
std::string summary(const Position& pos);

}  // namespace varo
