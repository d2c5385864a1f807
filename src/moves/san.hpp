// Standard algebraic notation: writing with disambiguation and check marks, and a tolerant
// reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {

// SAN of `legal`, a move of the legal list (its flags decide castling and capture marks),
// with "+" or "#" when it gives check or mate.
std::string move_to_san(const Position& pos, const Move& legal);

// What reading SAN gives: a legal move with its flags, or why there is none, held in one
// 64-bit word so a hot loop receives it in a register. Bits 0-31 the move's four bytes
// (promotion, origin, destination, flags), bits 32-39 1 + the error, or 0.
class SanAnswer {
 public:
  static SanAnswer of(const Move& m) {
    return SanAnswer(std::uint64_t(m.promotion_byte) | std::uint64_t(std::uint8_t(m.origin)) << 8 |
                     std::uint64_t(std::uint8_t(m.destination)) << 16 | std::uint64_t(m.flags) << 24);
  }
  static SanAnswer of(MoveParseError e) { return SanAnswer(std::uint64_t(std::uint8_t(e) + 1) << 32); }

  bool ok() const { return (bits_ >> 32) == 0; }
  // Precondition: !ok().
  MoveParseError error() const { return MoveParseError((bits_ >> 32) - 1); }
  // Precondition: ok().
  Move move() const {
    Move m;
    m.promotion_byte = std::uint8_t(bits_);
    m.origin = Square(std::uint8_t(bits_ >> 8));
    m.destination = Square(std::uint8_t(bits_ >> 16));
    m.flags = std::uint8_t(bits_ >> 24);
    return m;
  }

 private:
  explicit SanAnswer(std::uint64_t bits) : bits_(bits) {}
  std::uint64_t bits_;
};

// Reads SAN: trailing "+#!?" ignored, castling as O-O / 0-0 / o-o, "-" and "x" ignored,
// promotion only as "=" and a letter, origin file and rank hints in either order. Fails
// with Malformed, NoSuchMove or Ambiguous; the move carries the legal move's flags.
SanAnswer read_san(const Position& pos, std::string_view text);

// The second half of read_san, for a text already taken apart: a move that is not castling,
// of a unit of `role` standing in `from_mask` (the file and rank hints) onto `to`, promoting
// to the role `promotion` holds (NONE_BYTE: none). A plain byte rather than an optional, so
// a caller that fills it byte by byte hands it over without reassembling it in memory.
SanAnswer resolve_san(const Position& pos, Role role, Bitboard from_mask, Square to, std::uint8_t promotion);

inline Expected<Move, MoveParseError> move_from_san(const Position& pos, std::string_view text) {
  SanAnswer a = read_san(pos, text);
  if (!a.ok()) return Unexpected{a.error()};
  return a.move();
}

}  // namespace varo
