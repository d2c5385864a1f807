// The Polyglot opening-book key of a position: the same number in every run and in every
// program that implements the format.
#pragma once

#include <cstdint>

#include "position/position.hpp"

namespace varo {

namespace detail {
extern const std::uint64_t POLYGLOT_RANDOM[781];
}

// Units, castling rights by wing (whatever the rook's file), the en-passant file only when
// a pawn of the side to move stands beside the double-stepped pawn (legal or not), and the
// side entry when White is to move.
std::uint64_t polyglot_key(const Position& pos);

}  // namespace varo
