/*
 * Builds the Polyglot key by XORing POLYGLOT_RANDOM entries for each unit, each filled castling
 * slot, the en-passant file when a capturing pawn stands beside it, and White to move.
 */
#include "zobrist/polyglot.hpp"

namespace varo {

std::uint64_t polyglot_key(const Position& pos) {
  const Board& b = pos.board();
  const std::uint64_t* R = detail::POLYGLOT_RANDOM;
  std::uint64_t key = 0;
  for (int c = 0; c < COLOUR_NB; ++c) {
    for (int r = 0; r < ROLE_NB; ++r) {
      // Colour index 0 takes the odd kind, so each role's two colours are adjacent kinds of 64
      // entries.
      int kind = 2 * r + (c == 0 ? 1 : 0);
      for (Bitboard u = b.colours[c] & b.roles[r]; u;) key ^= R[64 * kind + index(bb::pop(u))];
    }
  }
  for (int slot = 0; slot < 4; ++slot)
    if (b.castling.files[slot] != NONE_BYTE) key ^= R[768 + slot];
  if (b.ep_file != NONE_BYTE) {
    Colour us = b.side;
    Bitboard beside = bb::rank(us == Colour::White ? Rank::R5 : Rank::R4) &
                      (bb::shift<bb::EAST>(bb::file(File(b.ep_file))) | bb::shift<bb::WEST>(bb::file(File(b.ep_file))));
    if (beside & b.pieces(us, Role::Pawn)) key ^= R[772 + b.ep_file];
  }
  if (b.side == Colour::White) key ^= R[780];
  return key;
}

}  // namespace varo
