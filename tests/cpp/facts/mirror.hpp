// The facts of a position seen in the mirror: colours swapped, the board flipped top to
// bottom. `mirror(compute(p))` must equal `compute(mirrored(p))` for every position.
//
// Generic over the records: every field is mirrored by its type, so a field added to the
// catalogue is covered without a line here. By type:
//   ByColour<T>      White's and Black's values swap, each mirrored in turn;
//   Square           flipped (sq ^ 56);
//   SquareSet        every square flipped (byte order reversed);
//   Option<T>, Run   each held value mirrored;
//   everything else  unchanged: files, file sets, per-file runs (a flip keeps files),
//                    per-rank runs and ranks (counted from the side's own back rank),
//                    counts, flags, roles and named codes.
// Two kinds of field need more than their type says, and are listed by name below: fields
// about square colour (a flip turns light squares dark), and signed differences of White
// less Black.
#pragma once

#include <type_traits>
#include <utility>

#include "fields.hpp"

namespace facts_check {

// Declared together so each can call any other, whatever the nesting of types.
template <class T>
T mirror_value(const T& v);
template <class T>
ByColour<T> mirror_value(const ByColour<T>& v);
template <class T>
std::optional<T> mirror_value(const std::optional<T>& v);
template <class T, int N, int Tag>
Run<T, N, Tag> mirror_value(const Run<T, N, Tag>& v);

inline Square mirror_value(Square s) { return Square(index(s) ^ 56); }
inline SquareSet mirror_value(SquareSet s) { return SquareSet(__builtin_bswap64(s.bits)); }
template <class T>
ByColour<T> mirror_value(const ByColour<T>& v) {
  return {mirror_value(v.black), mirror_value(v.white)};
}
template <class T>
std::optional<T> mirror_value(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return mirror_value(*v);
}
template <class T, int N, int Tag>
Run<T, N, Tag> mirror_value(const Run<T, N, Tag>& v) {
  Run<T, N, Tag> out;
  for (int i = 0; i < N; ++i) out[i] = mirror_value(v[i]);
  return out;
}
template <class T>
T mirror_value(const T& v) {
  return v;
}

// Fields counting units by the colour of their squares: in the mirror each takes the
// other's (side-swapped) value.
template <class G, class T>
struct ColourPair {
  T G::*light;
  T G::*dark;
};
inline constexpr ColourPair<PieceFacts, ByColour<u8>> LIGHT_DARK_FIELDS[] = {
    {&PieceFacts::bishops_light, &PieceFacts::bishops_dark},
};
// Signed White-less-Black values: negated in the mirror.
inline constexpr i32 HistoryFacts::*WHITE_LESS_BLACK_FIELDS[] = {&HistoryFacts::material_trend};

// Every field of one group mirrored by its type.
template <class R>
R mirror_record(const R& record) {
  R out = record;
  for_each_field_pair(out, record, [](std::string_view, const auto& dst, const auto& src) {
    using T = std::remove_cvref_t<decltype(dst)>;
    const_cast<T&>(dst) = mirror_value(src);  // `out` is ours and not const
  });
  return out;
}

// One group's mirror: every field by its type, then the fields listed above.
template <class G>
G mirror_group(const G& group) {
  G out = mirror_record(group);
  if constexpr (std::is_same_v<G, PieceFacts>) {
    for (const auto& pair : LIGHT_DARK_FIELDS) {
      out.*pair.light = mirror_value(group.*pair.dark);
      out.*pair.dark = mirror_value(group.*pair.light);
    }
  }
  if constexpr (std::is_same_v<G, HistoryFacts>) {
    for (auto field : WHITE_LESS_BLACK_FIELDS) out.*field = -(group.*field);
  }
  return out;
}

inline Facts mirror(const Facts& f) {
  Facts out = f;
  for_each_group_pair(out, f, [](std::string_view, const auto& dst, const auto& src) {
    using G = std::remove_cvref_t<decltype(dst)>;
    const_cast<G&>(dst) = mirror_group(src);
  });
  out.side_to_move = ~f.side_to_move;
  return out;
}

}  // namespace facts_check
