// The generator's entry points for one slider backend (magic or PEXT). Internal to
// src/moves: callers use moves/generator.hpp, which picks the backend for the CPU.
#pragma once

#include <cstdint>

#include "moves/move.hpp"
#include "position/board.hpp"

namespace varo::detail {

struct GeneratorBackend {
  void (*list)(const Board&, MoveList&, Bitboard from, Bitboard to);
  bool (*any)(const Board&);
  std::uint64_t (*perft)(const Board&, int depth);
};

extern const GeneratorBackend& magic_backend();
// Precondition: cpu_has_bmi2(); where that cannot hold, the magic backend.
extern const GeneratorBackend& pext_backend();

}  // namespace varo::detail
