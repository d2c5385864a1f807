// Random positions for the property and differential checks: every position met on random
// walks of legal moves, started in turn from the positions of tests/data/perft.txt (each
// under its own variant) and from Chess960 starts chosen by number, with a fixed seed so
// every run sees the same positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "moves/generator.hpp"
#include "support.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"
#include "variant/named.hpp"

namespace facts_check {

struct Sample {
  varo::Position position;
  const varo::Variant* variant;
};

// The perft file's positions, each with its variant, read once.
inline const std::vector<Sample>& perft_starts() {
  static const std::vector<Sample> starts = [] {
    std::vector<Sample> out;
    const std::string path = VARO_SOURCE_DIR "/tests/data/perft.txt";
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find(';'), b = line.find(';', a + 1);
      out.push_back({position(line.substr(a + 1, b - a - 1)), varo::variant_named(line.substr(0, a)).get()});
    }
    if (out.empty()) {
      std::fprintf(stderr, "no positions read from %s\n", path.c_str());
      std::abort();
    }
    return out;
  }();
  return starts;
}

// `count` positions: walks of up to `plies` random moves, alternately from a perft
// position and from a random Chess960 start; a walk ends early at mate or stalemate.
inline std::vector<Sample> random_walks(int count, std::uint64_t seed, int plies = 120) {
  std::mt19937_64 rng(seed);
  std::vector<Sample> out;
  out.reserve(std::size_t(count));
  varo::MoveList moves;
  bool fischer = false;
  while (int(out.size()) < count) {
    Sample s = fischer ? Sample{varo::Position::chess960_start(unsigned(rng() % 960)), varo::chess960_variant().get()}
                       : perft_starts()[rng() % perft_starts().size()];
    fischer = !fischer;
    const int length = 1 + int(rng() % unsigned(plies));
    for (int ply = 0; ply < length && int(out.size()) < count; ++ply) {
      out.push_back(s);
      moves.clear();
      varo::legal_moves(s.position, moves);
      if (moves.empty()) break;
      s.position = s.variant->play(s.position, moves[int(rng() % unsigned(moves.size()))]);
    }
  }
  return out;
}

// The same positions handed to f(variant, position) one by one.
template <class F>
void random_walks(int count, std::uint64_t seed, F&& f) {
  for (const Sample& s : random_walks(count, seed)) f(*s.variant, s.position);
}

}  // namespace facts_check
