/*
 * Implements the shared rules. Every Variant operation except play first runs the subclass's
 * validate and only then calls the move generator or the notation code, so a refused position
 * reports its PositionError before any move work. position_outcome decides the end of a game from
 * the position alone. move_to_san writes the legal move that is_legal matched, while move_to_uci
 * uses the match only to choose how castling is spelled.
 */
#include "variant/rules.hpp"

#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "moves/uci.hpp"

namespace varo {

std::optional<Outcome> position_outcome(const Position& pos) {
  // With no legal move, check tells checkmate from stalemate, and the side to move is the one
  // mated.
  if (!has_legal_move(pos)) {
    if (!pos.in_check()) return Outcome::Stalemate;
    return pos.side_to_move() == Colour::White ? Outcome::BlackCheckmates : Outcome::WhiteCheckmates;
  }
  const Board& b = pos.board();
  // Dead material needs no pawns, rooks or queens, and then either fewer than two minor pieces or
  // no knights with every bishop in LIGHT or every bishop outside it; e.g. two bishops on one
  // square colour is dead, but a knight and a bishop is not.
  if (!(b.pieces(Role::Pawn) | b.pieces(Role::Rook) | b.pieces(Role::Queen))) {
    Bitboard minors = b.pieces(Role::Knight) | b.pieces(Role::Bishop);
    constexpr Bitboard LIGHT = 0x55AA55AA55AA55AAULL;
    Bitboard bishops = b.pieces(Role::Bishop);
    if (bb::count(minors) < 2 || (!b.pieces(Role::Knight) && (!(bishops & LIGHT) || !(bishops & ~LIGHT))))
      return Outcome::InsufficientMaterial;
  }
  // 150 plies without a capture or pawn move are 75 moves by each side.
  if (pos.halfmove_clock() >= 150) return Outcome::SeventyFiveMoves;
  return std::nullopt;
}

std::optional<PositionError> Variant::legal_moves(const Position& pos, MoveList& out) const {
  // Cleared before validation, so a refused position leaves `out` empty.
  out.clear();
  if (auto e = validate(pos)) return e;
  varo::legal_moves(pos, out);
  return std::nullopt;
}

Expected<std::optional<Move>, PositionError> Variant::is_legal(const Position& pos, const Move& m) const {
  if (auto e = validate(pos)) return Unexpected{*e};
  return find_legal_move(pos, m);
}

Position Variant::play(const Position& pos, const Move& legal) const {
  return pos.after(legal.origin, legal.destination, legal.promotion());
}

Expected<std::optional<Outcome>, PositionError> Variant::outcome(const Position& pos) const {
  if (auto e = validate(pos)) return Unexpected{*e};
  return position_outcome(pos);
}

Expected<std::string, PositionError> Variant::move_to_uci(const Position& pos, const Move& m,
                                                          CastlingStyle style) const {
  auto legal = is_legal(pos, m);
  if (!legal) return Unexpected{legal.error()};
  // The king's-target form is written only for a matched legal move in a variant that writes it,
  // with that style asked for; otherwise `m` is written as given, even when it is not legal.
  if (style == CastlingStyle::KingTwoSquares && writes_king_two_squares() && *legal) return uci_text(**legal, true);
  return uci_text(m, false);
}

Expected<Move, RulesError> Variant::move_from_uci(const Position& pos, std::string_view text) const {
  if (auto e = validate(pos)) return Unexpected{RulesError::of(*e)};
  auto m = varo::move_from_uci(pos, text);
  if (!m) return Unexpected{RulesError::of(m.error())};
  return *m;
}

Expected<std::string, RulesError> Variant::move_to_san(const Position& pos, const Move& m) const {
  auto legal = is_legal(pos, m);
  if (!legal) return Unexpected{RulesError::of(legal.error())};
  // An accepted position where `m` matches no legal move fails here, unlike move_to_uci, which
  // still writes it.
  if (!*legal) return Unexpected{RulesError::illegal_move()};
  return varo::move_to_san(pos, **legal);
}

Expected<Move, RulesError> Variant::move_from_san(const Position& pos, std::string_view text) const {
  if (auto e = validate(pos)) return Unexpected{RulesError::of(*e)};
  auto m = varo::move_from_san(pos, text);
  if (!m) return Unexpected{RulesError::of(m.error())};
  return *m;
}

}  // namespace varo
