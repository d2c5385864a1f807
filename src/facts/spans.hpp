// Square sets the pawn-structure facts are read through: the ranks ahead of a square for
// one side, a file and its neighbours, and the promotion square of a pawn.
#pragma once

#include "bitboard/bitboard.hpp"
#include "facts/values.hpp"
#include "types/types.hpp"

namespace varo::facts {

// Every square on a rank strictly nearer `c`'s promotion rank than `s`.
constexpr SquareSet ranks_ahead(Colour c, Square s) {
  const int r = index(rank_of(s));
  if (c == Colour::White) return SquareSet(r == 7 ? 0 : ~std::uint64_t(0) << (8 * (r + 1)));
  return SquareSet(r == 0 ? 0 : ~std::uint64_t(0) >> (8 * (8 - r)));
}

// The files beside `f` that exist, as squares.
constexpr SquareSet adjacent_files(File f) {
  const Bitboard file = bb::file(f);
  return SquareSet(bb::shift<bb::EAST>(file) | bb::shift<bb::WEST>(file));
}

constexpr SquareSet file_squares(File f) { return SquareSet(bb::file(f)); }

// The square directly ahead of a pawn of `c` on `s`. Precondition: `s` is not on `c`'s last rank.
constexpr Square stop_square(Colour c, Square s) { return Square(index(s) + (c == Colour::White ? 8 : -8)); }

constexpr Square promotion_square(Colour c, Square s) {
  return make_square(file_of(s), c == Colour::White ? Rank::R8 : Rank::R1);
}

// `b` and every square ahead of a member on its file, for `c`.
constexpr SquareSet fill_forward(Colour c, SquareSet set) {
  std::uint64_t b = set.bits;
  if (c == Colour::White) b |= b << 8, b |= b << 16, b |= b << 32;
  else b |= b >> 8, b |= b >> 16, b |= b >> 32;
  return SquareSet(b);
}
constexpr SquareSet fill_backward(Colour c, SquareSet set) { return fill_forward(~c, set); }

// The whole set one step towards `c`'s promotion rank (or back from it).
constexpr SquareSet step_forward(Colour c, SquareSet set) {
  return SquareSet(c == Colour::White ? set.bits << 8 : set.bits >> 8);
}
constexpr SquareSet step_backward(Colour c, SquareSet set) { return step_forward(~c, set); }

// The whole set one file towards h, or towards a; nothing wraps.
constexpr SquareSet step_east(SquareSet set) { return SquareSet(bb::shift<bb::EAST>(set.bits)); }
constexpr SquareSet step_west(SquareSet set) { return SquareSet(bb::shift<bb::WEST>(set.bits)); }

// The members of a set that holds few (a side's pawns or pieces, some files): one step
// per member, cheaper than a general population count on CPUs the build does not assume
// have one.
constexpr int count_few(SquareSet set) {
  int n = 0;
  for (std::uint64_t b = set.bits; b; b &= b - 1) ++n;
  return n;
}
constexpr int count_few(FileSet set) { return count_few(SquareSet(set.bits)); }

// Every square the pawns of `c` in `pawns` attack.
constexpr SquareSet pawn_attack_set(Colour c, SquareSet pawns) {
  return SquareSet(c == Colour::White ? bb::pawn_attacks<Colour::White>(pawns.bits)
                                      : bb::pawn_attacks<Colour::Black>(pawns.bits));
}

// Rank `relative` (0..7) counted from `c`'s own back rank, as squares.
constexpr SquareSet relative_rank_squares(Colour c, int relative) {
  return SquareSet(bb::rank(Rank(c == Colour::White ? relative : 7 - relative)));
}

// Pushes a pawn of `c` on `s` needs to promote when racing a king: a pawn on its second
// rank counts from its third, since its first step may be a double one.
constexpr int race_pushes(Colour c, Square s) {
  const int r = relative_rank(c, s);
  return 7 - (r < 2 ? 2 : r);
}

// The three files a king on `file` is sheltered on: its own and the two beside it, or the
// three nearest the edge when it stands on file a or h.
constexpr FileSet shield_files_of(File file) {
  const int centre = index(file) == 0 ? 1 : index(file) == 7 ? 6 : index(file);
  return FileSet(std::uint8_t(7u << (centre - 1)));
}

}  // namespace varo::facts
