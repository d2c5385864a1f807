// Random positions for the property checks: random walks of legal moves from the classic
// start and from Chess960 starts chosen by number, with a fixed seed so every run sees the
// same positions.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "moves/generator.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"

namespace facts_check {

struct Sample {
  varo::Position position;
  const varo::Variant* variant;
};

// About `count` positions: every position of walks of up to `plies` random moves, half of
// the walks from the classic start, half from a random Chess960 start (played under
// Chess960 rules). A walk ends early at checkmate or stalemate.
inline std::vector<Sample> random_walks(int count, std::uint64_t seed, int plies = 120) {
  std::mt19937_64 rng(seed);
  std::vector<Sample> out;
  varo::MoveList moves;
  bool fischer = false;
  while (int(out.size()) < count) {
    const varo::Variant* variant = fischer ? varo::chess960_variant().get() : varo::classic_variant().get();
    varo::Position pos = fischer ? varo::Position::chess960_start(unsigned(rng() % 960)) : varo::Position::standard_start();
    fischer = !fischer;
    const int length = 1 + int(rng() % unsigned(plies));
    for (int ply = 0; ply < length && int(out.size()) < count; ++ply) {
      out.push_back({pos, variant});
      varo::legal_moves(pos, moves);
      if (moves.empty()) break;
      pos = variant->play(pos, moves[int(rng() % unsigned(moves.size()))]);
    }
  }
  return out;
}

}  // namespace facts_check
