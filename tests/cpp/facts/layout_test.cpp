// The type grammar and the tensor layout: what each type string lays out as, the reader's
// messages, the refusals, and the layout of the whole catalogue.
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "facts/layout.hpp"
#include "facts/types.hpp"
#include "facts/white_space.hpp"

using namespace varo::facts;

namespace {

// Prints a shape as "[a, b]" to match the table text, "[]" for a scalar and "null" where there is
// no shape.
std::string show_shape(const std::optional<std::vector<int>>& shape) {
  if (!shape) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < shape->size(); ++i) out += (i ? ", " : "") + std::to_string((*shape)[i]);
  return out + "]";
}

// One expected row of the layout table. Every string is compared verbatim; a null encoding means
// the type has none.
struct Layout {
  const char* text;
  const char* dtype;
  const char* shape;
  const char* order;
  const char* encoding;  // nullptr: none
  const char* packed_dtype;
  const char* packed_shape;
};

// Option types lay out as int16 with −1 for absent. Set types lay out as one bool per element but
// pack into uint8 or uint64 bits. Scalar bools pack with no shape.
const Layout LAYOUTS[] = {
    {"ByColour<[Option<u8>; 3]>", "int16", "[2, 3]",
     "axis 1: white, black; axis 2: the order the fact's meaning states",
     "\u2212" "1 where the value is absent", "int16", "[2, 3]"},
    {"ByColour<SquareSet>", "bool", "[2, 64]",
     "axis 1: white, black; axis 2: the 64 squares, a1 first, then b1 through h1, then a2", nullptr, "uint64",
     "[2]"},
    {"Option<File>", "int16", "[]", "",
     "\u2212" "1 where the value is absent, otherwise File as its code: 0 = a, 1 = b, 2 = c, 3 = d, 4 = e, 5 = f, "
     "6 = g, 7 = h",
     "int16", "[]"},
    {"bool", "bool", "[]", "", nullptr, "uint8", "null"},
    {"FileSet", "bool", "[8]", "axis 1: the eight files, file a first", nullptr, "uint8", "[]"},
    {"ByColour<FileSet>", "bool", "[2, 8]", "axis 1: white, black; axis 2: the eight files, file a first", nullptr,
     "uint8", "[2]"},
    {"ByColour<bool>", "bool", "[2]", "axis 1: white, black", nullptr, "uint8", "null"},
    {"ByColour<[bool; 3]>", "bool", "[2, 3]", "axis 1: white, black; axis 2: the order the fact's meaning states",
     nullptr, "uint8", "null"},
    {"ByColour<PerFile<u8>>", "uint8", "[2, 8]", "axis 1: white, black; axis 2: file a first, through file h",
     nullptr, "uint8", "[2, 8]"},
    {"ByColour<PerRank<u8>>", "uint8", "[2, 8]", "axis 1: white, black; axis 2: rank 1 first, through rank 8",
     nullptr, "uint8", "[2, 8]"},
    {"ByColour<[File; 3]>", "uint8", "[2, 3]", "axis 1: white, black; axis 2: the order the fact's meaning states",
     "File as its code: 0 = a, 1 = b, 2 = c, 3 = d, 4 = e, 5 = f, 6 = g, 7 = h", "uint8", "[2, 3]"},
    {"ByColour<Option<CastledSide>>", "int16", "[2]", "axis 1: white, black",
     "\u2212" "1 where the value is absent, otherwise CastledSide as its code: 0 = short, 1 = long", "int16", "[2]"},
    {"Option<Role>", "int16", "[]", "",
     "\u2212" "1 where the value is absent, otherwise Role as its code: 0 = p, 1 = n, 2 = b, 3 = r, 4 = q, 5 = k",
     "int16", "[]"},
    {"Option<DrawishMaterial>", "int16", "[]", "",
     "\u2212" "1 where the value is absent, otherwise DrawishMaterial as its code: 0 = two_knights, "
     "1 = wrong_bishop, 2 = opposite_bishops",
     "int16", "[]"},
    {"ByColour<f32>", "float32", "[2]", "axis 1: white, black", nullptr, "float32", "[2]"},
    {"ByColour<i32>", "int32", "[2]", "axis 1: white, black", nullptr, "int32", "[2]"},
    {"u32", "uint32", "[]", "", nullptr, "uint32", "[]"},
    {"ByColour<u16>", "uint16", "[2]", "axis 1: white, black", nullptr, "uint16", "[2]"},
    {"i8", "int8", "[]", "", nullptr, "int8", "[]"},
    {"SquareSet", "bool", "[64]", "axis 1: the 64 squares, a1 first, then b1 through h1, then a2", nullptr, "uint64",
     "[]"},
    // White space of any kind anywhere is ignored.
    {"ByColour< u8 >", "uint8", "[2]", "axis 1: white, black", nullptr, "uint8", "[2]"},
    {" \tByColour <[ Option < u8 > ;\n + 3 ] >\u00a0", "int16", "[2, 3]",
     "axis 1: white, black; axis 2: the order the fact's meaning states", "\u2212" "1 where the value is absent",
     "int16", "[2, 3]"},
};

}  // namespace

// A row that fails to parse prints its reader message and is skipped, so the remaining rows still
// run.
TEST(type_strings_lay_out_with_their_dtype_shape_order_encoding_and_packed_form) {
  for (const Layout& c : LAYOUTS) {
    const auto t = types::parse(c.text);
    CHECK(t.has_value());
    if (!t) {
      std::fprintf(stderr, "  %s: %s\n", c.text, t.error().c_str());
      continue;
    }
    std::string order;
    // Axis notes are joined with "; ", giving the one-line order text in the table.
    for (const auto& note : t->axes()) order += (order.empty() ? "" : "; ") + note;
    CHECK_EQ(t->dtype().name(), std::string(c.dtype));
    CHECK_EQ(show_shape(t->shape()), std::string(c.shape));
    CHECK_EQ(order, std::string(c.order));
    CHECK_EQ(t->encoding().value_or("<none>"), std::string(c.encoding ? c.encoding : "<none>"));
    CHECK_EQ(t->packed_dtype().name(), std::string(c.packed_dtype));
    CHECK_EQ(show_shape(t->packed_shape()), std::string(c.packed_shape));
  }
}

// Canonical text is a fixed point: parsing it again gives the same canonical text.
TEST(canonical_text_reads_back_as_the_same_type) {
  for (const Layout& c : LAYOUTS) {
    const auto t = types::parse(c.text);
    if (!t) continue;
    const auto again = types::parse(t->text());
    CHECK(again.has_value() && again->text() == t->text());
  }
  // The canonical form has no spaces inside angle brackets and puts "; " before an array length.
  CHECK_EQ(types::parse(" ByColour< [ Option<u8> ;3 ] > ")->text(), std::string("ByColour<[Option<u8>; 3]>"));
}

// Square codes follow square index: a1 is 0, h1 is 7, a2 is 8 and h8 is 63.
TEST(square_codes_run_in_square_index_order) {
  const auto t = types::parse("Square");
  const std::string enc = t->encoding().value();
  CHECK(enc.starts_with("Square as its code: 0 = a1, 1 = b1, 2 = c1, "));
  CHECK(enc.find(", 7 = h1, 8 = a2, ") != std::string::npos);
  CHECK(enc.ends_with(", 63 = h8"));
  CHECK_EQ(t->dtype().name(), std::string("uint8"));
}

// Messages quote the text that failed with its white space removed, so "[u8; three]" appears as
// "[u8;three]". "ByColour<u8>>" loses its outer wrapper and reports "u8>". A length too large for
// an integer is reported as not numeric.
TEST(reader_messages_name_the_offending_text) {
  const std::pair<const char*, const char*> cases[] = {
      {"u64", "no rule for the type u64"},
      {"", "no rule for the type "},
      {"ByColour<u9>", "no rule for the type u9"},
      {"ByColour<u8", "no rule for the type ByColour<u8"},
      {"ByColour<u8>>", "no rule for the type u8>"},
      {"Option<>", "no rule for the type "},
      {"Bool", "no rule for the type Bool"},
      {"[u8]", "an array without a length: [u8]"},
      {"ByColour<[u8]>", "an array without a length: [u8]"},
      {"[u8; three]", "an array without a numeric length: [u8;three]"},
      {"[u8;]", "an array without a numeric length: [u8;]"},
      {"[u8;-3]", "an array without a numeric length: [u8;-3]"},
      {"[u8;++3]", "an array without a numeric length: [u8;++3]"},
      {"[u8;3x]", "an array without a numeric length: [u8;3x]"},
      {"[u8;99999999999999999999]", "an array without a numeric length: [u8;99999999999999999999]"},
      {"[u8;3", "no rule for the type [u8;3"},
      {"[;3]", "no rule for the type "},
      {"[[u8;2];x]", "an array without a numeric length: [[u8;2];x]"},
  };
  for (const auto& [text, message] : cases) {
    const auto t = types::parse(text);
    CHECK(!t.has_value());
    if (!t) CHECK_EQ(t.error(), std::string(message));
  }
  // A leading plus is allowed in the length; nesting reads from the last ";".
  const auto plus = types::parse("[u8; +3]");
  // One leading plus is accepted, while "++3" is refused.
  CHECK(plus.has_value() && plus->length == 3);
  const auto nested = types::parse("[[u8; 2]; 3]");
  // Splitting at the last ';' gives the outer length 3 and the inner array [u8; 2], so the shape
  // lists the outer axis first: [3, 2].
  CHECK(nested.has_value() && show_shape(nested->shape()) == "[3, 2]");
}

// A 100000-deep chain of Options must come back as an error message; the test checks only the
// message prefix.
TEST(deep_nesting_is_refused_not_recursed_without_bound) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "Option<";
  deep += "u8";
  deep += std::string(100000, '>');
  const auto t = types::parse(deep);
  CHECK(!t.has_value());
  if (!t) CHECK(t.error().starts_with("no rule for the type Option<"));
}

// `kind_json` sorts the keys of every object alphabetically and nests each wrapped type under
// "item". Named types list their codes in code order.
TEST(kind_trees_have_sorted_keys_and_nest_their_items) {
  const auto tree = [](const char* text) {
    tensors::Entry e{};
    e.type = types::parse(text).value();
    return e.kind_json();
  };
  CHECK_EQ(tree("bool"), std::string(R"({"kind":"bool"})"));
  CHECK_EQ(tree("i32"), std::string(R"({"bits":32,"kind":"int","signed":true})"));
  CHECK_EQ(tree("f32"), std::string(R"({"kind":"float"})"));
  CHECK_EQ(tree("FileSet"), std::string(R"({"kind":"file_set"})"));
  CHECK_EQ(tree("Option<Opposition>"),
           std::string(R"({"item":{"codes":["direct","distant"],"kind":"named","type":"Opposition"},"kind":"optional"})"));
  CHECK_EQ(tree("ByColour<[Option<u8>; 3]>"),
           std::string(R"({"item":{"item":{"item":{"bits":8,"kind":"int","signed":false},"kind":"optional"},)"
                       R"("kind":"fixed","len":3,"order":"the order the fact's meaning states","run":"array"},)"
                       R"("kind":"by_colour"})"));
  CHECK_EQ(tree("PerRank<u8>"),
           std::string(R"({"item":{"bits":8,"kind":"int","signed":false},"kind":"fixed","len":8,)"
                       R"("order":"rank 1 first, through rank 8","run":"per_rank"})"));
}

// An Option is stored as int16 with −1 for absent. It is refused when its item packs into bits, is
// a float, has values int16 cannot hold, already includes −1 as a value (signed integers), or is
// an Option itself.
TEST(entries_refuse_options_that_cannot_mark_an_absent_value) {
  const std::pair<const char*, const char*> refused[] = {
      {"Option<SquareSet>", "a set packs into bits"},
      {"Option<FileSet>", "a set packs into bits"},
      {"ByColour<Option<bool>>", "a boolean packs into bits"},
      {"Option<[bool; 3]>", "a boolean packs into bits"},
      {"Option<f32>", "int16 cannot hold a float"},
      {"Option<u16>", "int16 cannot hold every value of u16"},
      {"ByColour<Option<u32>>", "int16 cannot hold every value of u32"},
      {"Option<i32>", "already a value of i32"},
      {"Option<i16>", "already a value of i16"},
      {"Option<i8>", "already a value of i8"},
      {"Option<Option<u8>>", "absence of the inner option"},
      {"Option<ByColour<Option<Role>>>", "absence of the inner option"},
  };
  for (const auto& [text, reason] : refused) {
    // `entry` takes a group name and a field of name, type text and meaning. Its error begins with
    // "group.field:" and the declared type.
    const auto e = tensors::entry("test", {"field", text, "A synthetic fact."});
    CHECK(!e.has_value());
    if (e) continue;
    CHECK(e.error().starts_with("test.field: " + std::string(text) + " holds Option<"));
    CHECK(e.error().find("cannot mark an absent value as \u2212" "1") != std::string::npos);
    CHECK(e.error().find(reason) != std::string::npos);
    if (e.error().find(reason) == std::string::npos) std::fprintf(stderr, "  %s\n", e.error().c_str());
  }
  // The full message names the outer type, the inner Option that fails, and the reason after a
  // colon.
  CHECK_EQ(tensors::entry("test", {"field", "ByColour<Option<u32>>", ""}).error(),
           std::string("test.field: ByColour<Option<u32>> holds Option<u32>, which cannot mark an absent value as "
                       "\u2212" "1: int16 cannot hold every value of u32"));
  // Items whose every value is a small non-negative code fit.
  for (const char* fits : {"Option<u8>", "Option<Square>", "ByColour<[Option<u8>; 3]>", "Option<ByColour<u8>>"})
    CHECK(tensors::entry("test", {"field", fits, ""}).has_value());
}

// Reader errors and unlisted shapes are both reported with the group and field prefix. The
// [SquareSet; 2] row lays out as [2, 64], which is listed, so the loop expects it to succeed and
// skips its message.
TEST(entries_refuse_unlisted_shapes_and_unreadable_types_naming_the_field) {
  const std::pair<const char*, const char*> cases[] = {
      {"PerFile<PerRank<u8>>", "test.field: an unlisted shape [8, 8]"},
      {"ByColour<[u8; 4]>", "test.field: an unlisted shape [2, 4]"},
      {"[u8; 0]", "test.field: an unlisted shape [0]"},
      {"[SquareSet; 2]", "test.field: an unlisted shape [2, 64]"},  // listed: [2, 64]
      {"ByColour<ByColour<SquareSet>>", "test.field: an unlisted shape [2, 2, 64]"},
      {"u128", "test.field: no rule for the type u128"},
      {"[u8]", "test.field: an array without a length: [u8]"},
  };
  for (const auto& [text, message] : cases) {
    const auto e = tensors::entry("test", {"field", text, ""});
    if (std::string(text) == "[SquareSet; 2]") {
      CHECK(e.has_value());
      continue;
    }
    CHECK(!e.has_value());
    if (!e) CHECK_EQ(e.error(), std::string(message));
  }
  // The allowed shapes: scalars, a few one-axis lengths, and per-colour pairs of them.
  for (const auto& shape : std::vector<std::vector<int>>{{}, {2}, {3}, {8}, {64}, {2, 2}, {2, 3}, {2, 6}, {2, 8}, {2, 64}})
    CHECK(tensors::allowed_shape(shape));
  // [6] is not listed even though [2, 6] is, and axis order matters: [64, 2] is refused while [2,
  // 64] is allowed.
  CHECK(!tensors::allowed_shape({6}));
  CHECK(!tensors::allowed_shape({64, 2}));
}

TEST(a_failing_field_stops_the_build_with_its_message) {
  static constexpr CatalogueField good[] = {{"a", "u8", ""}, {"b", "bool", ""}};
  static constexpr CatalogueField bad[] = {{"c", "ByColour<u8>", ""}, {"d", "Option<u16>", ""}, {"e", "[u8]", ""}};
  const CatalogueGroup groups[] = {{"one", "", good, 2}, {"two", "", bad, 3}};
  // The build stops at the first failing field in catalogue order. c lays out fine, d fails, and
  // e's unreadable type is never reported.
  const auto built = tensors::build(groups);
  CHECK(!built.has_value());
  if (!built) CHECK(built.error().starts_with("two.d: Option<u16> holds Option<u16>"));
  const auto first = tensors::build(std::span(groups, 1));
  // Entry names join group and field with a dot.
  CHECK(first.has_value() && first->size() == 2 && (*first)[1].name == "one.b");
}

// The whole catalogue must lay out as 221 entries, one per field, in catalogue order. Each entry
// keeps its declared type verbatim and carries its trimmed, non-empty meaning.
TEST(every_catalogue_field_lays_out_in_catalogue_order_with_an_allowed_shape) {
  const auto& entries = tensors::layout();
  CHECK_EQ(entries.size(), std::size_t(221));
  std::size_t i = 0;
  for (const CatalogueGroup& g : facts_catalogue) {
    // The guard on i keeps a short layout from being read past its end; the size check above
    // reports the shortfall.
    for (int f = 0; f < g.field_count && i < entries.size(); ++f, ++i) {
      const tensors::Entry& e = entries[i];
      CHECK_EQ(e.name, std::string(g.name) + "." + std::string(g.fields[f].name));
      CHECK_EQ(e.declared, std::string(g.fields[f].type));
      CHECK(tensors::allowed_shape(e.shape));
      CHECK_EQ(e.meaning, std::string(trimmed(g.fields[f].meaning)));
      CHECK(!e.meaning.empty());
    }
  }
  // `layout()` returns the same object on every call rather than rebuilding it.
  CHECK(&tensors::layout() == &entries);
  const std::string& json = tensors::layout_json();
  // The JSON starts with the first catalogue field, units, and its keys come out in sorted order.
  CHECK(json.starts_with(R"([{"declared":"ByColour<SquareSet>","dtype":"bool","encoding":null,"field":"units",)"));
  CHECK(json.ends_with("]"));
}

TEST(entry_json_lists_its_keys_in_sorted_order) {
  // The meaning "  Which side.\n" is stored trimmed as "Which side.".
  const auto e = tensors::entry("king", {"castled_side", "ByColour<Option<CastledSide>>", "  Which side.\n"});
  CHECK_EQ(e->to_json(),
           std::string(R"({"declared":"ByColour<Option<CastledSide>>","dtype":"int16","encoding":")"
                       "\u2212" R"(1 where the value is absent, otherwise CastledSide as its code: 0 = short, 1 = long",)"
                       R"("field":"castled_side","group":"king",)"
                       R"("kind":{"item":{"item":{"codes":["short","long"],"kind":"named","type":"CastledSide"},)"
                       R"("kind":"optional"},"kind":"by_colour"},"meaning":"Which side.","name":"king.castled_side",)"
                       R"("order":"axis 1: white, black","packed_dtype":"int16","packed_shape":[2],"shape":[2]})"));
  const auto quoted = tensors::entry("g", {"f", "bool", "Says \"yes\" \\ or\tno."});
  CHECK(quoted->to_json().find(R"("meaning":"Says \"yes\" \\ or\u0009no.")") != std::string::npos);
}

TEST(trimming_takes_unicode_white_space_from_both_ends_only) {
  // Only the ends are trimmed; the double space inside is kept.
  CHECK_EQ(std::string(trimmed(" \t\n\u00a0\u2003Inner  text.\u3000\r ")), std::string("Inner  text."));
  CHECK_EQ(std::string(trimmed("\u2003")), std::string(""));
  CHECK_EQ(std::string(trimmed("")), std::string(""));
  // Non-space multibyte characters at the ends are kept whole.
  CHECK_EQ(std::string(trimmed("Σ·")), std::string("Σ·"));
  // A stray continuation byte or a truncated sequence is text, not space.
  CHECK_EQ(std::string(trimmed("\x80 x \xe2\x80")), std::string("\x80 x \xe2\x80"));
  // `without_white_space` removes every white-space character, inside as well as at the ends, but
  // keeps the stray byte.
  CHECK_EQ(without_white_space(" a\u00a0b\u2028c\x80 "), std::string("abc\x80"));
}
