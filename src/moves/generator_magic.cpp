// The generator with magic-multiplication slider lookups: runs on every x86-64 CPU.
#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

#include "bitboard/attacks.hpp"
#include "moves/generator_backend.hpp"

namespace varo::gen_magic {

inline Bitboard rook_att(Square s, Bitboard occ) { return rook_attacks(s, occ); }
inline Bitboard bishop_att(Square s, Bitboard occ) { return bishop_attacks(s, occ); }

using detail::GeneratorBackend;
#include "moves/generator_body.hpp"

}  // namespace varo::gen_magic

namespace varo::detail {
const GeneratorBackend& magic_backend() { return gen_magic::BACKEND; }
}  // namespace varo::detail
