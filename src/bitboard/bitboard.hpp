// Bitboard helpers: the raw 64-bit word the generator works in, rank and file masks,
// and whole-board shifts. SquareSet is the public face of the same word.
#pragma once

#include <bit>
#include <cstdint>

#include "types/types.hpp"

namespace varo {

using Bitboard = std::uint64_t;

namespace bb {

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_1 = 0xFFULL;
constexpr Bitboard RANK_8 = RANK_1 << 56;

constexpr Bitboard of(Square s) { return Bitboard(1) << index(s); }
constexpr Bitboard file(File f) { return FILE_A << index(f); }
constexpr Bitboard rank(Rank r) { return RANK_1 << (8 * index(r)); }
constexpr bool has(Bitboard b, Square s) { return (b >> index(s)) & 1; }
constexpr int count(Bitboard b) { return std::popcount(b); }
constexpr bool many(Bitboard b) { return b & (b - 1); }
// Precondition: b != 0.
constexpr Square lowest(Bitboard b) { return Square(std::countr_zero(b)); }
// Removes and returns the lowest member. Precondition: b != 0.
constexpr Square pop(Bitboard& b) {
  Square s = lowest(b);
  b &= b - 1;
  return s;
}

// Compass steps as square-index deltas, from White's point of view.
enum Direction : int {
  NORTH = 8, SOUTH = -8, EAST = 1, WEST = -1,
  NORTH_EAST = 9, NORTH_WEST = 7, SOUTH_EAST = -7, SOUTH_WEST = -9,
};

// The whole set moved one step; units falling off an edge vanish instead of wrapping.
template <int D>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (D == NORTH) return b << 8;
  else if constexpr (D == SOUTH) return b >> 8;
  else if constexpr (D == EAST) return (b & ~FILE_H) << 1;
  else if constexpr (D == WEST) return (b & ~FILE_A) >> 1;
  else if constexpr (D == NORTH_EAST) return (b & ~FILE_H) << 9;
  else if constexpr (D == NORTH_WEST) return (b & ~FILE_A) << 7;
  else if constexpr (D == SOUTH_EAST) return (b & ~FILE_H) >> 7;
  else if constexpr (D == SOUTH_WEST) return (b & ~FILE_A) >> 9;
}

// Forward for the colour's pawns.
template <Colour C>
constexpr int up() { return C == Colour::White ? NORTH : SOUTH; }

// Rank r counted from the colour's own side: relative_rank<Black>(R1) is rank 8.
template <Colour C>
constexpr Bitboard relative_rank(Rank r) {
  return C == Colour::White ? rank(r) : rank(Rank(7 - index(r)));
}

constexpr Rank relative_rank(Colour c, Rank r) {
  return c == Colour::White ? r : Rank(7 - index(r));
}

// Squares attacked by every pawn of the set at once.
template <Colour C>
constexpr Bitboard pawn_attacks(Bitboard pawns) {
  if constexpr (C == Colour::White) return shift<NORTH_EAST>(pawns) | shift<NORTH_WEST>(pawns);
  else return shift<SOUTH_EAST>(pawns) | shift<SOUTH_WEST>(pawns);
}

}  // namespace bb
}  // namespace varo
