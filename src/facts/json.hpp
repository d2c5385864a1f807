// The JSON form of the facts: compact text (no spaces, no line breaks), keys in catalogue
// order, derived from the records' field lists so a field added to the catalogue is
// written with no change here.
#pragma once

#include <string>
#include <string_view>

#include "facts/record.hpp"

namespace varo::facts {

// The whole record: one object whose keys are the fourteen group keys. The side to move
// and the variant name are not part of it.
std::string to_json(const Facts& facts);
void append_json(std::string& out, const Facts& facts);

// One group, or the facts of one move: an object with one key per field.
#define VARO_DECLARE_GROUP_JSON(record, key, fields, meaning) \
  std::string to_json(const record& group);                  \
  void append_json(std::string& out, const record& group);
VARO_FACT_GROUPS(VARO_DECLARE_GROUP_JSON)
VARO_DECLARE_GROUP_JSON(MoveFacts, move, , )
#undef VARO_DECLARE_GROUP_JSON

// `text` as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

// A 32-bit float as the shortest decimal that reads back to the same float, always with a
// decimal point or an exponent, so a reader takes it for a float ("2.0", never "2").
// Infinities and NaN, which JSON cannot hold, are written as null.
void append_json_float(std::string& out, float value);

}  // namespace varo::facts
