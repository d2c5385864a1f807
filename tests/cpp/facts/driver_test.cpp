/*
 * Checks the facts catalogue against the record: how `listed` prints square sets, the declared
 * numbers of groups, fields and move facts, and that `for_each_group` and `for_each_field` visit
 * keys and field names in the catalogue's order.
 */
#include "check.hpp"
#include "support.hpp"

using namespace varo;
using namespace facts_check;

TEST(listed_writes_squares_in_ascending_order_or_a_dash) {
  // An empty set prints as a single em dash, not as an empty string.
  CHECK_EQ(facts::listed(SquareSet()), std::string("\u2014"));
  CHECK_EQ(facts::listed(SquareSet::of(Square::H8).with(Square::A1)), std::string("a1 h8"));
}

TEST(catalogue_declares_221_facts_in_14_groups_and_27_move_facts) {
  int fields = 0;
  for (const auto& g : facts::facts_catalogue) fields += g.field_count;
  CHECK_EQ(facts::GROUP_COUNT, 14);
  CHECK_EQ(fields, 221);
  CHECK_EQ(int(std::size(facts::move_facts_catalogue)), 27);
}

TEST(record_fields_follow_the_catalogue_order) {
  const facts::Facts f{};
  int g = 0;
  // `g` advances once per visited group, so the visiting order must match the catalogue's entry
  // order.
  facts::for_each_group(f, [&](std::string_view key, const auto& group) {
    const auto& entry = facts::facts_catalogue[g++];
    CHECK(key == entry.name);
    int i = 0;
    facts::for_each_field(group, [&](std::string_view name, const auto&) {
      CHECK(i < entry.field_count && name == entry.fields[i].name);
      ++i;
    });
    CHECK_EQ(i, entry.field_count);
  });
}
