/*
 * Supplies the thirty-two-byte skim of whole lines that next_lines_skim_mark tries first: a CPU
 * check, and an AVX2 loop that marks stop bytes and counts the line feeds before them. When it
 * finds no mark it returns null with `p` at the first byte not in a whole block, and the
 * sixteen-byte loop goes on from there. Targets other than x86-64 get stubs that never take this
 * path.
 */
#include "pgn/skim.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varo::pgn::read {

#if defined(__x86_64__)

bool cpu_has_wide_skim() {
  // Static, so the CPU is asked once per process.
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return yes;
}

// The sixteen-byte loop of next_lines_skim_mark, twice as wide; compiled for AVX2 whatever
// the build's target, and only entered after the check above.
[[gnu::target("avx2,popcnt")]] const char* wide_lines_skim_mark(const char*& p, const char* const limit,
                                                               const char* const start, std::uint64_t& number,
                                                               const char*& line) {
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i braces = _mm256_set1_epi8('{'), closers = _mm256_set1_epi8('}');
  const __m256i semicolon = _mm256_set1_epi8(';'), star = _mm256_set1_epi8('*'), percent = _mm256_set1_epi8('%');
  const __m256i dash = _mm256_set1_epi8('-'), newline = _mm256_set1_epi8('\n');
  for (; p + 32 <= limit; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i folded = _mm256_or_si256(v, case_bit);
    const __m256i marks = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(folded, braces), _mm256_cmpeq_epi8(folded, closers)),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, semicolon),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, star), _mm256_cmpeq_epi8(v, percent))));
    // The second mask adds every byte at or past 0x80, whose high bit movemask reads directly.
    std::uint32_t bits = std::uint32_t(_mm256_movemask_epi8(marks)) | std::uint32_t(_mm256_movemask_epi8(v));
    for (std::uint32_t dashes = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, dash))); dashes;
         dashes &= dashes - 1) {
      const unsigned j = unsigned(__builtin_ctz(dashes));
      if (p + j == start || ends_result_half(*(p + j - 1))) bits |= 1u << j;
    }
    std::uint32_t lines = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, newline)));
    // Only line feeds before the first mark count: with the mark at byte 5, the mask 0x1F keeps
    // those at bytes 0 to 4, and the caller goes on from the mark.
    if (bits) lines &= (1u << __builtin_ctz(bits)) - 1;
    if (lines) {
      // 32 minus the leading zeros is one past the highest set bit, so `line` points just after
      // the last line feed counted.
      line = p + (32 - __builtin_clz(lines));
      number += unsigned(__builtin_popcount(lines));
    }
    if (bits) return p + __builtin_ctz(bits);
  }
  return nullptr;
}

#else

bool cpu_has_wide_skim() { return false; }
const char* wide_lines_skim_mark(const char*&, const char*, const char*, std::uint64_t&, const char*&) {
  return nullptr;
}

#endif

}  // namespace varo::pgn::read
