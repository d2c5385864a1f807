// Attack tables. Leapers are built at compile time; sliders use magic tables (and, on
// x86-64 CPUs with BMI2, PEXT tables) filled once at start-up; between and line tables are
// square-pair tables filled at the same time.
#pragma once

#include <array>
#include <cstdint>

#include "bitboard/bitboard.hpp"

namespace varo {

namespace detail {

constexpr Bitboard leaper_set(int sq, const int (*steps)[2], int n) {
  Bitboard out = 0;
  int f = sq & 7, r = sq >> 3;
  for (int i = 0; i < n; ++i) {
    int nf = f + steps[i][0], nr = r + steps[i][1];
    if (nf >= 0 && nf < 8 && nr >= 0 && nr < 8) out |= Bitboard(1) << (nr * 8 + nf);
  }
  return out;
}

constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int WHITE_PAWN_STEPS[2][2] = {{-1, 1}, {1, 1}};
constexpr int BLACK_PAWN_STEPS[2][2] = {{-1, -1}, {1, -1}};

constexpr auto KNIGHT_TABLE = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = leaper_set(s, KNIGHT_STEPS, 8);
  return t;
}();
constexpr auto KING_TABLE = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = leaper_set(s, KING_STEPS, 8);
  return t;
}();
constexpr auto PAWN_TABLE = [] {
  std::array<std::array<Bitboard, 64>, 2> t{};
  for (int s = 0; s < 64; ++s) {
    t[0][s] = leaper_set(s, WHITE_PAWN_STEPS, 2);
    t[1][s] = leaper_set(s, BLACK_PAWN_STEPS, 2);
  }
  return t;
}();

constexpr Bitboard ray_set(int sq, const int (*dirs)[2]) {
  Bitboard out = 0;
  for (int i = 0; i < 4; ++i)
    for (int f = (sq & 7) + dirs[i][0], r = (sq >> 3) + dirs[i][1]; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += dirs[i][0], r += dirs[i][1])
      out |= Bitboard(1) << (r * 8 + f);
  return out;
}

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

constexpr auto ROOK_RAYS = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = ray_set(s, ROOK_DIRS);
  return t;
}();
constexpr auto BISHOP_RAYS = [] {
  std::array<Bitboard, 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = ray_set(s, BISHOP_DIRS);
  return t;
}();

// What a unit of each role but the pawn reaches from each square on an empty board; the
// pawn's row is empty, its reach depending on its colour and on what stands before it.
constexpr auto PIECE_REACH = [] {
  std::array<std::array<Bitboard, 64>, ROLE_NB> t{};
  for (int s = 0; s < 64; ++s) {
    t[index(Role::Knight)][s] = KNIGHT_TABLE[s];
    t[index(Role::Bishop)][s] = BISHOP_RAYS[s];
    t[index(Role::Rook)][s] = ROOK_RAYS[s];
    t[index(Role::Queen)][s] = ROOK_RAYS[s] | BISHOP_RAYS[s];
    t[index(Role::King)][s] = KING_TABLE[s];
  }
  return t;
}();

// One square's slider entry: the relevant-occupancy mask and where its attack sets start.
// Magic index: ((occ & mask) * magic) >> shift. PEXT index: pext(occ, mask).
struct SliderEntry {
  Bitboard mask;
  Bitboard magic;
  const Bitboard* table;
  unsigned shift;
};

extern SliderEntry ROOK_MAGIC[64];
extern SliderEntry BISHOP_MAGIC[64];
extern SliderEntry ROOK_PEXT[64];
extern SliderEntry BISHOP_PEXT[64];
extern Bitboard BETWEEN[64][64];
extern Bitboard LINE[64][64];

}  // namespace detail

// Fills the run-time tables once; safe to call from any thread, cheap after the first call.
// The tables are also filled by a static initialiser, so calling this is only needed from
// code that may run during static initialisation of another unit.
void init_attack_tables();

// Whether this CPU has PEXT (BMI2, with POPCNT), so the PEXT tables are filled and usable.
bool cpu_has_bmi2();
// Whether PEXT is also fast on this CPU, where the PEXT lookups beat the magic ones.
bool cpu_has_fast_pext();
// The name of the instruction set extension the build assumes of every CPU and this one
// lacks ("POPCNT": x86-64 builds assume it unless configured with VARO_POPCNT=OFF), or null.
// Safe to ask before any other code of the library runs: this unit, whose tables are filled
// while the library loads, is compiled without the extension.
const char* cpu_lacks_baseline();

constexpr Bitboard knight_attacks(Square s) { return detail::KNIGHT_TABLE[index(s)]; }
constexpr Bitboard king_attacks(Square s) { return detail::KING_TABLE[index(s)]; }
constexpr Bitboard pawn_attacks(Colour c, Square s) { return detail::PAWN_TABLE[index(c)][index(s)]; }

// What a rook or bishop on `s` attacks on an empty board. With `between` these settle a
// single slider's reach without the big tables, which is cheaper when only a few sliders
// stand on the lines (pins, checks, SAN origins).
constexpr Bitboard rook_rays(Square s) { return detail::ROOK_RAYS[index(s)]; }
constexpr Bitboard bishop_rays(Square s) { return detail::BISHOP_RAYS[index(s)]; }

// The squares a knight, bishop, rook, queen or king on `s` reaches on an empty board, by
// one lookup instead of a branch on the role; nothing for a pawn.
constexpr Bitboard empty_board_reach(Role r, Square s) { return detail::PIECE_REACH[index(r)][index(s)]; }

inline Bitboard rook_attacks(Square s, Bitboard occ) {
  const detail::SliderEntry& e = detail::ROOK_MAGIC[index(s)];
  return e.table[((occ & e.mask) * e.magic) >> e.shift];
}
inline Bitboard bishop_attacks(Square s, Bitboard occ) {
  const detail::SliderEntry& e = detail::BISHOP_MAGIC[index(s)];
  return e.table[((occ & e.mask) * e.magic) >> e.shift];
}
// Which units attack a square is asked of Board::attackers_to (position/board.hpp).

// Squares strictly between a and b when they share a rank, file or diagonal; else empty.
inline Bitboard between(Square a, Square b) { return detail::BETWEEN[index(a)][index(b)]; }
// The whole line through a and b, edge to edge, when they share one; else empty.
inline Bitboard line(Square a, Square b) { return detail::LINE[index(a)][index(b)]; }

}  // namespace varo
