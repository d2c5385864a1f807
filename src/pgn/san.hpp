// SAN resolution for the reader: the same answers as the core's move_from_san, found by
// looking only at the units of the named role that reach the destination, and settling
// their legality from the pins and checks the position already holds. Unusual cases (a
// king move, a unit in check or on a pin line it leaves, en passant, castling) go to the
// move generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo::pgn {

// A move or a failure packed in one register, so the hot loop never waits on a result
// stored byte by byte: bits 0-31 the move's four bytes, bits 32-39 1 + the error, or 0.
using SanAnswer = std::uint64_t;
SanAnswer resolve_san_packed(const Position& pos, std::string_view text);

inline bool san_ok(SanAnswer a) { return (a >> 32) == 0; }
inline MoveParseError san_error(SanAnswer a) { return MoveParseError((a >> 32) - 1); }
inline Move san_move(SanAnswer a) {
  return Move(Square((a >> 8) & 0xFF), Square((a >> 16) & 0xFF),
              (a & 0xFF) == NONE_BYTE ? std::nullopt : std::optional<Role>(Role(a & 0xFF)), std::uint8_t(a >> 24));
}

inline Expected<Move, MoveParseError> resolve_san(const Position& pos, std::string_view text) {
  SanAnswer a = resolve_san_packed(pos, text);
  if (!san_ok(a)) return Unexpected{san_error(a)};
  return san_move(a);
}

}  // namespace varo::pgn
