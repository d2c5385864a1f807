// Positions for property checks: random walks of legal moves from every FEN of
// tests/data/perft.txt (classic and Chess960), with a fixed seed so every run meets the
// same positions.
#pragma once

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "support.hpp"
#include "variant/named.hpp"

namespace facts_check {

struct Walked {
  varo::Position position;
  std::string fen;  // for failure messages
};

// `walks` random games of up to `plies` moves from each start; every position met counts.
inline std::vector<Walked> random_walks(int walks, int plies, unsigned seed = 20261212) {
  const std::string here = __FILE__;
  const std::string path = here.substr(0, here.rfind('/')) + "/../../data/perft.txt";
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::mt19937_64 random(seed);
  std::vector<Walked> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find(';'), second = line.find(';', first + 1);
    const auto variant = varo::variant_named(line.substr(0, first));
    const varo::Position start = position(line.substr(first + 1, second - first - 1));
    for (int w = 0; w < walks; ++w) {
      varo::Position p = start;
      for (int ply = 0; ply <= plies; ++ply) {
        out.push_back({p, varo::format_fen(p)});
        varo::MoveList moves;
        variant->legal_moves(p, moves);
        if (moves.empty()) break;
        p = variant->play(p, moves[int(random() % unsigned(moves.size()))]);
      }
    }
  }
  return out;
}

}  // namespace facts_check
