// Writes a synthetic PGN corpus for book-building benchmarks: GAMES games of at most PLIES
// plies each, by a seeded random walk from the start position that prefers each position's
// own favourite moves, so that games share openings and part ways gradually, as real
// collections do.
//
//   make_corpus GAMES PLIES SEED > corpus.pgn
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "moves/generator.hpp"
#include "variant/named.hpp"

using namespace varo;

namespace {

std::uint64_t next(std::uint64_t& state) {  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_corpus GAMES PLIES SEED\n");
    return 2;
  }
  long games = std::atol(argv[1]);
  int plies = std::atoi(argv[2]);
  std::uint64_t rng = std::strtoull(argv[3], nullptr, 10);
  auto rules = variant_named("chess");
  static const char* RESULTS[] = {"1-0", "0-1", "1/2-1/2"};
  std::string out;
  for (long g = 0; g < games; ++g) {
    const char* result = RESULTS[next(rng) % 3];
    out += "[Event \"g";
    out += std::to_string(g);
    out += "\"]\n[Result \"";
    out += result;
    out += "\"]\n\n";
    Position pos = rules->start_position(0);
    for (int ply = 0; ply < plies; ++ply) {
      MoveList legal;
      legal_moves(pos, legal);
      if (legal.empty()) break;
      // The position's favourite with probability 7/8, else a rank drawn geometrically;
      // the ranks are a fixed order of the position's moves.
      std::uint64_t r = next(rng);
      unsigned rank = (r & 7) ? 0 : 1 + unsigned(__builtin_ctzll((r >> 3) | (1ull << 40)));
      std::uint64_t h = pos.hash() * 0x9E3779B97F4A7C15ull + rank * 0xD6E8FEB86659FD93ull;
      const Move& m = legal[int((h >> 32) % std::uint64_t(legal.size()))];
      if (ply % 2 == 0) {
        out += std::to_string(ply / 2 + 1);
        out += ". ";
      }
      out += *rules->move_to_san(pos, m);
      out += ' ';
      pos = *rules->play(pos, m);
    }
    out += result;
    out += "\n\n";
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
