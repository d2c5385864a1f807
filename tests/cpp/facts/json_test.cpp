/*
 * Checks the JSON writer and the white-space trimmer. It covers float text, string escaping, the
 * compact whole-position output in catalogue order, the text of each value form in the king,
 * endgame and pawn groups, and Unicode trimming. `float_text` is the one helper: it captures a
 * single float's output so each check compares one value. The tests share no state and may run in
 * any order.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "check.hpp"
#include "facts/json.hpp"
#include "facts/white_space.hpp"
#include "support.hpp"

using namespace varo;
using namespace facts_check;

namespace {

// Starts from an empty string, so the result is exactly what `append_json_float` appends for `v`.
std::string float_text(float v) {
  std::string out;
  facts::append_json_float(out, v);
  return out;
}

}  // namespace

// Whole values keep a trailing ".0", so a reader parses them as floats rather than integers. The
// sign of zero is kept. NaN and infinity cannot be written in JSON and come out as null.
TEST(json_floats_are_shortest_and_always_read_as_floats) {
  CHECK_EQ(float_text(2.0f), std::string("2.0"));
  CHECK_EQ(float_text(0.0f), std::string("0.0"));
  CHECK_EQ(float_text(-0.0f), std::string("-0.0"));
  CHECK_EQ(float_text(7.0f), std::string("7.0"));
  CHECK_EQ(float_text(0.1f), std::string("0.1"));
  // Eight significant digits are needed here: the shortest text that reads back to this float, not
  // the full decimal expansion.
  CHECK_EQ(float_text(2.3333333f), std::string("2.3333333"));
  CHECK_EQ(float_text(1e10f), std::string("1e+10"));
  // The smallest subnormal prints as "1e-45", the shortest text `strtof` maps back to it; the
  // exponent already marks it as a float.
  CHECK_EQ(float_text(std::numeric_limits<float>::denorm_min()), std::string("1e-45"));
  CHECK_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), std::string("null"));
  CHECK_EQ(float_text(std::numeric_limits<float>::infinity()), std::string("null"));
}

TEST(json_floats_read_back_to_the_same_32_bit_value) {
  // Every thousandth bit pattern of the finite positive floats, and their negatives.
  for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 0x10001u) {
    // The 0x80000000 sign bit gives each pattern its negative twin, so when bits is 0 the loop
    // also covers -0.0. The bound 0x7f800000 is the infinity pattern, so only finite values are
    // visited.
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t pattern = bits | sign;
      float v;
      // `memcpy` turns the integer bit pattern into a float without breaking aliasing rules.
      std::memcpy(&v, &pattern, sizeof v);
      const std::string text = float_text(v);
      // Every finite value must contain '.' or 'e'; a bare "3" would read back as an integer.
      CHECK(text.find_first_of(".e") != std::string::npos);
      float back = std::strtof(text.c_str(), nullptr);
      // Comparing bytes rather than using == tells -0.0 from 0.0, which == treats as equal.
      CHECK(std::memcmp(&back, &v, sizeof v) == 0);
    }
  }
}

TEST(json_strings_escape_quotes_backslashes_and_control_characters) {
  std::string out;
  // The explicit length 7 makes the view cover exactly a, quote, b, backslash, c, newline and
  // 0x01.
  facts::append_json_string(out, std::string_view("a\"b\\c\n\x01", 7));
  CHECK_EQ(out, std::string("\"a\\\"b\\\\c\\u000a\\u0001\""));
}

TEST(json_of_the_initial_position_is_compact_and_in_catalogue_order) {
  const facts::Facts f = facts_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const std::string text = facts::to_json(f);
  // `rfind` with position 0 is a prefix test: the placement group, its units and white come first.
  CHECK(text.rfind("{\"placement\":{\"units\":{\"white\":[", 0) == 0);
  CHECK(text.find(' ') == std::string::npos);
  CHECK(text.find('\n') == std::string::npos);
  // Each search starts where the previous group name was found. A group written out of catalogue
  // order would not be found after its predecessor, so the check fails.
  std::size_t at = 0;
  for (const auto& group : facts::facts_catalogue) {
    const std::size_t found = text.find("\"" + std::string(group.name) + "\":{", at);
    CHECK(found != std::string::npos);
    at = found;
  }
}

// Each field is set away from its zero default from {}; every unset half stays zero or empty.
TEST(json_writes_every_value_form) {
  facts::KingFacts k{};
  k.square = {Square::E1, Square::E8};
  k.shield_files.white = {{File::D, File::E, File::F}};
  k.shield.white[1] = 1;
  k.ring.white = SquareSet::of(Square::D1).with(Square::F2);
  k.tropism = {2.0f, 3.5f};
  k.castled_side.black = facts::CastledSide::Long;
  const std::string text = facts::to_json(k);
  CHECK(text.find("\"square\":{\"white\":\"e1\",\"black\":\"e8\"}") != std::string::npos);
  // The untouched black side holds File code 0 and prints as "a", not as null.
  CHECK(text.find("\"shield_files\":{\"white\":[\"d\",\"e\",\"f\"],\"black\":[\"a\",\"a\",\"a\"]}") !=
        std::string::npos);
  // An absent `Option<u8>` prints as null, a present one as a bare number.
  CHECK(text.find("\"shield\":{\"white\":[null,1,null],\"black\":[null,null,null]}") != std::string::npos);
  // Square sets print as arrays of square names; the empty black set is [].
  CHECK(text.find("\"ring\":{\"white\":[\"d1\",\"f2\"],\"black\":[]}") != std::string::npos);
  CHECK(text.find("\"tropism\":{\"white\":2.0,\"black\":3.5}") != std::string::npos);
  CHECK(text.find("\"castled_side\":{\"white\":null,\"black\":\"long\"}") != std::string::npos);

  facts::EndgameFacts e{};
  e.opposition = facts::Opposition::Distant;
  e.drawish_material = facts::DrawishMaterial::OppositeBishops;
  const std::string end = facts::to_json(e);
  CHECK(end.find("\"opposition\":\"distant\"") != std::string::npos);
  CHECK(end.find("\"drawish_material\":\"opposite_bishops\"") != std::string::npos);

  facts::PawnFacts p{};
  p.open_files = FileSet::of(File::A) | FileSet::of(File::H);
  // Per-file counts print all eight entries, zeros included.
  p.count_by_file.white[0] = 2;
  const std::string pawns = facts::to_json(p);
  CHECK(pawns.find("\"open_files\":[\"a\",\"h\"]") != std::string::npos);
  CHECK(pawns.find("\"count_by_file\":{\"white\":[2,0,0,0,0,0,0,0]") != std::string::npos);
}

TEST(meanings_are_trimmed_of_unicode_white_space) {
  CHECK(facts::trimmed("  a b \t") == "a b");
  // No-break space, em space and ideographic space count as white space, not only ASCII.
  CHECK(facts::trimmed("\u00a0\u2003x\u3000") == "x");
  // The Greek capital sigma is kept; the trailing line separator is trimmed.
  CHECK(facts::trimmed("\u03a3 over\u2028") == "\u03a3 over");
  // A string of only white space trims to empty.
  CHECK(facts::trimmed(" \n ") == "");
}
