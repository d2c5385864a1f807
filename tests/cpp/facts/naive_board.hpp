// A plain 8x8 board for the naive versions of the facts groups: every rule read square by
// square, as the definitions say it, with no square-set arithmetic beyond slider attacks.
#pragma once

#include <cstdlib>

#include "facts/exchange.hpp"
#include "position/position.hpp"

namespace facts_check {

struct NaiveBoard {
  // -1 for an empty square, else the role's index / colour's index.
  int role[64];
  int colour[64];
  varo::Colour to_move;

  explicit NaiveBoard(const varo::Position& p) : to_move(p.side_to_move()) {
    for (int s = 0; s < 64; ++s) {
      const auto r = p.role_at(varo::Square(s));
      role[s] = r ? varo::index(*r) : -1;
      colour[s] = r ? varo::index(*p.colour_at(varo::Square(s))) : -1;
    }
  }

  static int sq(int file, int rank) { return rank * 8 + file; }
  static bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
  // Rank index 0..7 counted from colour c's own back rank.
  static int rel(int c, int s) { return c == 0 ? s / 8 : 7 - s / 8; }
  static int forward(int c) { return c == 0 ? 1 : -1; }
  static int dist(int a, int b) {
    const int df = std::abs(a % 8 - b % 8), dr = std::abs(a / 8 - b / 8);
    return df > dr ? df : dr;
  }
  static bool dark(int s) { return (s % 8 + s / 8) % 2 == 0; }

  bool is(int s, int c, varo::Role r) const { return colour[s] == c && role[s] == varo::index(r); }
  bool empty(int s) const { return role[s] < 0; }
  int king(int c) const {
    for (int s = 0; s < 64; ++s)
      if (is(s, c, varo::Role::King)) return s;
    std::abort();
  }
  int count(int c, varo::Role r) const {
    int n = 0;
    for (int s = 0; s < 64; ++s) n += is(s, c, r);
    return n;
  }
  varo::SquareSet occupancy() const {
    varo::SquareSet o;
    for (int s = 0; s < 64; ++s)
      if (!empty(s)) o = o.with(varo::Square(s));
    return o;
  }
  // Whether the unit on `from` attacks `to`, reading this board's occupancy.
  bool attacks(int from, int to) const {
    if (empty(from)) return false;
    return varo::facts::attacks_of(varo::Role(role[from]), varo::Square(from), varo::Colour(colour[from]), occupancy())
        .contains(varo::Square(to));
  }
  bool attacked_by(int c, int to) const {
    for (int s = 0; s < 64; ++s)
      if (colour[s] == c && attacks(s, to)) return true;
    return false;
  }
  // Whether the pawn of colour c on s has no enemy pawn ahead on its own or a neighbouring file.
  bool passed(int c, int s) const {
    for (int t = 0; t < 64; ++t)
      if (is(t, 1 - c, varo::Role::Pawn) && std::abs(t % 8 - s % 8) <= 1 && rel(c, t) > rel(c, s)) return false;
    return true;
  }
  // Whether a pawn of colour c on `from` attacks `to`.
  static bool pawn_hits(int c, int from, int to) {
    return to / 8 - from / 8 == forward(c) && std::abs(to % 8 - from % 8) == 1;
  }
};

}  // namespace facts_check
