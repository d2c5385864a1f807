// The shared variants by name.
#pragma once

#include <memory>
#include <string_view>

#include "variant/chess960.hpp"
#include "variant/classic.hpp"

namespace varo {

// "chess" or "chess960", exactly; null for anything else.
inline std::shared_ptr<const Variant> variant_named(std::string_view name) {
  if (name == "chess") return classic_variant();
  if (name == "chess960") return chess960_variant();
  return nullptr;
}

}  // namespace varo
