/*
 * Builds the tensor layout of the fact catalogue and writes it out as JSON. entry parses a field's
 * declared type, checks its shape and its option encoding, and fills an Entry. build runs entry
 * over every field of every group and stops at the first failure. layout and layout_json build
 * their results once, on first use, and keep them in function-local statics. SortedObject sorts
 * its keys before writing, so the JSON for each entry and each type tree comes out the same
 * whatever order the members were added in.
 */
#include "facts/layout.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "facts/white_space.hpp"

namespace varo::facts::tensors {
namespace {

// The shapes a consumer's arrays may take, batch axis left off.
const std::vector<std::vector<int>> ALLOWED_SHAPES = {
    {}, {2}, {3}, {8}, {64}, {2, 2}, {2, 3}, {2, 6}, {2, 8}, {2, 64},
};

// A JSON string literal: quotes, backslashes and control characters escaped, every other
// byte (UTF-8 included) as it is.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_ints(const std::vector<int>& values) {
  std::string out = "[";
  // Gives compact text with no spaces, for example [2,64]. An empty vector gives [].
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "]";
}

// A JSON object whose keys come out in sorted order (byte order of UTF-8 is code point
// order), whatever order they were added in.
class SortedObject {
 public:
  // json must already be encoded JSON. text, on the next line, encodes a plain string first.
  SortedObject& raw(std::string_view key, std::string json) {
    members_.emplace_back(std::string(key), std::move(json));
    return *this;
  }
  SortedObject& text(std::string_view key, std::string_view value) { return raw(key, json_string(value)); }
  std::string str() {
    // The pairs are sorted in place by key and then by their JSON, so a key added twice is written
    // twice, next to itself.
    std::sort(members_.begin(), members_.end());
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i)
      out += (i ? "," : "") + json_string(members_[i].first) + ":" + members_[i].second;
    return out + "}";
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

std::string kind_tree(const types::FieldType& t) {
  using types::Kind;
  SortedObject o;
  // Each case adds keys in any order, and str() sorts them. An Int of 8 unsigned bits gives
  // {"bits":8,"kind":"int","signed":false}.
  switch (t.kind) {
    case Kind::Bool:
      o.text("kind", "bool");
      break;
    case Kind::Int:
      o.text("kind", "int").raw("signed", t.is_signed ? "true" : "false").raw("bits", std::to_string(t.bits));
      break;
    case Kind::Float:
      o.text("kind", "float");
      break;
    case Kind::Named: {
      // t.named indexes the table returned by named_types().
      const types::NamedType& named = types::named_types()[t.named];
      std::string codes = "[";
      for (std::size_t i = 0; i < named.codes.size(); ++i) codes += (i ? "," : "") + json_string(named.codes[i]);
      o.text("kind", "named").text("type", named.name).raw("codes", codes + "]");
      break;
    }
    case Kind::SquareSet:
      o.text("kind", "square_set");
      break;
    case Kind::FileSet:
      o.text("kind", "file_set");
      break;
    case Kind::Optional:
      // Optional, Fixed and ByColour recurse into *t.item, which nests their item's tree under the
      // key "item".
      o.text("kind", "optional").raw("item", kind_tree(*t.item));
      break;
    case Kind::Fixed: {
      // This is indexed by int(t.run), so its order must follow the order of the run enumerators.
      constexpr std::string_view runs[] = {"per_file", "per_rank", "array"};
      o.text("kind", "fixed")
          .raw("len", std::to_string(t.length))
          .text("run", runs[int(t.run)])
          .text("order", types::run_order(t.run))
          .raw("item", kind_tree(*t.item));
      break;
    }
    case Kind::ByColour:
      o.text("kind", "by_colour").raw("item", kind_tree(*t.item));
      break;
  }
  return o.str();
}

// Separates items with ", " for the error messages of entry, unlike json_ints.
std::string shape_text(const std::vector<int>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

}  // namespace

std::string Entry::kind_json() const { return kind_tree(type); }

std::string Entry::to_json() const {
  SortedObject o;
  o.text("name", name)
      .text("group", group)
      .text("field", field)
      .text("declared", declared)
      .text("dtype", dtype.name())
      .raw("shape", json_ints(shape))
      .text("order", order)
      .raw("encoding", encoding ? json_string(*encoding) : "null")
      .text("packed_dtype", packed_dtype.name())
      .raw("packed_shape", packed_shape ? json_ints(*packed_shape) : "null")
      .text("meaning", meaning)
      .raw("kind", kind_json());
  return o.str();
}

bool allowed_shape(const std::vector<int>& shape) {
  // A linear search over the ten listed shapes, which compares whole vectors, so {2,3} and {3,2}
  // count as different shapes.
  return std::find(ALLOWED_SHAPES.begin(), ALLOWED_SHAPES.end(), shape) != ALLOWED_SHAPES.end();
}

Expected<Entry, std::string> entry(std::string_view group, const CatalogueField& field) {
  std::string name = std::string(group) + "." + std::string(field.name);
  auto type = types::parse(field.type);
  // The checks run in this order (parse, then shape, then option), and the first failure returns
  // its message after the "group.field" name.
  if (!type) return Unexpected{name + ": " + type.error()};
  const std::vector<int> shape = type->shape();
  if (!allowed_shape(shape)) return Unexpected{name + ": an unlisted shape " + shape_text(shape)};
  if (const auto fault = type->option_fault())
    return Unexpected{name + ": " + std::string(field.type) + " holds " + fault->first +
                      ", which cannot mark an absent value as \u2212" "1: " + fault->second};

  std::string order;
  // Notes "a" and "b" become "a; b". A type with no axis notes leaves order empty.
  for (const std::string& note : type->axes()) order += (order.empty() ? "" : "; ") + note;
  // Designated initialisers run in declaration order and type is declared last, so every type->
  // call above runs before type is moved from.
  return Entry{
      .name = std::move(name),
      .group = std::string(group),
      .field = std::string(field.name),
      .declared = std::string(field.type),
      .dtype = type->dtype(),
      .shape = shape,
      .order = std::move(order),
      .encoding = type->encoding(),
      .packed_dtype = type->packed_dtype(),
      .packed_shape = type->packed_shape(),
      .meaning = std::string(trimmed(field.meaning)),
      .type = std::move(type).value(),
  };
}

Expected<std::vector<Entry>, std::string> build(std::span<const CatalogueGroup> groups) {
  std::vector<Entry> entries;
  for (const CatalogueGroup& g : groups) {
    for (int i = 0; i < g.field_count; ++i) {
      auto e = entry(g.name, g.fields[i]);
      // The entries built so far are dropped, and only the failing field's message is returned.
      if (!e) return Unexpected{e.error()};
      entries.push_back(std::move(e).value());
    }
  }
  return entries;
}

const std::vector<Entry>& layout() {
  // A function-local static: the first caller builds it, concurrent callers wait.
  static const std::vector<Entry> entries = [] {
    auto built = build(facts_catalogue);
    // If this throws, the static is not marked as initialised, so the next call to layout builds
    // it again and throws again.
    if (!built) throw std::logic_error(built.error());
    return std::move(built).value();
  }();
  return entries;
}

const std::string& layout_json() {
  static const std::string text = [] {
    std::string out = "[";
    // out.size() > 1 is false only before the first entry, when out holds just "[". This calls
    // layout(), so it throws whenever layout does.
    for (const Entry& e : layout()) out += (out.size() > 1 ? "," : "") + e.to_json();
    return out + "]";
  }();
  return text;
}

}  // namespace varo::facts::tensors
