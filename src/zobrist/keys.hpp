// Random numbers of the board hash, made at compile time from a fixed seed.
#pragma once

#include <array>
#include <cstdint>

#include "types/types.hpp"

namespace varo::zobrist {

namespace detail {

constexpr std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Layout: 2 * 6 * 64 unit-square keys, then 2 * 8 castling keys (colour, rook file),
// then 8 en-passant file keys, then the side-to-move key.
constexpr int CASTLING_BASE = 2 * 6 * 64;
constexpr int EN_PASSANT_BASE = CASTLING_BASE + 16;
constexpr int SIDE_INDEX = EN_PASSANT_BASE + 8;
constexpr int KEY_COUNT = SIDE_INDEX + 1;

constexpr auto KEYS = [] {
  std::array<std::uint64_t, KEY_COUNT> k{};
  std::uint64_t s = 0x7661726F5A6F6272ULL;
  for (auto& v : k) v = splitmix(s);
  return k;
}();

}  // namespace detail

constexpr std::uint64_t unit(Colour c, Role r, Square s) {
  return detail::KEYS[(index(c) * 6 + index(r)) * 64 + index(s)];
}
// A castling right is keyed by its colour and its rook's file.
constexpr std::uint64_t castling(Colour c, File rook_file) {
  return detail::KEYS[detail::CASTLING_BASE + index(c) * 8 + index(rook_file)];
}
constexpr std::uint64_t en_passant(File f) { return detail::KEYS[detail::EN_PASSANT_BASE + index(f)]; }
// Present when Black is to move.
constexpr std::uint64_t side() { return detail::KEYS[detail::SIDE_INDEX]; }

}  // namespace varo::zobrist
