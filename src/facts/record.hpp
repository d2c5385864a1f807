// The facts records: one flat value type per group, the move facts, and the whole
// `Facts` record, all declared from the catalogue's X-macros so the fields, their order
// and their types exist in one place. Every record is a plain value: copyable, compared
// field by field, no heap parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "facts/catalogue.hpp"
#include "moves/move.hpp"
#include "types/types.hpp"

namespace varo::facts {

// The scalar names of the catalogue's type strings.
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using f32 = float;

template <class T>
using Option = std::optional<T>;

// A fixed run of values: eight per file (a first), eight per rank (rank 1 first, counted
// from the side's own back rank), or three (the order the field's meaning states).
template <class T, int N, int Tag>
struct Run {
  std::array<T, N> items{};
  constexpr T& operator[](int i) { return items[i]; }
  constexpr const T& operator[](int i) const { return items[i]; }
  static constexpr int size() { return N; }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
  constexpr bool operator==(const Run&) const = default;
};
enum RunTag { PER_FILE, PER_RANK, ARRAY };
template <class T>
using PerFile = Run<T, 8, PER_FILE>;
template <class T>
using PerRank = Run<T, 8, PER_RANK>;
template <class T>
using Three = Run<T, 3, ARRAY>;

// Named codes: the value is the code's index.
enum class CastledSide : std::uint8_t { Short, Long };
enum class Opposition : std::uint8_t { Direct, Distant };
enum class DrawishMaterial : std::uint8_t { TwoKnights, WrongBishop, OppositeBishops };

#define VARO_DECLARE_FIELD(type, name, declared, meaning) type name{};
#define VARO_DECLARE_GROUP(record, key, fields, meaning)      \
  struct record {                                             \
    fields(VARO_DECLARE_FIELD)                                \
    constexpr bool operator==(const record&) const = default; \
  };
VARO_FACT_GROUPS(VARO_DECLARE_GROUP)
#undef VARO_DECLARE_GROUP

// What one legal move does, the mover being the side to move.
struct MoveFacts {
  VARO_MOVE_FACTS(VARO_DECLARE_FIELD)
  constexpr bool operator==(const MoveFacts&) const = default;
};
#undef VARO_DECLARE_FIELD

#define VARO_GROUP_MEMBER(record, key, fields, meaning) record key{};
struct Facts {
  VARO_FACT_GROUPS(VARO_GROUP_MEMBER)
  Colour side_to_move = Colour::White;
  // The variant's name: a static string, so the record owns no memory.
  std::string_view variant_name;
  bool operator==(const Facts&) const = default;
};
#undef VARO_GROUP_MEMBER

struct AnnotatedMove {
  Move move;
  MoveFacts facts;
};

// ---- Reflection: visit every field of a record in catalogue order ----

// f(name, value) for each field of `record`.
#define VARO_VISIT_FIELD(type, name, declared, meaning) f(std::string_view(#name), record.name);
#define VARO_DEFINE_VISIT(record_type, key, fields, meaning) \
  template <class F>                                         \
  constexpr void for_each_field(const record_type& record, F&& f) { fields(VARO_VISIT_FIELD) }
VARO_FACT_GROUPS(VARO_DEFINE_VISIT)
VARO_DEFINE_VISIT(MoveFacts, move, VARO_MOVE_FACTS, "")
#undef VARO_DEFINE_VISIT
#undef VARO_VISIT_FIELD

// f(key, group) for each of the fourteen groups of `facts`.
template <class F>
constexpr void for_each_group(const Facts& facts, F&& f) {
#define VARO_VISIT_GROUP(record, key, fields, meaning) f(std::string_view(#key), facts.key);
  VARO_FACT_GROUPS(VARO_VISIT_GROUP)
#undef VARO_VISIT_GROUP
}

// ---- The catalogue as data ----

struct CatalogueField {
  std::string_view name;
  std::string_view type;     // as declared
  std::string_view meaning;  // may carry surrounding white space; readers trim it
};

struct CatalogueGroup {
  std::string_view name;
  std::string_view meaning;
  const CatalogueField* fields;
  int field_count;
};

#define VARO_CATALOGUE_ENTRY(type, name, declared, meaning) CatalogueField{#name, declared, meaning},
#define VARO_GROUP_FIELDS(record, key, fields, meaning) \
  inline constexpr CatalogueField key##_catalogue[] = {fields(VARO_CATALOGUE_ENTRY)};
VARO_FACT_GROUPS(VARO_GROUP_FIELDS)
#undef VARO_GROUP_FIELDS

inline constexpr CatalogueField move_facts_catalogue[] = {VARO_MOVE_FACTS(VARO_CATALOGUE_ENTRY)};
#undef VARO_CATALOGUE_ENTRY

#define VARO_GROUP_ENTRY(record, key, fields, meaning) \
  CatalogueGroup{#key, meaning, key##_catalogue, int(std::size(key##_catalogue))},
inline constexpr CatalogueGroup facts_catalogue[] = {VARO_FACT_GROUPS(VARO_GROUP_ENTRY)};
#undef VARO_GROUP_ENTRY

inline constexpr int GROUP_COUNT = int(std::size(facts_catalogue));

}  // namespace varo::facts
