// The tensor layout of the facts: for every field of the fourteen groups, in catalogue
// order, how a consumer stores it as an array (dtype, shape, axis order, packed form, value
// encoding) and the machine-readable tree of its declared type. The move facts have none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/expected.hpp"
#include "facts/record.hpp"
#include "facts/types.hpp"

namespace varo::facts::tensors {

struct Entry {
  std::string name;      // "group.field"
  std::string group;
  std::string field;
  std::string declared;  // the type string as the catalogue writes it
  types::Dtype dtype;
  std::vector<int> shape;  // the batch axis left off
  std::string order;       // the axis notes joined by "; "
  std::optional<std::string> encoding;
  types::Dtype packed_dtype;
  std::optional<std::vector<int>> packed_shape;
  std::string meaning;  // trimmed
  types::FieldType type;

  // The entry as a JSON object, keys in sorted order.
  std::string to_json() const;
  // The type tree as a JSON object, keys in sorted order, nested for optional, runs and
  // arrays, and by-colour pairs.
  std::string kind_json() const;
};

// The shapes an entry may have.
bool allowed_shape(const std::vector<int>& shape);

// The entry of one catalogue field of group `group`, or why it cannot be laid out: the
// field's "group.field" name, then the type's parse message, "an unlisted shape [..]", or
// the option that cannot mark an absent value as −1.
Expected<Entry, std::string> entry(std::string_view group, const CatalogueField& field);

// The entries of every field of `groups`, in order, or the first failure.
Expected<std::vector<Entry>, std::string> build(std::span<const CatalogueGroup> groups);

// The layout of the catalogue: built by the first caller (concurrent callers wait) and
// kept for the life of the process. The catalogue is fixed, so a failure here is a
// programming error: it throws std::logic_error with the message of `entry`.
const std::vector<Entry>& layout();
// The layout as one JSON array of the entries' objects, built once alongside it.
const std::string& layout_json();

}  // namespace varo::facts::tensors
