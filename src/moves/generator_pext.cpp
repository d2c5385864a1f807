// The generator with PEXT slider lookups, compiled for BMI2 (and POPCNT) whatever the
// build's target; it is only entered after a run-time check of the CPU. Other instruction
// sets have no PEXT: there the magic generator stands in, and is never asked to.
#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

#include "bitboard/attacks.hpp"
#include "moves/generator_backend.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

// Every function defined from here on is compiled for BMI2; the headers above are not, so
// the inline functions they define, which any unit may emit, never hold BMI2 instructions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi,bmi2,popcnt")
#endif

namespace varo::gen_pext {

inline Bitboard rook_att(Square s, Bitboard occ) {
  const detail::SliderEntry& e = detail::ROOK_PEXT[index(s)];
  return e.table[_pext_u64(occ, e.mask)];
}
inline Bitboard bishop_att(Square s, Bitboard occ) {
  const detail::SliderEntry& e = detail::BISHOP_PEXT[index(s)];
  return e.table[_pext_u64(occ, e.mask)];
}

using detail::GeneratorBackend;
#include "moves/generator_body.hpp"

}  // namespace varo::gen_pext

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace varo::detail {
const GeneratorBackend& pext_backend() { return gen_pext::BACKEND; }
}  // namespace varo::detail

#else

namespace varo::detail {
const GeneratorBackend& pext_backend() { return magic_backend(); }
}  // namespace varo::detail

#endif
