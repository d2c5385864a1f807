#include "facts/white_space.hpp"

#include <cstdint>

namespace varo::facts {
namespace {

constexpr char32_t INVALID = 0xFFFFFFFF;

// The code point starting at `text[at]` and its length in bytes; INVALID and length 1 for
// a byte that does not start a well-formed sequence.
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (lead > 0xF4 || length == 0 || at + length > text.size()) return {INVALID, 1};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {INVALID, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {INVALID, 1};
  return {code, length};
}

// Where the code point ending at `end` (exclusive) starts, if the bytes before it form one.
std::size_t start_of_last(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (std::uint8_t(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode(text, begin);
    if (!is_white_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t at = start_of_last(text, end);
    const Decoded d = decode(text, at);
    if (at + d.length != end || !is_white_space(d.code)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    if (!is_white_space(d.code)) out.append(text.substr(at, d.length));
    at += d.length;
  }
  return out;
}

}  // namespace varo::facts
