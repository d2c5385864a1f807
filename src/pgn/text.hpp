// Character classes and encodings of PGN text. Input lines are bytes: UTF-8 when they
// decode as UTF-8, otherwise Latin-1 (one character per byte), so any file reads in full.
// Everything the reader hands out is UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varo::pgn::text {

// Whether `cp` is in the Unicode White_Space set.
constexpr bool is_space(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The characters that end a word besides whitespace.
constexpr bool is_delimiter(char32_t cp) {
  switch (cp) {
    case '$': case '(': case ')': case ';': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// The class of an ASCII byte: a word character, whitespace, or a delimiter.
enum class Ascii : std::uint8_t { Word, Space, Delimiter };
inline constexpr auto ASCII_CLASS = [] {
  std::array<Ascii, 128> t{};
  for (char32_t c = 0; c < 128; ++c) t[c] = is_space(c) ? Ascii::Space : is_delimiter(c) ? Ascii::Delimiter : Ascii::Word;
  return t;
}();

// Letters and numbers of any script, or "_": the characters of a tag name.
bool is_name(char32_t cp);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);
// The byte where `bytes` stops being well-formed UTF-8, or npos when it never does.
std::size_t utf8_error_at(std::string_view bytes);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// One character of a line: its code point and its length in bytes. `latin1` lines have
// one byte per character; other lines are UTF-8 (a malformed tail counts byte by byte).
struct Char {
  char32_t cp;
  std::uint32_t size;
};

inline Char decode(std::string_view line, std::size_t i, bool latin1) {
  auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80 || latin1) return {b, 1};
  auto at = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(line[i + k]) & 0x3F); };
  std::size_t left = line.size() - i;
  if (b < 0xC0 || (b < 0xE0 ? left < 2 : b < 0xF0 ? left < 3 : left < 4)) return {b, 1};
  if (b < 0xE0) return {(char32_t(b & 0x1F) << 6) | at(1), 2};
  if (b < 0xF0) return {(char32_t(b & 0x0F) << 12) | (at(1) << 6) | at(2), 3};
  return {(char32_t(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3), 4};
}

// Characters in `bytes` (a piece of a line of that encoding).
std::uint64_t count_chars(std::string_view bytes, bool latin1);

// Appends `bytes` as UTF-8.
void append_utf8(std::string& out, std::string_view bytes, bool latin1);
void append_code_point(std::string& out, char32_t cp);

// Calls `piece(bytes)` for each run of non-whitespace characters of `bytes`, in order.
template <class F>
void for_each_word(std::string_view bytes, bool latin1, F&& piece) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    while (i < n) {
      Char c = decode(bytes, i, latin1);
      if (!is_space(c.cp)) break;
      i += c.size;
    }
    const std::size_t start = i;
    while (i < n) {
      Char c = decode(bytes, i, latin1);
      if (is_space(c.cp)) break;
      i += c.size;
    }
    if (i > start) piece(bytes.substr(start, i - start));
  }
}

// Splits at runs of whitespace and joins the pieces with one space: no leading or
// trailing whitespace remains. `text` is UTF-8.
std::string collapse(std::string_view text);

// Appends the pieces of `bytes` to `out`, each after one space unless `*at_start`; clears
// `*at_start` once a piece is written. Collapsing done in pieces, line by line.
void append_collapsed(std::string& out, std::string_view bytes, bool latin1, bool* at_start);

}  // namespace varo::pgn::text
