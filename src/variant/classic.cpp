/*
 * Supplies the classic variant: the standard start for any seed, a check that castling rights fit
 * the standard king and rook squares, and one shared instance.
 */
#include "variant/classic.hpp"

namespace varo {

Position ClassicVariant::start_position(std::uint64_t) const { return Position::standard_start(); }

std::optional<PositionError> ClassicVariant::validate(const Position& pos) const {
  const CastlingRights& c = pos.castling_rights();
  for (Colour side : {Colour::White, Colour::Black}) {
    // A side without rights needs no king check, so a king off its e-file square is accepted then;
    // with any right, e.g. the king on f1, the result is CastlingRights.
    if (!c.any(side)) continue;
    if (pos.king_of(side) != make_square(File::E, back_rank(side))) return PositionError::CastlingRights;
    auto s = c.get(side, Wing::Short);
    auto l = c.get(side, Wing::Long);
    if ((s && *s != File::H) || (l && *l != File::A)) return PositionError::CastlingRights;
  }
  return std::nullopt;
}

const std::shared_ptr<const Variant>& classic_variant() {
  static const std::shared_ptr<const Variant> instance = std::make_shared<const ClassicVariant>();
  return instance;
}

}  // namespace varo
