/*
 * Turns the fact records into compact JSON text through a family of overloaded put functions, one
 * for each value type. Containers such as Option, Run and ByColour hand each item back to put, so
 * nested types are written by recursion. put_record walks a record's fields with for_each_field.
 * append_json walks the groups of a Facts with for_each_group and writes each one through
 * put_record. to_json and the per-group functions are thin wrappers that start from an empty
 * string.
 */
#include "facts/json.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace varo::facts {
namespace {

void put(std::string& out, bool v) { out += v ? "true" : "false"; }

// bool is kept out of this template so that flags go to the overload above and come out as true or
// false rather than 1 or 0.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void put(std::string& out, I v) {
  // 24 bytes holds any 64-bit integer in decimal: at most 20 characters, counting a minus sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void put(std::string& out, f32 v) { append_json_float(out, v); }

void put(std::string& out, Square s) {
  out += '"';
  out += square_name(s);
  out += '"';
}

void put_letter(std::string& out, char c) {
  out += '"';
  out += c;
  out += '"';
}
void put(std::string& out, File f) { put_letter(out, file_char(f)); }
void put(std::string& out, Role r) { put_letter(out, role_char(r)); }

void put_name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += '"';
}
void put(std::string& out, CastledSide v) { put_name(out, v == CastledSide::Short ? "short" : "long"); }
void put(std::string& out, Opposition v) { put_name(out, v == Opposition::Direct ? "direct" : "distant"); }
void put(std::string& out, DrawishMaterial v) {
  constexpr std::string_view names[] = {"two_knights", "wrong_bishop", "opposite_bishops"};
  // The array is indexed by the enumerator's value, so its order must follow the order of
  // DrawishMaterial.
  put_name(out, names[int(v)]);
}

void put(std::string& out, SquareSet s) {
  out += '[';
  bool first = true;
  for (Square sq : s) {
    if (!first) out += ',';
    first = false;
    put(out, sq);
  }
  out += ']';
}

void put(std::string& out, FileSet s) {
  out += '[';
  bool first = true;
  for (File f : s) {
    if (!first) out += ',';
    first = false;
    put(out, f);
  }
  out += ']';
}

template <class T>
void put(std::string& out, const Option<T>& v) {
  // An empty option writes null and a present one goes to its own overload, so an empty Option<u8>
  // inside a Run comes out as null in that slot.
  if (v)
    put(out, *v);
  else
    out += "null";
}

template <class T, int N, int Tag>
void put(std::string& out, const Run<T, N, Tag>& run) {
  out += '[';
  // Every one of the N slots is written, so the array's length is fixed by the type and not by the
  // contents.
  for (int i = 0; i < N; ++i) {
    if (i) out += ',';
    put(out, run[i]);
  }
  out += ']';
}

template <class T>
void put(std::string& out, const ByColour<T>& pair) {
  // The key white is always written before black.
  out += "{\"white\":";
  put(out, pair.white);
  out += ",\"black\":";
  put(out, pair.black);
  out += '}';
}

template <class Record>
void put_record(std::string& out, const Record& record) {
  out += '{';
  bool first = true;
  // Keys follow the order in which for_each_field visits the fields, with one comma before every
  // entry but the first.
  for_each_field(record, [&](std::string_view name, const auto& value) {
    if (!first) out += ',';
    first = false;
    put_name(out, name);
    out += ':';
    put(out, value);
  });
  out += '}';
}

}  // namespace

void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, std::size_t(end - buf));
  out += text;
  // Shortest to_chars gives "2" for 2.0f, which becomes "2.0". For 1e20f it gives "1e+20", which
  // already holds an exponent and is left as it is.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_json(std::string& out, const Facts& facts) {
  out += '{';
  bool first = true;
  for_each_group(facts, [&](std::string_view key, const auto& group) {
    if (!first) out += ',';
    first = false;
    put_name(out, key);
    out += ':';
    put_record(out, group);
  });
  out += '}';
}

std::string to_json(const Facts& facts) {
  std::string out;
  // Reserving only sets the capacity ahead of time, so a typical record can be appended without
  // the buffer growing again and again. The returned string is no longer than its text.
  out.reserve(16384);
  append_json(out, facts);
  return out;
}

// VARO_FACT_GROUPS expands this once for each group, and the line after it adds MoveFacts. These
// to_json functions reserve nothing in advance.
#define VARO_DEFINE_GROUP_JSON(record, key, fields, meaning) \
  void append_json(std::string& out, const record& group) { put_record(out, group); } \
  std::string to_json(const record& group) {                \
    std::string out;                                        \
    put_record(out, group);                                 \
    return out;                                             \
  }
VARO_FACT_GROUPS(VARO_DEFINE_GROUP_JSON)
VARO_DEFINE_GROUP_JSON(MoveFacts, move, , )
#undef VARO_DEFINE_GROUP_JSON

}  // namespace varo::facts
