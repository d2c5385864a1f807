// Shared helpers of the facts checks: positions from FEN, facts of a FEN.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "facts/facts.hpp"
#include "fen/fen.hpp"
#include "variant/classic.hpp"

namespace facts_check {

inline varo::Position position(std::string_view fen) {
  auto p = varo::parse_fen(fen);
  if (!p) {
    std::fprintf(stderr, "bad test FEN: %.*s\n", int(fen.size()), fen.data());
    std::abort();
  }
  return *p;
}

inline const varo::Variant& classic() { return *varo::classic_variant(); }

inline varo::facts::Facts facts_of(std::string_view fen) {
  static varo::facts::MoveScratch scratch;
  return varo::facts::compute(position(fen), classic(), scratch);
}

}  // namespace facts_check
