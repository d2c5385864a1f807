// The facts as arrays: one record written as a row of per-field arrays, exactly as the
// tensor layout describes each field (dtype, shape, and the packed form when asked for).
// The writer walks the records' own field lists, so a field added to the catalogue is
// written with no change here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "error/expected.hpp"
#include "facts/layout.hpp"
#include "facts/record.hpp"

namespace varo::facts::tensors {

// One chosen field: its layout entry and how many bytes one record takes in its array.
struct Column {
  int index = 0;  // the entry's place in layout()
  const Entry* entry = nullptr;
  types::Dtype dtype;      // of each stored element: the entry's dtype or packed dtype
  std::vector<int> shape;  // of one record, the batch axis left off
  std::size_t row_bytes = 0;
};

// The fields to write and their storage.
//
// Packed: square sets as one uint64 (bit i is square i), file sets as one uint8 (bit i is
// file i), and a boolean field's values, in row-major order, as bits of uint8 bytes (value
// i in bit i % 8 of byte i / 8, the last byte padded with zeros); everything else as the
// plain form. Unpacked: booleans as one byte each, 0 or 1; options as int16 with −1 for
// "absent"; named codes as their code number.
struct Plan {
  bool packed = false;
  std::vector<Column> columns;  // in layout order
  // For each layout entry, its column, or −1 when it is not written.
  std::vector<int> column_of;
};

// The plan for the fields named "group.field" (every field when `names` is empty), in
// layout order; or the message "unknown facts field: " and the name, or "facts field named
// twice: " and the name.
Expected<Plan, std::string> plan(const std::vector<std::string>& names, bool packed);

// Writes `facts` as row `row` of every column of `plan`: column i's array starts at
// `arrays[i]` and holds `plan.columns[i].row_bytes` bytes per row.
void write_row(const Plan& plan, const Facts& facts, std::span<std::byte* const> arrays, std::size_t row);

}  // namespace varo::facts::tensors
