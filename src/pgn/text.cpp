/*
 * Implements the out-of-line parts of text.hpp. It holds a tag-name test that is plain arithmetic
 * below 0x80 and a binary search over a table of code point ranges above it, a word-at-a-time
 * ASCII test and a UTF-8 validator. It also counts characters and writes Latin-1 or UTF-8 bytes
 * out as UTF-8, with collapsing built on for_each_word.
 */
#include "pgn/text.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace varo::pgn::text {

namespace {

struct Range {
  char32_t first, last;
};

constexpr Range NAME_RANGES[] = {
#include "pgn/alnum_ranges.inc"
};

}  // namespace

bool is_name(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') || cp == '_';
  // upper_bound finds the first range starting after cp, so only the range before it can hold cp;
  // this needs the table sorted by first. With ranges 0xC0 to 0xD6 and 0xD8 to 0xF6, cp 0xD7 lands
  // after the first range and fails its last.
  auto it = std::upper_bound(std::begin(NAME_RANGES), std::end(NAME_RANGES), cp,
                             [](char32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(NAME_RANGES) && cp <= std::prev(it)->last;
}

bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // An OR of all the bytes keeps any byte's high bit for the final test.
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ULL) == 0;
}

bool valid_utf8(std::string_view bytes) { return utf8_error_at(bytes) == std::string_view::npos; }

std::size_t utf8_error_at(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (b >= 0xEE && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else return i;
    // The second byte's bounds exclude overlong forms (E0 needs A0 or more, F0 needs 90),
    // surrogates (ED at most 9F) and values past U+10FFFF (F4 at most 8F); a sequence cut short by
    // the end fails too.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::uint64_t count_chars(std::string_view bytes, bool latin1) {
  if (latin1) return bytes.size();
  std::uint64_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts as 1.
  for (char c : bytes) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    // For 0xE9: C0 | 3 gives C3, then 80 | 29 gives A9.
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void append_utf8(std::string& out, std::string_view bytes, bool latin1) {
  if (!latin1) {
    out.append(bytes);
    return;
  }
  // A Latin-1 byte's value is its code point.
  for (char c : bytes) append_code_point(out, static_cast<unsigned char>(c));
}

void append_collapsed(std::string& out, std::string_view bytes, bool latin1, bool* at_start) {
  for_each_word(bytes, latin1, [&](std::string_view word) {
    if (!*at_start) out += ' ';
    *at_start = false;
    append_utf8(out, word, latin1);
  });
}

std::string collapse(std::string_view text) {
  std::string out;
  bool at_start = true;
  append_collapsed(out, text, false, &at_start);
  return out;
}

}  // namespace varo::pgn::text
