// The small value tables every facts group shares.
#pragma once

#include <array>
#include <cstdint>

#include "types/types.hpp"

namespace varo::facts {

// Unit values for sums and gains: the king is worth nothing.
inline constexpr std::array<int, ROLE_NB> UNIT_VALUE = {1, 3, 3, 5, 9, 0};
// Values for "cheaper than" comparisons: a king is never the cheaper unit.
inline constexpr std::array<int, ROLE_NB> RANKING_VALUE = {1, 3, 3, 5, 9, 100};
// Phase points of one unit: 4 a queen, 2 a rook, 1 a minor piece.
inline constexpr std::array<int, ROLE_NB> PHASE_POINTS = {0, 1, 1, 2, 4, 0};
// What a forked unit is worth: the king counts as a queen.
inline constexpr std::array<int, ROLE_NB> FORK_TARGET_VALUE = {1, 3, 3, 5, 9, 9};
// Weights of units attacking or defending a king's ring; pawns and kings do not count.
inline constexpr std::array<int, ROLE_NB> RING_WEIGHT = {0, 1, 1, 2, 4, 0};

constexpr int unit_value(Role r) { return UNIT_VALUE[index(r)]; }
constexpr int ranking_value(Role r) { return RANKING_VALUE[index(r)]; }

// Saturating 8-bit count.
constexpr std::uint8_t saturate8(int n) { return std::uint8_t(n < 0 ? 0 : n > 255 ? 255 : n); }
constexpr std::uint16_t saturate16(int n) { return std::uint16_t(n < 0 ? 0 : n > 65535 ? 65535 : n); }

// Rank index 0..7 counted from `c`'s own back rank.
constexpr int relative_rank(Colour c, Square s) {
  const int r = index(rank_of(s));
  return c == Colour::White ? r : 7 - r;
}

// Chebyshev distance.
constexpr int distance(Square a, Square b) {
  const int df = index(file_of(a)) - index(file_of(b)), dr = index(rank_of(a)) - index(rank_of(b));
  const int f = df < 0 ? -df : df, r = dr < 0 ? -dr : dr;
  return f > r ? f : r;
}

// a1 is dark: file index plus rank index even.
constexpr bool is_dark(Square s) { return ((index(file_of(s)) + index(rank_of(s))) & 1) == 0; }

}  // namespace varo::facts
