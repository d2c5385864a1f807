// The generator with PEXT slider lookups, compiled for BMI2 (and POPCNT) whatever the
// build's target; it is only entered after a run-time check of the CPU.
#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

#include "bitboard/attacks.hpp"
#include "moves/generator_backend.hpp"

#pragma GCC push_options
#pragma GCC target("bmi,bmi2,popcnt")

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

#pragma GCC pop_options

namespace varo::detail {
const GeneratorBackend& pext_backend() { return gen_pext::BACKEND; }
}  // namespace varo::detail
