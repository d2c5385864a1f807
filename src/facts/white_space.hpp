// Unicode white space in UTF-8 text: the catalogue's meanings are trimmed of it when they
// are read out, and type strings are read with all of it removed.
#pragma once

#include <string>
#include <string_view>

namespace varo::facts {

// Whether `c` has the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without the white space at either end. Bytes that are not valid UTF-8 count as
// text, never as white space.
std::string_view trimmed(std::string_view text);

// `text` with every white-space character taken out.
std::string without_white_space(std::string_view text);

}  // namespace varo::facts
