/*
 * Reads a catalogue type string into a FieldType tree and derives its storage layout from that
 * tree. parse removes all white space, then parse_text tries, in order, an exact scalar name, a
 * named-type name, one of four wrapper prefixes and the "[T; N]" array form, recursing on the
 * inner text with the depth bounded by MAX_DEPTH. Each wrapper or array node holds its item
 * through a shared pointer. text, dtype, shape, axes, encoding, packed_dtype, packed_shape and
 * option_fault all walk that chain from the outer node in. Named nodes store an index into
 * named_types(), so that list's order fixes the meaning of every parsed Named type.
 */
#include "facts/types.hpp"

#include <array>
#include <charconv>

#include "facts/white_space.hpp"

namespace varo::facts::types {
namespace {

// Nesting deeper than this is no type of the catalogue; refusing it keeps the recursion
// of the reader and of every operation on the tree shallow.
constexpr int MAX_DEPTH = 16;

// Longest array length the reader accepts; the layout admits far shorter ones.
constexpr int MAX_LENGTH = 1 << 16;

// One scalar keyword and the FieldType it reads as; bits stays 0 for bool and the sets, which
// carry no width.
struct Scalar {
  std::string_view name;
  Kind kind;
  bool is_signed;
  int bits;
};
constexpr Scalar SCALARS[] = {
    {"bool", Kind::Bool, false, 0}, {"u8", Kind::Int, false, 8},   {"u16", Kind::Int, false, 16},
    {"u32", Kind::Int, false, 32},  {"i8", Kind::Int, true, 8},    {"i16", Kind::Int, true, 16},
    {"i32", Kind::Int, true, 32},   {"f32", Kind::Float, false, 32}, {"SquareSet", Kind::SquareSet, false, 0},
    {"FileSet", Kind::FileSet, false, 0},
};

// ByColour and Option carry RunKind::Array, the FieldType default, since only Fixed nodes use
// `run`.
struct Wrapper {
  std::string_view open;  // up to and with the "<"
  Kind kind;
  RunKind run;
};
// PerFile and PerRank both become Fixed nodes of length 8 and differ only in `run`, which text()
// and axes use to spell them back.
constexpr Wrapper WRAPPERS[] = {
    {"ByColour<", Kind::ByColour, RunKind::Array},
    {"Option<", Kind::Optional, RunKind::Array},
    {"PerFile<", Kind::Fixed, RunKind::PerFile},
    {"PerRank<", Kind::Fixed, RunKind::PerRank},
};

using Parsed = Expected<FieldType, std::string>;

// The text is the whole string at the failing recursion level, so "Option<x8>" reports "no rule
// for the type x8": the outer call returns the inner error unchanged.
Unexpected<std::string> no_rule(std::string_view text) { return {"no rule for the type " + std::string(text)}; }

// The array length after the ";": decimal digits with an optional leading "+".
std::optional<int> array_length(std::string_view text) {
  // from_chars rejects a "+" but accepts a "-"; removing one "+" and then requiring a digit lets
  // "+5" through and refuses "-5", "++5" and an empty length.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The digits must reach the end of the text, so "3x" fails; an out-of-range result and anything
  // above MAX_LENGTH fail too, while 0 is accepted.
  if (error != std::errc() || end != text.data() + text.size() || n > MAX_LENGTH) return std::nullopt;
  return n;
}

// The top call runs at depth 0 and each wrapper or array adds one, so a leaf may sit inside at
// most 16 nesting levels; a 17th level returns no_rule.
Parsed parse_text(std::string_view text, int depth) {
  if (depth > MAX_DEPTH) return no_rule(text);
  // The comparison is against the whole text, so "u8" matches while "u8>" falls through to the
  // later forms.
  for (const Scalar& s : SCALARS)
    if (text == s.name) return FieldType{.kind = s.kind, .is_signed = s.is_signed, .bits = s.bits};
  const auto& named = named_types();
  for (std::size_t i = 0; i < named.size(); ++i)
    if (text == named[i].name) return FieldType{.kind = Kind::Named, .named = int(i)};

  for (const Wrapper& w : WRAPPERS) {
    if (!text.starts_with(w.open)) continue;
    // A text with a wrapper's prefix but no closing ">" fails here without trying the array form,
    // e.g. "Option<u8".
    if (!text.ends_with('>')) return no_rule(text);
    // The inner text lies between the prefix and the final ">": "ByColour<[Option<u8>;3]>" yields
    // "[Option<u8>;3]".
    Parsed item = parse_text(text.substr(w.open.size(), text.size() - w.open.size() - 1), depth + 1);
    if (!item) return item;
    return FieldType{.kind = w.kind,
                     .run = w.run,
                     .length = w.kind == Kind::Fixed ? 8 : 0,
                     .item = std::make_shared<const FieldType>(std::move(item).value())};
  }

  // The size check keeps the substr below from taking a negative length.
  if (text.starts_with('[') && text.size() >= 2 && text.ends_with(']')) {
    const std::string_view inside = text.substr(1, text.size() - 2);
    // Taking the last ";" splits nested arrays correctly: "[[u8;2];3]" gives the item "[u8;2]" and
    // the length 3.
    const std::size_t semicolon = inside.rfind(';');
    if (semicolon == std::string_view::npos) return Unexpected{"an array without a length: " + std::string(text)};
    const std::optional<int> length = array_length(inside.substr(semicolon + 1));
    if (!length) return Unexpected{"an array without a numeric length: " + std::string(text)};
    // The length is checked before the item is read, so a bad length is reported even when the
    // item is unreadable too.
    Parsed item = parse_text(inside.substr(0, semicolon), depth + 1);
    if (!item) return item;
    return FieldType{.kind = Kind::Fixed,
                     .run = RunKind::Array,
                     .length = *length,
                     .item = std::make_shared<const FieldType>(std::move(item).value())};
  }
  return no_rule(text);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Option adds no axis and keeps the number; sets add one final axis; scalars and named codes add
// none. ByColour<PerFile<u8>> from 1 gives "axis 1: white, black" and "axis 2: file a first,
// through file h".
void add_axes(const FieldType& t, int axis, std::vector<std::string>& out) {
  const auto note = [&](std::string_view what) { out.push_back("axis " + std::to_string(axis) + ": " + std::string(what)); };
  switch (t.kind) {
    case Kind::ByColour:
      note("white, black");
      return add_axes(*t.item, axis + 1, out);
    case Kind::Fixed:
      note(run_order(t.run));
      return add_axes(*t.item, axis + 1, out);
    case Kind::Optional:
      return add_axes(*t.item, axis, out);
    case Kind::SquareSet:
      return note("the 64 squares, a1 first, then b1 through h1, then a2");
    case Kind::FileSet:
      return note("the eight files, file a first");
    default:
      return;
  }
}

}  // namespace

std::string Dtype::name() const {
  switch (base) {
    case Bool:
      return "bool";
    case Unsigned:
      return "uint" + std::to_string(bits);
    case Signed:
      return "int" + std::to_string(bits);
    case Float:
      return "float" + std::to_string(bits);
  }
  return "";
}

// Built once on the first call. square_text is static, so the string_views in the Square codes
// stay valid for the rest of the run. A code's position in its list is its stored number.
const std::vector<NamedType>& named_types() {
  static const std::vector<NamedType> all = [] {
    // The 64 square names in square index order, two characters each.
    static const std::array<char, 128> square_text = [] {
      std::array<char, 128> text{};
      for (int s = 0; s < 64; ++s) {
        // Square index s is file s % 8 and rank s / 8, so 0 is "a1", 1 is "b1" and 8 is "a2".
        text[2 * s] = char('a' + s % 8);
        text[2 * s + 1] = char('1' + s / 8);
      }
      return text;
    }();
    std::vector<std::string_view> squares;
    for (int s = 0; s < 64; ++s) squares.emplace_back(square_text.data() + 2 * s, 2);
    return std::vector<NamedType>{
        {"Role", {"p", "n", "b", "r", "q", "k"}},
        {"File", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"Square", squares},
        {"CastledSide", {"short", "long"}},
        {"Opposition", {"direct", "distant"}},
        {"DrawishMaterial", {"two_knights", "wrong_bishop", "opposite_bishops"}},
    };
  }();
  return all;
}

std::string_view run_order(RunKind run) {
  switch (run) {
    case RunKind::PerFile:
      return "file a first, through file h";
    case RunKind::PerRank:
      return "rank 1 first, through rank 8";
    case RunKind::Array:
      return "the order the fact's meaning states";
  }
  return "";
}

// All white space goes before parsing, so "ByColour < u8 >" reads as "ByColour<u8>", and error
// messages show the text without it.
Expected<FieldType, std::string> parse(std::string_view text) {
  const std::string bare = without_white_space(text);
  return parse_text(trimmed(bare), 0);
}

// Arrays are written as "[T; N]" with a space, which parse reads back to the same tree because it
// drops white space.
std::string FieldType::text() const {
  switch (kind) {
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return (is_signed ? "i" : "u") + std::to_string(bits);
    case Kind::Float:
      return "f32";
    case Kind::Named:
      return std::string(named_types()[named].name);
    case Kind::SquareSet:
      return "SquareSet";
    case Kind::FileSet:
      return "FileSet";
    case Kind::Optional:
      return "Option<" + item->text() + ">";
    case Kind::ByColour:
      return "ByColour<" + item->text() + ">";
    case Kind::Fixed:
      if (run == RunKind::PerFile) return "PerFile<" + item->text() + ">";
      if (run == RunKind::PerRank) return "PerRank<" + item->text() + ">";
      return "[" + item->text() + "; " + std::to_string(length) + "]";
  }
  return "";
}

const FieldType& FieldType::innermost() const { return item ? item->innermost() : *this; }

// Option is always stored as int16 so that −1 can mark absence; named codes are uint8; booleans
// and set members are one bool byte each.
Dtype FieldType::dtype() const {
  switch (kind) {
    case Kind::Int:
      return {is_signed ? Dtype::Signed : Dtype::Unsigned, bits};
    case Kind::Float:
      return {Dtype::Float, 32};
    case Kind::Named:
      return {Dtype::Unsigned, 8};
    case Kind::Optional:
      return {Dtype::Signed, 16};
    case Kind::Fixed:
    case Kind::ByColour:
      return item->dtype();
    default:  // booleans and sets
      return {Dtype::Bool, 8};
  }
}

// ByColour<PerFile<SquareSet>> gives 2, then 8 from PerFile, then 64 from the set: [2, 8, 64].
std::vector<int> FieldType::shape() const {
  std::vector<int> dims;
  switch (kind) {
    case Kind::SquareSet:
      return {64};
    case Kind::FileSet:
      return {8};
    case Kind::Optional:
      return item->shape();
    case Kind::ByColour:
      dims.push_back(2);
      break;
    case Kind::Fixed:
      dims.push_back(length);
      break;
    default:
      return {};
  }
  const std::vector<int> inner = item->shape();
  dims.insert(dims.end(), inner.begin(), inner.end());
  return dims;
}

std::vector<std::string> FieldType::axes(int first) const {
  std::vector<std::string> notes;
  add_axes(*this, first, notes);
  return notes;
}

// Option<CastledSide> reads "−1 where the value is absent, otherwise CastledSide as its code: 0 =
// short, 1 = long".
std::optional<std::string> FieldType::encoding() const {
  switch (kind) {
    case Kind::Named: {
      const NamedType& n = named_types()[named];
      std::vector<std::string> items;
      for (std::size_t i = 0; i < n.codes.size(); ++i) items.push_back(std::to_string(i) + " = " + std::string(n.codes[i]));
      return std::string(n.name) + " as its code: " + joined(items, ", ");
    }
    case Kind::Optional: {
      // The text begins with the Unicode minus sign U+2212, followed by "1".
      std::string text = "\u2212" "1 where the value is absent";
      if (const auto inner = item->encoding()) text += ", otherwise " + *inner;
      return text;
    }
    case Kind::Fixed:
    case Kind::ByColour:
      return item->encoding();
    default:
      return std::nullopt;
  }
}

// Decided by the innermost kind, so ByColour<SquareSet> packs as uint64 words.
Dtype FieldType::packed_dtype() const {
  switch (innermost().kind) {
    case Kind::Bool:
    case Kind::FileSet:
      return {Dtype::Unsigned, 8};
    case Kind::SquareSet:
      return {Dtype::Unsigned, 64};
    default:
      return dtype();
  }
}

// A set's last axis collapses into its packed word or byte: ByColour<SquareSet> goes from [2, 64]
// to [2], and a lone FileSet from [8] to [].
std::optional<std::vector<int>> FieldType::packed_shape() const {
  std::vector<int> dims = shape();
  switch (innermost().kind) {
    case Kind::Bool:
      return std::nullopt;
    case Kind::SquareSet:
    case Kind::FileSet:
      dims.pop_back();
      return dims;
    default:
      return dims;
  }
}

// Non-option nodes pass the question to their item, so only the outermost Option is judged.
// Option<u8> fits, because 0..255 and −1 all lie in int16; Option<i8>, Option<u16> and
// Option<[Option<u8>; 3]> each return a reason. Named codes fall to the default and fit.
std::optional<std::pair<std::string, std::string>> FieldType::option_fault() const {
  if (!item) return std::nullopt;
  if (kind != Kind::Optional) return item->option_fault();
  const FieldType& leaf = innermost();
  const auto fault = [&](std::string reason) { return std::make_pair(text(), std::move(reason)); };
  for (const FieldType* t = item.get(); t; t = t->item.get())
    if (t->kind == Kind::Optional) return fault("\u2212" "1 already marks the absence of the inner option");
  switch (leaf.kind) {
    case Kind::Bool:
      return fault("a boolean packs into bits, which cannot hold \u2212" "1");
    case Kind::SquareSet:
    case Kind::FileSet:
      return fault("a set packs into bits, which cannot hold \u2212" "1");
    case Kind::Float:
      return fault("int16 cannot hold a float");
    case Kind::Int:
      if (leaf.is_signed) return fault("\u2212" "1 is already a value of " + leaf.text());
      if (leaf.bits > 8) return fault("int16 cannot hold every value of " + leaf.text());
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace varo::facts::types
