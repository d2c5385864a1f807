/*
 * Converts moves to and from UCI text. uci_text writes origin, destination and promotion letter,
 * and can swap a castling move's rook square for the king's own target. parse_uci_text checks only
 * the shape and builds a move with no flags. move_from_uci then matches that move against the
 * legal moves, first exactly and then as a castling, so the move it returns carries the flags of
 * the legal list.
 */
#include "moves/uci.hpp"

#include "moves/generator.hpp"

namespace varo {

std::string uci_text(const Move& m, bool king_two_squares) {
  Square to = king_two_squares && m.is_castling() ? castling_king_target(m) : m.destination;
  std::string out = square_name(m.origin) + square_name(to);
  if (auto p = m.promotion()) out += role_char(*p);
  return out;
}

std::optional<Move> parse_uci_text(std::string_view text) {
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  auto from = parse_square(text.substr(0, 2));
  auto to = parse_square(text.substr(2, 2));
  if (!from || !to) return std::nullopt;
  std::optional<Role> promo;
  if (text.size() == 5) {
    promo = promotion_from_char(text[4]);
    if (!promo) return std::nullopt;
  }
  return Move(*from, *to, promo);
}

Expected<Move, MoveParseError> move_from_uci(const Position& pos, std::string_view text) {
  auto m = parse_uci_text(text);
  if (!m) return Unexpected{MoveParseError::Malformed};
  if (auto legal = find_legal_move(pos, *m)) return *legal;
  // The king-two-squares spelling of castling; a king "moving" to its own square never is.
  if (text.size() == 4 && m->origin != m->destination) {
    MoveList list;
    // Only moves from the written origin are generated. A castling matches when its king target
    // equals the written destination: e1g1 finds the legal castling stored as e1h1, since a rook
    // above the king's file gives file g.
    legal_moves(pos, list, SquareSet::of(m->origin), SquareSet::full());
    for (const Move& c : list)
      if (c.is_castling() && castling_king_target(c) == m->destination) return c;
  }
  return Unexpected{MoveParseError::NoSuchMove};
}

}  // namespace varo
