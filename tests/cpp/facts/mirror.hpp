// The mirror image of a facts group: colours swapped and ranks flipped. For a group g,
// g(p.mirrored()) == mirror(g(p)). Per-side pairs swap; squares and square sets flip
// ranks; files, relative ranks, counts, flags and values stay as they are.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "facts/record.hpp"

namespace facts_check {

template <class T>
void mirror_value(T&) {}  // counts, flags, files, floats, named codes: unchanged

inline void mirror_value(varo::Square& s) { s = varo::Square(varo::index(s) ^ 56); }
inline void mirror_value(varo::SquareSet& s) { s = varo::SquareSet(__builtin_bswap64(s.bits)); }

template <class T>
void mirror_value(std::optional<T>& o) {
  if (o) mirror_value(*o);
}

template <class T, int N, int Tag>
void mirror_value(varo::facts::Run<T, N, Tag>& run) {
  for (T& item : run.items) mirror_value(item);
}

template <class T>
void mirror_value(varo::ByColour<T>& pair) {
  std::swap(pair.white, pair.black);
  mirror_value(pair.white);
  mirror_value(pair.black);
}

// `record` with every field mirrored.
template <class Record>
Record mirror(Record record) {
  varo::facts::for_each_field(record, [](std::string_view, const auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    mirror_value(const_cast<T&>(value));  // the fields of the local copy, visited as const
  });
  return record;
}

// The names of the fields where two records differ, for a failure message.
template <class Record>
std::string differing_fields(const Record& a, const Record& b) {
  std::vector<std::string_view> names;
  varo::facts::for_each_field(a, [&](std::string_view name, const auto&) { names.push_back(name); });
  std::vector<bool> equal;
  varo::facts::for_each_field(a, [&](std::string_view, const auto& x) {
    const std::size_t i = equal.size();
    bool same = false;
    int j = 0;
    varo::facts::for_each_field(b, [&](std::string_view, const auto& y) {
      if constexpr (std::is_same_v<decltype(x), decltype(y)>)
        if (j == int(i)) same = x == y;
      ++j;
    });
    equal.push_back(same);
  });
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!equal[i]) out += (out.empty() ? "" : ", ") + std::string(names[i]);
  return out;
}

}  // namespace facts_check
