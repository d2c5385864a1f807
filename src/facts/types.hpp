// The type grammar of the facts catalogue. A type string such as "ByColour<[Option<u8>; 3]>"
// is read into a small tree, from which the tensor layout takes each fact's dtype, shape,
// axis notes, value encoding and packed form.
//
//   bool | u8 | u16 | u32 | i8 | i16 | i32 | f32          scalars
//   Role | File | Square | CastledSide | Opposition | DrawishMaterial   named codes
//   SquareSet | FileSet                                   sets (64 and 8 booleans)
//   Option<T> | PerFile<T> | PerRank<T> | ByColour<T> | [T; N]
//
// White space anywhere in a type string is ignored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/expected.hpp"

namespace varo::facts::types {

// How one element of an array is stored.
struct Dtype {
  enum Base : unsigned char { Bool, Unsigned, Signed, Float };
  Base base = Bool;
  int bits = 8;
  // "bool", "uint8" ... "uint64", "int8" ... "int32", "float32".
  std::string name() const;
  bool operator==(const Dtype&) const = default;
};

enum class Kind : unsigned char { Bool, Int, Float, Named, SquareSet, FileSet, Optional, Fixed, ByColour };
enum class RunKind : unsigned char { PerFile, PerRank, Array };

// A type whose values are codes 0, 1, ...: its name and its codes in order.
struct NamedType {
  std::string_view name;
  std::vector<std::string_view> codes;
};

// Every named type, in the order the grammar lists them.
const std::vector<NamedType>& named_types();

struct FieldType {
  Kind kind = Kind::Bool;
  bool is_signed = false;   // Int
  int bits = 0;             // Int
  int named = 0;            // Named: the index in named_types()
  RunKind run = RunKind::Array;  // Fixed
  int length = 0;                // Fixed
  std::shared_ptr<const FieldType> item = nullptr;  // Optional, Fixed, ByColour

  // The type string in its canonical spelling: "ByColour<[Option<u8>; 3]>".
  std::string text() const;
  // The innermost type: follows `item` down to a scalar, a named code or a set.
  const FieldType& innermost() const;

  Dtype dtype() const;
  // Dimensions, outermost first; [] for a scalar.
  std::vector<int> shape() const;
  // One note per axis, numbered from `first` outward in: "axis 1: white, black".
  std::vector<std::string> axes(int first = 1) const;
  // How the stored numbers read as values, when they are codes or may mark an absence.
  std::optional<std::string> encoding() const;
  // The packed form: booleans and file sets as bytes of bits, square sets as 64-bit words
  // (bit i is square i). The packed shape is absent for booleans, which pack across facts.
  Dtype packed_dtype() const;
  std::optional<std::vector<int>> packed_shape() const;

  // Why an option somewhere in this type cannot be stored: its storage is int16 with −1
  // for "absent", which must hold every value of the item and differ from all of them.
  // Returns the option's canonical text and the reason, or nothing when every option fits.
  std::optional<std::pair<std::string, std::string>> option_fault() const;
};

// The type `text` declares, or "no rule for the type {}", "an array without a length: {}"
// or "an array without a numeric length: {}" with the offending part of the text.
Expected<FieldType, std::string> parse(std::string_view text);

// The order text of a run or array: "file a first, through file h", ...
std::string_view run_order(RunKind run);

}  // namespace varo::facts::types
