// The names of board values (squares, files, roles, colours, variants): a text that reads
// as a value is that value's name up to letter case, and the name reads back as the value.
#include "check.hpp"
#include "error/quote.hpp"
#include "pgn/text.hpp"
#include "types/types.hpp"
#include "variant/named.hpp"

#include <string>

using namespace varo;

namespace {

std::string lower(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  std::string low = lower(text);

  if (auto s = parse_square(text)) {
    VARO_FUZZ_CHECK(square_name(*s) == low);
    VARO_FUZZ_CHECK(parse_square(square_name(*s)) == s);
  }
  if (auto f = parse_file(text)) {
    VARO_FUZZ_CHECK(std::string(1, file_char(*f)) == low);
    VARO_FUZZ_CHECK(parse_file(std::string(1, file_char(*f))) == f);
  }
  if (auto r = parse_role(text)) {
    VARO_FUZZ_CHECK(std::string(1, role_char(*r)) == low);
    VARO_FUZZ_CHECK(role_from_char(role_char(*r)) == r);
  }
  if (auto c = parse_colour(text)) {
    VARO_FUZZ_CHECK(low == colour_name(*c) || low == colour_name(*c).substr(0, 1));
    VARO_FUZZ_CHECK(parse_colour(colour_name(*c)) == c);
  }
  if (auto v = variant_named(text)) {
    VARO_FUZZ_CHECK(v->name() == text);
    VARO_FUZZ_CHECK(variant_named(v->name()) == v);
  }

  // Any text, however broken, quotes as one printable UTF-8 literal for a message.
  std::string q = quote(text);
  VARO_FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  VARO_FUZZ_CHECK(pgn::text::valid_utf8(q));
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    auto c = static_cast<unsigned char>(q[i]);
    VARO_FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    if (c == '"') VARO_FUZZ_CHECK(q[i - 1] == '\\');
  }
  return 0;
}
