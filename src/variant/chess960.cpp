/*
 * Makes Chess960 start positions from a seed taken mod 960, and keeps one shared variant instance
 * for the process.
 */
#include "variant/chess960.hpp"

namespace varo {

Position Chess960Variant::start_position(std::uint64_t seed) const { return Position::chess960_start(unsigned(seed % 960)); }

const std::shared_ptr<const Variant>& chess960_variant() {
  static const std::shared_ptr<const Variant> instance = std::make_shared<const Chess960Variant>();
  return instance;
}

}  // namespace varo
