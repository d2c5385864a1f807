// Chess960: start positions by Scharnagl number; every position is accepted; castling is
// always written king-takes-rook in UCI.
#pragma once

#include <memory>

#include "variant/rules.hpp"

namespace varo {

class Chess960Variant final : public Variant {
 public:
  std::string_view name() const override { return "chess960"; }
  // Scharnagl number seed mod 960.
  Position start_position(std::uint64_t seed) const override;
  std::optional<PositionError> validate(const Position&) const override { return std::nullopt; }

 protected:
  bool writes_king_two_squares() const override { return false; }
};

// The process-wide Chess960 instance, made on first use.
const std::shared_ptr<const Variant>& chess960_variant();

}  // namespace varo
