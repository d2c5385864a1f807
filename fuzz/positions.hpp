// The fixed positions a fuzz target reads its input against, parsed once.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "check.hpp"
#include "fen/fen.hpp"

namespace varo {

// Every FEN of `fens` as a position; a FEN that does not read is a fault of the target.
inline std::vector<Position> positions_from(std::span<const char* const> fens) {
  std::vector<Position> out;
  for (const char* f : fens) {
    auto p = parse_fen(f);
    if (!p) std::fprintf(stderr, "%s: %s\n", f, fen_error_text(p.error()).data());
    VARO_FUZZ_CHECK(p.has_value());
    out.push_back(*p);
  }
  return out;
}

}  // namespace varo
