// SAN resolution for the reader: the same answers as the core's move_from_san, found by
// looking only at the units of the named role that reach the destination, and settling
// their legality from the pins and checks the position already holds. Unusual cases (a
// king move, a unit in check or on a pin line it leaves, en passant, castling) go to the
// move generator.
#pragma once

#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo::pgn {

Expected<Move, MoveParseError> resolve_san(const Position& pos, std::string_view text);

}  // namespace varo::pgn
