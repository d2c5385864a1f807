// UCI move text: origin, destination, and a promotion letter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {

// The king's own target when castling with `m`: file g when the rook is above the king's
// file, else file c, on the king's rank.
constexpr Square castling_king_target(const Move& m) {
  return make_square(castling_wing(m.origin, m.destination) == Wing::Short ? File::G : File::C, rank_of(m.origin));
}

// With `king_two_squares`, a castling move (by its flag) is written with the king's own
// target instead of the rook's square.
std::string uci_text(const Move& m, bool king_two_squares);

// Four or five ASCII characters: two square names (file letter in either case) and
// optionally n, b, r or q in either case. The move carries no flags.
std::optional<Move> parse_uci_text(std::string_view text);

// The legal move the text names: the exact origin, destination and promotion first, then,
// for four characters with different squares, a castling written with the king's target.
Expected<Move, MoveParseError> move_from_uci(const Position& pos, std::string_view text);

}  // namespace varo
