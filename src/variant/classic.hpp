// Classic chess: the standard start and only the standard castling rights.
#pragma once

#include <memory>

#include "variant/rules.hpp"

namespace varo {

class ClassicVariant final : public Variant {
 public:
  std::string_view name() const override { return "chess"; }
  // The standard start; the seed is ignored.
  Position start_position(std::uint64_t seed) const override;
  // Rights only with the king on its e-file square, short with the h rook, long with the a rook.
  std::optional<PositionError> validate(const Position& pos) const override;

 protected:
  bool writes_king_two_squares() const override { return true; }
};

// The process-wide classic instance, made on first use.
const std::shared_ptr<const Variant>& classic_variant();

}  // namespace varo
