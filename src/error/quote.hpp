// Writing caller text into messages.
#pragma once

#include <string>
#include <string_view>

namespace varo {

// The text as a double-quoted literal: quotes, backslashes and control or non-printable
// characters are written with a backslash (\n, \t, \r, \0, \u{hex}). Bytes that are not
// UTF-8 are written as \x{hex}; a UTF-8-encoded surrogate is written as \u{hex}.
std::string quote(std::string_view text);

}  // namespace varo
