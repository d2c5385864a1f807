// Standard algebraic notation: writing with disambiguation and check marks, and a tolerant
// reader.
#pragma once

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

// Reads SAN: trailing "+#!?" ignored, castling as O-O / 0-0 / o-o, "-" and "x" ignored,
// promotion only as "=" and a letter, origin file and rank hints in either order.
Expected<Move, MoveParseError> move_from_san(const Position& pos, std::string_view text);

}  // namespace varo
