// Random positions for the differential checks: random walks from the positions of
// tests/data/perft.txt (classic and Chess960), each under its own variant, with a fixed
// seed so every run sees the same positions.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "moves/generator.hpp"
#include "support.hpp"
#include "variant/chess960.hpp"

namespace facts_check {

struct Start {
  const varo::Variant* variant;
  varo::Position pos;
};

// The perft file's positions, read once; the path is found from this header's own place.
inline const std::vector<Start>& walk_starts() {
  static const std::vector<Start> starts = [] {
    std::vector<Start> out;
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../../data/perft.txt";
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find(';'), b = line.find(';', a + 1);
      const varo::Variant* v = line.compare(0, a, "chess960") == 0 ? varo::chess960_variant().get() : &classic();
      out.push_back({v, position(line.substr(a + 1, b - a - 1))});
    }
    if (out.empty()) {
      std::fprintf(stderr, "no positions read from %s\n", path.c_str());
      std::abort();
    }
    return out;
  }();
  return starts;
}

// Calls f(variant, position) for `count` positions met on random walks of up to
// `max_plies` plies; a walk starts again from a random start when it reaches a position
// without moves or its length.
template <class F>
void random_walks(int count, std::uint64_t seed, F&& f, int max_plies = 120) {
  std::mt19937_64 rng(seed);
  const std::vector<Start>& starts = walk_starts();
  varo::MoveList moves;
  int ply = max_plies;
  const varo::Variant* variant = nullptr;
  std::optional<varo::Position> pos;
  for (int seen = 0; seen < count; ++seen) {
    if (ply >= max_plies) {
      const Start& s = starts[rng() % starts.size()];
      variant = s.variant;
      pos = s.pos;
      ply = 0;
    }
    f(*variant, *pos);
    moves.clear();
    variant->legal_moves(*pos, moves);
    if (moves.empty()) {
      ply = max_plies;
      continue;
    }
    pos = variant->play(*pos, moves[int(rng() % moves.size())]);
    ++ply;
  }
}

}  // namespace facts_check
