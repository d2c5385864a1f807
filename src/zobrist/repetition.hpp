// The repetition key: equal for positions that count as the same for repetition (same
// side, placement, castling rights and available en-passant capture).
#pragma once

#include <cstdint>

#include "position/position.hpp"

namespace varo {

// The board hash, without its en-passant component unless a pawn of the side to move
// beside the double-stepped pawn can legally capture it.
std::uint64_t repetition_key(const Position& pos);

}  // namespace varo
