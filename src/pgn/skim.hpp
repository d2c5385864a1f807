// Skimming movetext: finding the next byte a reader that checks no moves must look at,
// sixteen or thirty-two bytes at a time where the CPU allows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varo::pgn::read {

// Bytes a skim must look at once its game has a move: comments, brackets, the characters
// every result holds, and whatever is not ASCII; and line feeds, for a skim over whole lines
// of the source's buffer. Runs of other bytes are passed over whole.
constexpr std::array<bool, 256> SKIM_MARK = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("{;[]}*-\n")) t[c] = true;
  for (int c = 0x80; c < 256; ++c) t[std::size_t(c)] = true;
  return t;
}();

// The first byte of `d[i, n)` a skim must look at (SKIM_MARK), or n: sixteen bytes at a
// time where the instruction set allows (SSE2 is part of every x86-64), byte by byte after.
inline std::size_t next_skim_mark(const char* d, std::size_t i, const std::size_t n) {
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i braces = _mm_set1_epi8('{'), closers = _mm_set1_epi8('}');
  const __m128i semicolon = _mm_set1_epi8(';'), star = _mm_set1_epi8('*'), dash = _mm_set1_epi8('-');
  const __m128i newline = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    // "[" and "{" differ in the 0x20 bit alone, as do "]" and "}".
    const __m128i folded = _mm_or_si128(v, case_bit);
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(folded, braces), _mm_cmpeq_epi8(folded, closers)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, newline)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(v, dash))));
    // The high bit of a byte is its own mark: every byte past ASCII is one.
    if (const unsigned bits = unsigned(_mm_movemask_epi8(marks)) | unsigned(_mm_movemask_epi8(v)))
      return i + unsigned(__builtin_ctz(bits));
  }
#endif
  while (i < n && !SKIM_MARK[static_cast<unsigned char>(d[i])]) ++i;
  return i;
}

// The bytes a skim of whole lines in the source's buffer stops at: those of SKIM_MARK but
// line feeds and "-", and "%", which starts an escaped line. Of the "-", only one after a
// digit of a result ("1-0", "0-1", "1/2-1/2") is looked at.
constexpr std::array<bool, 256> LINES_SKIM_MARK = [] {
  std::array<bool, 256> t = SKIM_MARK;
  t['\n'] = t['-'] = false;
  t['%'] = true;
  return t;
}();

inline bool ends_result_half(char c) { return c == '0' || c == '1' || c == '2'; }

// Whether this CPU runs the skim of whole lines thirty-two bytes at a time (AVX2).
bool cpu_has_wide_skim();

// next_lines_skim_mark's thirty-two bytes at a time, over the whole blocks from `p` on:
// the mark, or null with `p` after the last block passed. `start` is where the skim began.
// Precondition: cpu_has_wide_skim().
const char* wide_lines_skim_mark(const char*& p, const char* limit, const char* start, std::uint64_t& number,
                                 const char*& line);

// The first byte from `p` on, before `limit`, that a skim of whole lines stops at
// (LINES_SKIM_MARK, or a "-" that is the first byte or comes after '0', '1' or '2'), or
// `limit`. Line feeds passed on the way are counted in `number`, and `line` is set after
// the last one: the scan goes on over line ends, which in movetext come every few moves.
// Thirty-two bytes at a time when `wide` (precondition: cpu_has_wide_skim()), else
// sixteen, then byte by byte; the answers are the same.
inline const char* next_lines_skim_mark(const char* p, const char* const limit, std::uint64_t& number,
                                        const char*& line, bool wide = cpu_has_wide_skim()) {
  const char* const start = p;
  if (wide)
    if (const char* mark = wide_lines_skim_mark(p, limit, start, number, line)) return mark;
#if defined(__SSE2__)
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i braces = _mm_set1_epi8('{'), closers = _mm_set1_epi8('}');
  const __m128i semicolon = _mm_set1_epi8(';'), star = _mm_set1_epi8('*'), percent = _mm_set1_epi8('%');
  const __m128i dash = _mm_set1_epi8('-'), newline = _mm_set1_epi8('\n');
  for (; p + 16 <= limit; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(v, case_bit);  // "[" and "{", "]" and "}" alike
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, braces), _mm_cmpeq_epi8(folded, closers)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_or_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(v, percent))));
    unsigned bits = unsigned(_mm_movemask_epi8(marks)) | unsigned(_mm_movemask_epi8(v));
    // Dashes are mostly castling's: each is looked at alone, without leaving the loop.
    for (unsigned dashes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dash))); dashes; dashes &= dashes - 1) {
      const unsigned j = unsigned(__builtin_ctz(dashes));
      if (p + j == start || ends_result_half(*(p + j - 1))) bits |= 1u << j;
    }
    unsigned lines = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
    if (bits) lines &= (1u << __builtin_ctz(bits)) - 1;
    if (lines) {
      line = p + (32 - __builtin_clz(lines));
      for (; lines; lines &= lines - 1) ++number;
    }
    if (bits) return p + __builtin_ctz(bits);
  }
#endif
  for (; p < limit; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      ++number;
      line = p + 1;
    } else if (LINES_SKIM_MARK[c] || (c == '-' && (p == start || ends_result_half(p[-1])))) {
      return p;
    }
  }
  return limit;
}

}  // namespace varo::pgn::read
