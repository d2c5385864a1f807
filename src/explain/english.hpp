// Lists in English sentences: "a", "a and b", "a, b and c".
#pragma once

#include <span>
#include <string>

namespace varo {

// Nothing for no texts, the text alone for one; otherwise all but the last joined with
// ", " and the last added with " and " (no comma before "and").
inline std::string english_list(std::span<const std::string> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

}  // namespace varo
