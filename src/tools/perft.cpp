// varo-perft: legal move tree sizes from the C++ core, with timing.
//
//   varo-perft FEN DEPTH [--chess960] [--backend auto|magic|pext] [--divide]
//     (--divide lists each move with its count, castling king-two-squares unless --chess960)
//   varo-perft --file PERFT_FILE [--max-depth N] [--backend ...]
//   varo-perft --show-backend [--backend ...]
//     (prints the slider backend that runs on this CPU, pext or magic: the generator's own
//     choice, or what a forced one comes to)
//
// A perft file holds one position a line, "variant;FEN;D1 n;D2 n;...", '#' for comments;
// every listed depth up to --max-depth is checked. Exit status 1 on any mismatch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "moves/uci.hpp"
#include "variant/named.hpp"

namespace {

using namespace varo;
using Clock = std::chrono::steady_clock;

struct Timed {
  std::uint64_t nodes;
  double seconds;
};

// Only the `perft` call is timed, on a steady clock that wall-clock changes do not move.
Timed timed_perft(const Position& pos, int depth, SliderBackend backend) {
  auto t0 = Clock::now();
  std::uint64_t n = perft(pos, depth, backend);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return {n, s};
}

void print_result(const Timed& t) {
  // Reports 0 nps when the measured time is zero, which avoids dividing by zero.
  double nps = t.seconds > 0 ? double(t.nodes) / t.seconds : 0.0;
  std::printf("nodes %llu time %.3f s nps %.0f\n", static_cast<unsigned long long>(t.nodes), t.seconds, nps);
}

// Empty fields are kept: `"a;;b"` gives `a`, an empty string and `b`. A string without `sep` comes
// back whole, and a trailing `sep` adds a final empty field.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t i = s.find(sep, start);
    out.push_back(s.substr(start, i == std::string::npos ? std::string::npos : i - start));
    if (i == std::string::npos) return out;
    start = i + 1;
  }
}

const Variant& variant_named(bool chess960) { return chess960 ? *chess960_variant() : *classic_variant(); }

// Reads the FEN and checks it against the variant; prints the error and returns false.
bool load(const std::string& fen, bool chess960, Position& out) {
  auto pos = parse_fen(fen);
  if (!pos) {
    std::fprintf(stderr, "%s: %s\n", std::string(fen_error_text(pos.error())).c_str(), fen.c_str());
    return false;
  }
  if (auto err = variant_named(chess960).validate(*pos)) {
    std::fprintf(stderr, "%s: %s\n", std::string(position_error_text(*err)).c_str(), fen.c_str());
    return false;
  }
  out = *pos;
  return true;
}

// Returns 2 when the file cannot be opened, 1 when any FEN fails to load or any count differs, and
// 0 otherwise.
int run_file(const std::string& path, int max_depth, SliderBackend backend) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 2;
  }
  std::string line;
  std::uint64_t total_nodes = 0;
  double total_seconds = 0;
  int failures = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts = split(line, ';');
    // A line with fewer than three fields has no counts and is skipped silently.
    if (parts.size() < 3) continue;
    Position pos;
    // Only the exact variant field `chess960` selects Chess960; any other value loads as classic.
    if (!load(parts[1], parts[0] == "chess960", pos)) {
      ++failures;
      continue;
    }
    for (std::size_t i = 2; i < parts.size(); ++i) {
      // For a field such as `D5 4865609`, skipping the first character lets `atoi` read 5, and the
      // expected count is parsed from just after the first space.
      int depth = std::atoi(parts[i].c_str() + 1);
      std::uint64_t want = std::strtoull(parts[i].c_str() + parts[i].find(' ') + 1, nullptr, 10);
      // Depths above the limit are neither timed nor counted as failures.
      if (depth > max_depth) continue;
      Timed t = timed_perft(pos, depth, backend);
      total_nodes += t.nodes;
      total_seconds += t.seconds;
      if (t.nodes != want) {
        ++failures;
        std::printf("MISMATCH %s depth %d: got %llu want %llu\n", parts[1].c_str(), depth,
                    static_cast<unsigned long long>(t.nodes), static_cast<unsigned long long>(want));
      }
    }
  }
  std::printf("total ");
  print_result({total_nodes, total_seconds});
  std::printf("%s\n", failures ? "FAILED" : "all counts match");
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The CPU check comes before anything else, so an unsupported machine gets a message and exit
  // status 2.
  if (const char* missing = cpu_lacks_baseline()) {
    std::fprintf(stderr, "varo-perft: this build needs a CPU with %s, which this one lacks\n", missing);
    return 2;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  bool chess960 = false, divide = false;
  int max_depth = 99;
  std::string file;
  SliderBackend backend = SliderBackend::Auto;
  bool show_backend = false;
  std::vector<std::string> rest;
  // Any token that is not a known flag goes to `rest`, and so does a flag that needs a value but
  // comes last.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--show-backend") show_backend = true;
    else if (a == "--chess960") chess960 = true;
    else if (a == "--divide") divide = true;
    else if (a == "--file" && i + 1 < args.size()) file = args[++i];
    else if (a == "--max-depth" && i + 1 < args.size()) max_depth = std::atoi(args[++i].c_str());
    else if (a == "--backend" && i + 1 < args.size()) {
      const std::string& b = args[++i];
      // An unrecognised backend name falls back to Auto.
      backend = b == "magic" ? SliderBackend::Magic : b == "pext" ? SliderBackend::Pext : SliderBackend::Auto;
    } else rest.push_back(a);
  }
  if (show_backend) {
    std::printf("%s\n", slider_backend(backend) == SliderBackend::Pext ? "pext" : "magic");
    return 0;
  }
  if (!file.empty()) return run_file(file, max_depth, backend);
  if (rest.size() != 2) {
    std::fprintf(stderr,
                 "usage: varo-perft FEN DEPTH [--chess960] [--backend auto|magic|pext] [--divide]\n"
                 "       varo-perft --file PERFT_FILE [--max-depth N] [--backend ...]\n"
                 "       varo-perft --show-backend [--backend ...]\n");
    return 2;
  }
  Position pos;
  if (!load(rest[0], chess960, pos)) return 2;
  int depth = std::atoi(rest[1].c_str());
  // `--divide` with depth 0 falls through to a plain timed count.
  if (divide && depth >= 1) {
    MoveList moves;
    legal_moves(pos, moves);
    std::uint64_t total = 0;
    for (const Move& m : moves) {
      // Each legal move is counted one ply shallower, and the printed total is the sum of these
      // per-move counts.
      std::uint64_t n = perft(pos.after(m.origin, m.destination, m.promotion()), depth - 1, backend);
      total += n;
      std::printf("%s: %llu\n", uci_text(m, !chess960).c_str(), static_cast<unsigned long long>(n));
    }
    std::printf("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
    return 0;
  }
  print_result(timed_perft(pos, depth, backend));
  return 0;
}
