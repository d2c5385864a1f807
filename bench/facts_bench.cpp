// Facts per second on real game positions, one core.
//
//   varo_facts_bench [--rounds N] [--only plain|sink|reference] FILE.pgn ...
//
// Reads every game of the PGN files, keeps every position of each main line (the start
// and the position after each move), then times, best of N rounds over all of them:
//   - compute without a sink (what Position.facts() asks for),
//   - compute with a sink (what annotated_moves() asks for),
//   - the reference: perft 2 of each position (list the moves, play each, count the
//     replies), the move generator's own work on the same positions in the same run,
// and prints positions per second and each time against the reference's. --only runs one
// of the three (for a profiler).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "facts/facts.hpp"
#include "moves/generator.hpp"
#include "pgn/read.hpp"
#include "variant/rules.hpp"

using namespace varo;

namespace {

struct Sample {
  Position pos;
  const Variant* variant;
};

std::vector<Sample> positions_of(const char* path, std::vector<std::shared_ptr<const Variant>>& keep) {
  auto source = pgn::Source::open(path);
  if (!source) {
    std::fprintf(stderr, "%s: cannot open (errno %d)\n", path, source.error());
    std::exit(2);
  }
  pgn::read::MainlineReader reader(std::move(*source), true);
  pgn::read::MainLine line;
  std::vector<Sample> out;
  for (;;) {
    const pgn::read::Status s = reader.next(line);
    if (s == pgn::read::Status::End) break;
    if (s != pgn::read::Status::Game) continue;
    keep.push_back(line.variant);
    Position pos = line.start;
    out.push_back({pos, line.variant.get()});
    for (const Move& m : line.moves) {
      pos = line.variant->play(pos, m);
      out.push_back({pos, line.variant.get()});
    }
  }
  return out;
}

template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
    else files.push_back(argv[i]);
  }
  if (files.empty() || (!only.empty() && only != "plain" && only != "sink" && only != "reference")) {
    std::fprintf(stderr, "usage: varo_facts_bench [--rounds N] [--only plain|sink|reference] FILE.pgn ...\n");
    return 2;
  }
  std::vector<std::shared_ptr<const Variant>> variants;
  std::vector<Sample> samples;
  for (const char* f : files) {
    const std::vector<Sample> more = positions_of(f, variants);
    samples.insert(samples.end(), more.begin(), more.end());
  }
  if (samples.empty()) {
    std::fprintf(stderr, "no positions read\n");
    return 1;
  }

  // Sums of a few fields keep the work from being optimised away and show the runs agree.
  facts::MoveScratch scratch;
  static facts::AnnotatedMoves sink;
  std::uint64_t checks = 0, annotated = 0, leaves = 0;
  const auto runs = [&](const char* which) { return only.empty() || only == which ? rounds : 0; };
  const double plain = best_seconds(runs("plain"), [&] {
    checks = 0;
    for (const Sample& s : samples) {
      const facts::Facts f = facts::compute(s.pos, *s.variant, scratch);
      checks += f.tactics.check_count.white + f.tactics.check_count.black;
    }
  });
  const double with_sink = best_seconds(runs("sink"), [&] {
    annotated = 0;
    for (const Sample& s : samples) {
      sink.count = 0;
      facts::compute(s.pos, *s.variant, scratch, &sink);
      annotated += unsigned(sink.count);
    }
  });
  const double reference = best_seconds(runs("reference"), [&] {
    leaves = 0;
    for (const Sample& s : samples) leaves += perft(s.pos, 2);
  });

  const double n = double(samples.size());
  std::printf("positions          %zu (%zu games), best of %d rounds\n", samples.size(), variants.size(), rounds);
  if (!only.empty()) {
    std::printf("%s: %.0f positions/s\n", only.c_str(), n / std::min({plain, with_sink, reference}));
    return 0;
  }
  std::printf("facts, no sink     %9.0f positions/s  %.2f x perft 2 time  (%llu checks)\n", n / plain,
              plain / reference, (unsigned long long)checks);
  std::printf("facts, with sink   %9.0f positions/s  %.2f x perft 2 time  (%llu annotated moves)\n", n / with_sink,
              with_sink / reference, (unsigned long long)annotated);
  std::printf("reference: perft 2 %9.0f positions/s  (%llu leaves)\n", n / reference, (unsigned long long)leaves);
  return 0;
}
