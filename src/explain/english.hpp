// Lists in English sentences: "e1", "e1 and f1", "e1, f1 and g1" (no comma before "and").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types/types.hpp"

namespace varo {

// Nothing for no texts, the text alone for one, else the first ones joined with ", " and
// the last after " and ".
inline std::string english_list(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

// The names of the squares of `set`, a1 first, as an English list.
inline std::string square_list(SquareSet set) {
  std::vector<std::string> names;
  for (Square s : set) names.push_back(square_name(s));
  return english_list(names);
}

}  // namespace varo
