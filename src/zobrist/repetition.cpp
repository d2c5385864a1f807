#include "zobrist/repetition.hpp"

#include "moves/generator.hpp"

namespace varo {

// Gives the position hash, minus its en-passant file key unless a pawn of the side to move, beside
// the double-stepped pawn on its capturing rank, can legally capture onto the target.
std::uint64_t repetition_key(const Position& pos) {
  auto target = pos.ep_square();
  if (!target) return pos.hash();
  Colour us = pos.side_to_move();
  Rank capturing = us == Colour::White ? Rank::R5 : Rank::R4;
  int file = index(*pos.ep_file());
  for (int f : {file - 1, file + 1}) {
    if (f < 0 || f > 7) continue;
    Square from = make_square(File(f), capturing);
    if (bb::has(pos.board().pieces(us, Role::Pawn), from) && find_legal_move(pos, from, *target, std::nullopt))
      return pos.hash();
  }
  return pos.hash() ^ zobrist::en_passant(*pos.ep_file());
}

}  // namespace varo
