// Field-by-field reading of the facts records for the checks: a text form of every field
// type, paired visits of two records of the same type, and the list of fields in which two
// records differ, named "group.field" so a failure says where to look.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "facts/facts.hpp"
#include "facts/values.hpp"

namespace facts_check {

using namespace varo;
using namespace varo::facts;

// The parts one after the other: the messages of failed checks.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}

// ---- Text of one value, per field type ----

// Declared together so each can call any other, whatever the nesting of types.
template <class T>
std::string text(const std::optional<T>& v);
template <class T>
std::string text(const ByColour<T>& v);
template <class T, int N, int Tag>
std::string text(const Run<T, N, Tag>& v);

inline std::string text(bool v) { return v ? "true" : "false"; }
inline std::string text(float v) { return std::to_string(v); }
inline std::string text(Square s) { return square_name(s); }
inline std::string text(File f) { return std::string(1, file_char(f)); }
inline std::string text(Role r) { return std::string(1, role_char(r)); }
inline std::string text(Colour c) { return std::string(colour_name(c)); }
inline std::string text(SquareSet s) { return cat("{", listed(s), "}"); }
inline std::string text(FileSet s) {
  std::string out = "{";
  for (File f : s) out += file_char(f);
  return out + "}";
}
inline std::string text(std::string_view s) { return std::string(s); }
template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
std::string text(T v) {
  if constexpr (std::is_enum_v<T>) return std::to_string(int(v));
  else return std::to_string(v);
}
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : "none";
}
template <class T>
std::string text(const ByColour<T>& v) {
  return text(v.white) + " / " + text(v.black);
}
template <class T, int N, int Tag>
std::string text(const Run<T, N, Tag>& v) {
  std::string out = "[";
  for (int i = 0; i < N; ++i) out += (i ? ", " : "") + text(v[i]);
  return out + "]";
}

// ---- Paired visits ----

// f(name, member of a, same member of b) for each member `visit(record, g(name, member))`
// walks: the members of two records of one type, in the same order, are of the same types.
template <class R, class Visit, class F>
void visit_pairs(const R& a, const R& b, Visit&& visit, F&& f) {
  std::array<const void*, 128> others{};
  int n = 0;
  visit(b, [&](std::string_view, const auto& v) { others[n++] = &v; });
  int i = 0;
  visit(a, [&](std::string_view name, const auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    f(name, v, *static_cast<const T*>(others[i++]));
  });
}

// f(name, field of a, same field of b) for every field of two records of one group type.
template <class R, class F>
void for_each_field_pair(const R& a, const R& b, F&& f) {
  visit_pairs(a, b, [](const R& r, auto&& g) { for_each_field(r, g); }, f);
}

// f(key, group of a, same group of b) for the fourteen groups.
template <class F>
void for_each_group_pair(const Facts& a, const Facts& b, F&& f) {
  visit_pairs(a, b, [](const Facts& r, auto&& g) { for_each_group(r, g); }, f);
}

// ---- Differences ----

// "field: a vs b" for each field in which two records of one group differ.
template <class R>
std::vector<std::string> field_differences(const R& a, const R& b, std::string_view prefix = "") {
  std::vector<std::string> out;
  for_each_field_pair(a, b, [&](std::string_view name, const auto& x, const auto& y) {
    if (!(x == y)) out.push_back(std::string(prefix) + std::string(name) + ": " + text(x) + " vs " + text(y));
  });
  return out;
}

// "group.field: a vs b" for each field in which two whole records differ, and the two plain
// fields beside the groups.
inline std::vector<std::string> differences(const Facts& a, const Facts& b) {
  std::vector<std::string> out;
  for_each_group_pair(a, b, [&](std::string_view key, const auto& x, const auto& y) {
    for (std::string& d : field_differences(x, y, std::string(key) + ".")) out.push_back(std::move(d));
  });
  if (a.side_to_move != b.side_to_move) out.push_back("side_to_move: " + text(a.side_to_move) + " vs " + text(b.side_to_move));
  if (a.variant_name != b.variant_name) out.push_back("variant_name: " + text(a.variant_name) + " vs " + text(b.variant_name));
  return out;
}

}  // namespace facts_check
