// A small command-line front end over the PGN core, for benchmarks and by-hand checks.
//
//   pgn_tool count FILE        games that read without error (every move checked)
//   pgn_tool read FILE         reads trees; games, errors and nodes
//   pgn_tool errors FILE       one line per malformed game: its message
//   pgn_tool write FILE        each game read, written back in export format
//   pgn_tool bench FILE        times counting and tree reading against pgn-extract -r
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "pgn/read.hpp"
#include "pgn/write.hpp"

using namespace varo;
using pgn::read::Status;

namespace {

pgn::Source open_or_die(const char* path) {
  auto s = pgn::Source::open(path);
  if (!s) {
    std::fprintf(stderr, "%s: cannot open (errno %d)\n", path, s.error());
    std::exit(2);
  }
  return std::move(*s);
}

struct Tally {
  std::uint64_t games = 0, errors = 0, nodes = 0;
};

Tally read_trees(const char* path, bool print_errors, bool write) {
  pgn::read::Reader r(open_or_die(path), false);
  pgn::Game g;
  Tally t;
  std::string out;
  for (;;) {
    Status s = r.next(g);
    if (s == Status::Game) {
      ++t.games;
      t.nodes += g.tree.node_count();
      if (write) {
        out.clear();
        pgn::write::game(g, out);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
      }
    } else if (s == Status::Failed) {
      ++t.errors;
      if (print_errors) std::printf("%s\n", r.error().message().c_str());
      if (r.error().os_error) break;
    } else {
      break;
    }
  }
  return t;
}

double seconds_of(auto&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pgn_tool count|read|errors|write|bench FILE\n");
    return 2;
  }
  std::string mode = argv[1];
  const char* path = argv[2];
  if (mode == "count") {
    auto c = pgn::read::count_games(open_or_die(path));
    std::printf("%llu\n", (unsigned long long)c.games);
  } else if (mode == "read" || mode == "errors" || mode == "write") {
    Tally t = read_trees(path, mode == "errors", mode == "write");
    if (mode == "read")
      std::printf("games %llu errors %llu nodes %llu\n", (unsigned long long)t.games, (unsigned long long)t.errors,
                  (unsigned long long)t.nodes);
  } else if (mode == "bench") {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 2;
    std::fseek(f, 0, SEEK_END);
    double mb = double(std::ftell(f)) / 1e6;
    std::fclose(f);
    // Warm the page cache once so every contender reads from memory.
    pgn::read::count_games(open_or_die(path));
    const int rounds = 3;
    double best_count = 1e9, best_read = 1e9, best_peer = 1e9;
    std::uint64_t counted = 0, read_games = 0;
    for (int i = 0; i < rounds; ++i) {
      best_count = std::min(best_count, seconds_of([&] { counted = pgn::read::count_games(open_or_die(path)).games; }));
      best_read = std::min(best_read, seconds_of([&] { read_games = read_trees(path, false, false).games; }));
      std::string cmd = std::string("/usr/games/pgn-extract -s -r '") + path + "' > /dev/null 2>&1";
      best_peer = std::min(best_peer, seconds_of([&] {
        int rc = std::system(cmd.c_str());
        (void)rc;
      }));
    }
    std::printf("input            %.1f MB\n", mb);
    std::printf("pgn-extract -r   %.3f s  %7.1f MB/s\n", best_peer, mb / best_peer);
    std::printf("count (checked)  %.3f s  %7.1f MB/s  %llu games  %.1fx pgn-extract\n", best_count, mb / best_count,
                (unsigned long long)counted, best_peer / best_count);
    std::printf("read trees       %.3f s  %7.1f MB/s  %llu games  %.1fx pgn-extract\n", best_read, mb / best_read,
                (unsigned long long)read_games, best_peer / best_read);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  return 0;
}
