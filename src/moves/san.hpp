// Standard algebraic notation: writing with disambiguation and check marks, and a tolerant
// reader.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/generator.hpp"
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

namespace san_detail {

// Origins of the legal moves onto `to` by units of the side to move of role `role` standing
// in `from_mask`, castling aside; pawns reaching the last rank count only when `promotes`,
// and only pawns may promote. Only units on a leap or line to `to` are looked at, and
// their legality is settled from the checkers and pins the position holds; en passant,
// which can uncover a check along the rank, goes to the generator.
[[gnu::always_inline]] inline Bitboard legal_origins(const Position& pos, Role role, Square to, Bitboard from_mask,
                                                     bool promotes) {
  const Board& b = pos.board();
  const Colour us = b.side;
  const Bitboard occ = b.occupied(), theirs = b.pieces(~us);
  if (bb::has(b.pieces(us), to)) return 0;
  Bitboard candidates = b.pieces(us, role) & from_mask;
  const bool pawn = role == Role::Pawn;
  const bool last_rank = rank_of(to) == (us == Colour::White ? Rank::R8 : Rank::R1);
  if ((pawn & last_rank) != promotes) return 0;
  if (role == Role::King) {
    if (!(candidates & king_attacks(to))) return 0;
    return b.attacked_by_rays(to, occ ^ candidates, ~us) ? 0 : candidates;
  }
  const Square ep = make_square(File(b.ep_file & 7), us == Colour::White ? Rank::R6 : Rank::R3);
  if (pawn & (b.ep_file != NONE_BYTE) & (to == ep)) {
    Bitboard legal = 0;
    for (Bitboard c = pawn_attacks(~us, to) & candidates; c;) {
      Square from = bb::pop(c);
      if (find_legal_move(pos, from, to, std::nullopt)) legal |= bb::of(from);
    }
    return legal;  // no push lands there: the double-stepped pawn stands in front
  }
  // Where a unit of the role may come from, chosen with masks rather than branches, which
  // no predictor foresees here: a pawn captures onto an enemy unit, else pushes one square,
  // or two from its first rank over an empty square. Rotations, not shifts, keep the side
  // out of it; what they wrap round lands where no pawn of ours stands.
  const Bitboard target = bb::of(to);
  const int back = 56 - 48 * index(us);  // a rotation one rank back: 56 for White, 8 for Black
  const Bitboard one_back = std::rotl(target, back);
  const Bitboard two_back = std::rotl(target, 2 * back) & bb::rank(us == Colour::White ? Rank::R2 : Rank::R7);
  const Bitboard capture = -Bitboard(bb::has(theirs, to)), blocked = -Bitboard((occ & one_back) != 0);
  const Bitboard pawn_reach =
      (pawn_attacks(~us, to) & capture) | (~capture & ((one_back & blocked) | (two_back & ~blocked)));
  candidates &= (pawn_reach & -Bitboard(pawn)) | empty_board_reach(role, to);
  // Blocked lines; nothing stands between a leaper, or a pawn, and its square.
  for (Bitboard c = candidates; c;) {
    Square from = bb::pop(c);
    if (between(from, to) & occ) candidates ^= bb::of(from);
  }
  if (!candidates) return 0;
  // Elsewhere than the king: onto the one checker or between it and the king; nowhere in
  // double check. A pinned unit stays on its pin line.
  const Bitboard checkers = pos.checkers().bits;
  const Square king = b.king(us);
  if (checkers && (bb::many(checkers) || !bb::has(checkers | between(king, bb::lowest(checkers)), to))) return 0;
  for (Bitboard pinned = candidates & pos.pinned().bits; pinned;) {
    Square from = bb::pop(pinned);
    if (!bb::has(line(king, from), to)) candidates ^= bb::of(from);
  }
  return candidates;
}

// The legal move of the unit of `role` on `from` onto `to` (not castling), with its flags.
[[gnu::always_inline]] inline Move move_with_flags(const Position& pos, Role role, Square from, Square to,
                                                   std::uint8_t promotion) {
  const Board& b = pos.board();
  std::uint8_t flags = bb::has(b.pieces(~b.side), to) ? Move::CAPTURE : 0;
  if (role == Role::Pawn && pos.ep_square() == to) flags = Move::CAPTURE | Move::EN_PASSANT;
  Move m(from, to, std::nullopt, flags);
  m.promotion_byte = promotion;
  return m;
}

}  // namespace san_detail

// The second half of read_san, for a text already taken apart: a move that is not castling,
// of a unit of `role` standing in `from_mask` (the file and rank hints) onto `to`, promoting
// to the role `promotion` holds (NONE_BYTE: none). A plain byte rather than an optional, so
// a caller that fills it byte by byte hands it over without reassembling it in memory.
// Inlined into the readers that resolve a move per word.
[[gnu::always_inline]] inline SanAnswer resolve_san(const Position& pos, Role role, Bitboard from_mask, Square to,
                                                    std::uint8_t promotion) {
  using Err = MoveParseError;
  const Bitboard origins = san_detail::legal_origins(pos, role, to, from_mask, promotion != NONE_BYTE);
  if (!origins) return SanAnswer::of(Err::NoSuchMove);
  if (bb::many(origins)) return SanAnswer::of(Err::Ambiguous);
  return SanAnswer::of(san_detail::move_with_flags(pos, role, bb::lowest(origins), to, promotion));
}

inline Expected<Move, MoveParseError> move_from_san(const Position& pos, std::string_view text) {
  SanAnswer a = read_san(pos, text);
  if (!a.ok()) return Unexpected{a.error()};
  return a.move();
}

}  // namespace varo
