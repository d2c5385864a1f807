// Comparing one group two ways over many positions, and a group's mirror symmetry, with
// the names of the fields two records disagree on for failure messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"
#include "facts/record.hpp"
#include "fen/fen.hpp"
#include "mirror.hpp"
#include "walks.hpp"

namespace facts_check {

#define FACTS_CHECK_DIFF_FIELD(type, name, declared, meaning) \
  if (!(a.name == b.name)) out += std::string(out.empty() ? "" : " ") + #name;
#define FACTS_CHECK_DIFFERING(record, key, fields, meaning)                \
  inline std::string differing(const facts::record& a, const facts::record& b) { \
    std::string out;                                                     \
    fields(FACTS_CHECK_DIFF_FIELD) return out;                           \
  }
VARO_FACT_GROUPS(FACTS_CHECK_DIFFERING)
#undef FACTS_CHECK_DIFFERING
#undef FACTS_CHECK_DIFF_FIELD

// How many of `positions` give `one` and `other` equal records; the first disagreement fails
// the check, names the differing fields and stops the count.
template <class One, class Other>
int count_agreeing(const std::vector<Sample>& positions, One one, Other other) {
  int agreeing = 0;
  for (const Sample& w : positions) {
    const auto a = one(w.position);
    const auto b = other(w.position);
    if (!(a == b)) {
      std::fprintf(stderr, "%s: %s\n", format_fen(w.position).c_str(), differing(a, b).c_str());
      CHECK(a == b);
      break;
    }
    ++agreeing;
  }
  return agreeing;
}

// Whether `group` of every position's mirror is the mirror of its `group`.
template <class Group>
bool mirror_symmetric(const std::vector<Sample>& positions, Group group) {
  return count_agreeing(
             positions, [&](const Position& p) { return mirror_group(group(p)); },
             [&](const Position& p) { return group(mirrored(p)); }) == int(positions.size());
}

}  // namespace facts_check
