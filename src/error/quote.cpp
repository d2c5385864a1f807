/*
 * Builds a double-quoted literal from arbitrary bytes. quote walks the text and calls decode at
 * each position to read one UTF-8 sequence. Each resulting code point is copied through, given a
 * short backslash escape, or written in hex by append_hex when printable rejects it. A byte that
 * does not start a well-formed sequence is escaped alone as \x{..}, and the scan resumes at the
 * next byte, so no input byte is ever dropped.
 */
#include "error/quote.hpp"

#include <cstdint>

namespace varo {
namespace {

bool printable(std::uint32_t c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c < 0xa0) return false;                  // C1 controls
  if (c >= 0xd800 && c < 0xe000) return false;              // surrogates
  if (c == 0xad || (c >= 0x200b && c <= 0x200f)) return false;  // invisible format marks
  if (c == 0x2028 || c == 0x2029 || c == 0xfeff) return false;
  // Masking off bit 0 matches both U+xFFFE and U+xFFFF in every plane, for example 0x1fffe and
  // 0x10ffff.
  if ((c & 0xfffe) == 0xfffe) return false;                 // noncharacters
  return true;
}

// Writes prefix, then v in lowercase hex with no leading zeros, then a closing brace; eight slots
// hold any 32-bit value.
void append_hex(std::string& out, const char* prefix, std::uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  // The do-while emits a digit before testing v, so 0 becomes "0"; 0x1f600 fills buf with
  // 0,0,6,f,1, which the reverse loop writes as "1f600".
  do {
    buf[n++] = digits[v & 15];
    v >>= 4;
  } while (v);
  out += prefix;
  while (n) out += buf[--n];
  out += '}';
}

// Decodes one UTF-8 sequence at s[i]; surrogates are accepted so they can be escaped.
// Returns the sequence length, or 0 when the bytes are not UTF-8.
int decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xc2 && c < 0xe0) {
    len = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c < 0xf0) {
    len = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c < 0xf5) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text fails as a whole, so only its lead byte is escaped
  // and the scan moves on by one.
  if (i + len > s.size()) return 0;
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Rejects overlong three- and four-byte forms and values past U+10FFFF; E0 80 80 decodes to 0
  // and fails here.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  return len;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp;
    int len = decode(text, i, cp);
    if (len == 0) {
      // The cast keeps a byte such as 0xff from sign-extending, so it prints as "ff".
      append_hex(out, "\\x{", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (printable(cp))
          out.append(text.substr(i, len));
        else
          append_hex(out, "\\u{", cp);
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace varo
