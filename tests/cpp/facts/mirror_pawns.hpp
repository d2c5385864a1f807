// Mirror images of the pawn, piece and endgame records: what the facts of a position's
// mirror (colours swapped, ranks flipped) must equal. Built field by field from the
// catalogue, so a new field is mirrored without touching this file; only the fields whose
// meaning names a square colour need more, since flipping the ranks turns light squares
// dark. Also the names of the fields two records disagree on, for failure messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"
#include "facts/record.hpp"
#include "walks.hpp"

namespace facts_check {

using namespace varo;

inline SquareSet mirror_value(SquareSet s) { return SquareSet(__builtin_bswap64(s.bits)); }
inline Square mirror_value(Square s) { return Square(index(s) ^ 56); }
template <class T>
T mirror_value(const T& v) {
  return v;
}
template <class T>
ByColour<T> mirror_value(const ByColour<T>& v) {
  return {mirror_value(v.black), mirror_value(v.white)};
}

#define FACTS_CHECK_MIRROR_FIELD(type, name, declared, meaning) out.name = mirror_value(in.name);
#define FACTS_CHECK_DIFF_FIELD(type, name, declared, meaning) \
  if (!(a.name == b.name)) out += std::string(out.empty() ? "" : " ") + #name;
#define FACTS_CHECK_GROUP_HELPERS(record, fields)                  \
  inline record mirror_fields(const record& in) {                  \
    record out;                                                    \
    fields(FACTS_CHECK_MIRROR_FIELD) return out;                   \
  }                                                                \
  inline std::string differing(const record& a, const record& b) { \
    std::string out;                                               \
    fields(FACTS_CHECK_DIFF_FIELD) return out;                     \
  }
FACTS_CHECK_GROUP_HELPERS(facts::PawnFacts, VARO_FACTS_PAWNS)
FACTS_CHECK_GROUP_HELPERS(facts::PieceFacts, VARO_FACTS_PIECES)
FACTS_CHECK_GROUP_HELPERS(facts::EndgameFacts, VARO_FACTS_ENDGAME)
#undef FACTS_CHECK_GROUP_HELPERS
#undef FACTS_CHECK_DIFF_FIELD
#undef FACTS_CHECK_MIRROR_FIELD

inline facts::PawnFacts mirror(const facts::PawnFacts& in) { return mirror_fields(in); }

inline facts::PieceFacts mirror(const facts::PieceFacts& in) {
  facts::PieceFacts out = mirror_fields(in);
  // A light square's mirror is dark.
  out.bishops_light = mirror_value(in.bishops_dark);
  out.bishops_dark = mirror_value(in.bishops_light);
  return out;
}

inline facts::EndgameFacts mirror(const facts::EndgameFacts& in) { return mirror_fields(in); }

// How many of `positions` give `one` and `other` equal records; the first disagreement fails
// the check, names the differing fields and stops the count.
template <class One, class Other>
int count_agreeing(const std::vector<Walked>& positions, One one, Other other) {
  int agreeing = 0;
  for (const Walked& w : positions) {
    const auto a = one(w.position);
    const auto b = other(w.position);
    if (!(a == b)) {
      std::fprintf(stderr, "%s: %s\n", w.fen.c_str(), differing(a, b).c_str());
      CHECK(a == b);
      break;
    }
    ++agreeing;
  }
  return agreeing;
}

// Whether `group` of every position's mirror is the mirror of its `group`.
template <class Group>
bool mirror_symmetric(const std::vector<Walked>& positions, Group group) {
  return count_agreeing(
             positions, [&](const Position& p) { return mirror(group(p)); },
             [&](const Position& p) { return group(mirrored(p)); }) == int(positions.size());
}

}  // namespace facts_check
