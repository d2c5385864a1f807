// The facts as arrays: every field of real positions, read back from its array by the
// layout's own type tree, gives the record's JSON text; the packed form holds the same
// values as the plain one; field choices and their refusals.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "facts/arrays.hpp"
#include "facts/json.hpp"
#include "facts/types.hpp"
#include "support.hpp"

using namespace varo;
using namespace varo::facts;
using namespace facts_check;

namespace {

// Builds the test facts from each "chess;" line of the perft data: the position itself and every
// position one legal move later, all computed with one reused MoveScratch.
std::vector<Facts> corpus() {
  std::vector<Facts> out;
  std::ifstream in(VARO_SOURCE_DIR "/tests/data/perft.txt");
  for (std::string line; std::getline(in, line);) {
    // Skips blank lines, comments and other variants; rfind with position 0 is a prefix test.
    if (line.empty() || line[0] == '#' || line.rfind("chess;", 0) != 0) continue;
    // The FEN lies between the first two semicolons: in "chess;FEN;…" a is 5, and the substring
    // starts at 6 with length b - 6.
    const std::size_t a = line.find(';'), b = line.find(';', a + 1);
    // Each position and every position one legal move away from it.
    const Position pos = position(line.substr(a + 1, b - a - 1));
    MoveScratch scratch;
    out.push_back(compute(pos, classic(), scratch));
    MoveList moves;
    classic().legal_moves(pos, moves);
    // The moves come from legal_moves, so play gets the legal moves it requires.
    for (const Move& m : moves) out.push_back(compute(classic().play(pos, m), classic(), scratch));
  }
  return out;
}

// Reads the elements of one plain row in the order the type tree lays them out.
struct Reader {
  // A cursor that each read advances by its size, so the test can compare where it stopped with
  // the row's end.
  const std::byte* at;
  types::Dtype dtype;

  // Reads one integer of the column's width: 8 and 16 bits explicitly, any other width as 32,
  // signed or unsigned by dtype.base, widened to int64 so that an absent optional's -1 survives.
  std::int64_t number() {
    std::int64_t v = 0;
    switch (dtype.bits) {
      case 8: v = dtype.base == types::Dtype::Signed ? std::int64_t(take<std::int8_t>()) : take<std::uint8_t>(); break;
      case 16: v = dtype.base == types::Dtype::Signed ? std::int64_t(take<std::int16_t>()) : take<std::uint16_t>(); break;
      default: v = dtype.base == types::Dtype::Signed ? std::int64_t(take<std::int32_t>()) : take<std::uint32_t>(); break;
    }
    return v;
  }
  template <class T>
  T take() {
    T v;
    // memcpy places no alignment demand on `at`, which may point at any byte of a row.
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
  }
};

// A Named value prints as the quoted code at index v of its type's code table; every other kind
// prints as a decimal number.
std::string code_json(const types::FieldType& t, std::int64_t v) {
  if (t.kind == types::Kind::Named) return "\"" + std::string(types::named_types()[std::size_t(t.named)].codes[std::size_t(v)]) + "\"";
  return std::to_string(v);
}

// Rebuilds one field's JSON by walking its type tree and taking row bytes in the same order; Fixed
// and ByColour recurse into their item, so nested types are read depth first.
std::string read_json(const types::FieldType& t, Reader& r) {
  std::string out;
  switch (t.kind) {
    case types::Kind::Bool:
      // One byte per boolean; any non-zero byte is true.
      return r.take<std::uint8_t>() ? "true" : "false";
    case types::Kind::Int:
    case types::Kind::Named:
      return code_json(t, r.number());
    case types::Kind::Float:
      append_json_float(out, r.take<float>());
      return out;
    case types::Kind::SquareSet:
    case types::Kind::FileSet: {
      // A set is stored as one byte per member, 64 for squares and 8 for files; only non-zero
      // bytes are listed, e.g. file-set bytes 0 and 2 give ["a","c"].
      const int n = t.kind == types::Kind::SquareSet ? 64 : 8;
      out = "[";
      for (int i = 0; i < n; ++i) {
        if (!r.take<std::uint8_t>()) continue;
        // More than the opening bracket means an earlier member, so a comma is needed.
        if (out.size() > 1) out += ',';
        out += '"';
        out += n == 64 ? square_name(Square(i)) : std::string(1, char('a' + i));
        out += '"';
      }
      return out + "]";
    }
    case types::Kind::Optional: {
      // An optional is stored as its item's number, with -1 for absent.
      const std::int64_t v = r.number();
      return v == -1 ? "null" : code_json(*t.item, v);
    }
    case types::Kind::Fixed:
      out = "[";
      for (int i = 0; i < t.length; ++i) out += (i ? "," : "") + read_json(*t.item, r);
      return out + "]";
    case types::Kind::ByColour:
      // White is read before black, as the row holds them.
      out = "{\"white\":" + read_json(*t.item, r);
      return out + ",\"black\":" + read_json(*t.item, r) + "}";
  }
  return out;
}

// Fills each column with 0xAA rather than zero, so a byte write_row fails to write cannot pass as
// a zero value.
struct Arrays {
  tensors::Plan plan;
  std::vector<std::vector<std::byte>> data;
  std::vector<std::byte*> pointers;

  Arrays(tensors::Plan p, std::size_t rows) : plan(std::move(p)) {
    for (const auto& c : plan.columns) data.emplace_back(c.row_bytes * rows, std::byte{0xAA});
    // The pointers are taken after every buffer exists, one per column, in the form write_row
    // takes.
    for (auto& d : data) pointers.push_back(d.data());
  }
  // Row r of a column begins r * row_bytes into its buffer.
  const std::byte* row(std::size_t column, std::size_t r) const { return data[column].data() + r * plan.columns[column].row_bytes; }
};

// The plain row of a packed one, by the layout's description of the packed form.
std::vector<std::byte> unpack(const tensors::Column& c, const std::byte* packed) {
  const tensors::Entry& e = *c.entry;
  std::vector<std::byte> out;
  // Bit i is bit i % 8 of byte i / 8, least significant first, widened to a 0 or 1 byte as in the
  // plain form.
  const auto bit = [&](std::size_t i) { return std::byte((std::to_integer<unsigned>(packed[i / 8]) >> (i % 8)) & 1); };
  // Without a packed shape, the whole entry, the product of its shape, is one bit per boolean.
  if (!e.packed_shape) {
    std::size_t n = 1;
    for (int d : e.shape) n *= std::size_t(d);
    for (std::size_t i = 0; i < n; ++i) out.push_back(bit(i));
  } else if (e.type.innermost().kind == types::Kind::SquareSet || e.type.innermost().kind == types::Kind::FileSet) {
    const std::size_t width = e.type.innermost().kind == types::Kind::SquareSet ? 64 : 8;
    for (std::size_t w = 0; w < c.row_bytes * 8 / width; ++w)
      for (std::size_t i = 0; i < width; ++i) out.push_back(bit(w * width + i));
  } else {
    // Other packed entries keep the plain bytes unchanged.
    out.assign(packed, packed + c.row_bytes);
  }
  return out;
}

}  // namespace

// Writes every corpus fact into plain arrays, then rebuilds each group's JSON field by field from
// the columns and compares it with to_json. The running column counter only works if the plan
// lists columns in the order for_each_group and for_each_field visit them.
TEST(arrays_read_back_by_the_layout_give_every_group_json) {
  const std::vector<Facts> all = corpus();
  // Fails loudly if the data file is missing or unread, which would otherwise leave the loops
  // empty.
  CHECK(all.size() > 300);
  // An empty field list is taken as the whole layout, as the column count check confirms.
  Arrays arrays(*tensors::plan({}, false), all.size());
  CHECK_EQ(arrays.plan.columns.size(), tensors::layout().size());
  for (std::size_t r = 0; r < all.size(); ++r) tensors::write_row(arrays.plan, all[r], arrays.pointers, r);
  for (std::size_t r = 0; r < all.size(); ++r) {
    std::size_t column = 0;
    for_each_group(all[r], [&](std::string_view key, const auto& group) {
      std::string text = "{";
      for_each_field(group, [&](std::string_view name, const auto&) {
        const tensors::Column& c = arrays.plan.columns[column];
        CHECK_EQ(c.entry->name, std::string(key) + "." + std::string(name));
        Reader reader{arrays.row(column, r), c.dtype};
        if (text.size() > 1) text += ',';
        text += "\"" + std::string(name) + "\":" + read_json(c.entry->type, reader);
        // The row is used exactly: nothing read beyond it, nothing left over.
        CHECK_EQ(std::size_t(reader.at - arrays.row(column, r)), c.row_bytes);
        ++column;
      });
      CHECK_EQ(text + "}", to_json(group));
    });
  }
}

// Every packed row, unpacked, must equal the plain row byte for byte, and each packed column must
// carry its entry's packed dtype and shape.
TEST(packed_arrays_hold_the_plain_values_in_the_packed_shapes) {
  const std::vector<Facts> all = corpus();
  Arrays plain(*tensors::plan({}, false), all.size());
  Arrays packed(*tensors::plan({}, true), all.size());
  for (std::size_t r = 0; r < all.size(); ++r) {
    tensors::write_row(plain.plan, all[r], plain.pointers, r);
    tensors::write_row(packed.plan, all[r], packed.pointers, r);
  }
  // Column k names the same entry in both plans, because both cover the whole layout.
  for (std::size_t k = 0; k < packed.plan.columns.size(); ++k) {
    const tensors::Column& c = packed.plan.columns[k];
    CHECK_EQ(c.dtype.name(), c.entry->packed_dtype.name());
    if (c.entry->packed_shape) CHECK(c.shape == *c.entry->packed_shape);
    for (std::size_t r = 0; r < all.size(); ++r) {
      const std::vector<std::byte> back = unpack(c, packed.row(k, r));
      const std::byte* want = plain.row(k, r);
      CHECK_EQ(back.size(), plain.plan.columns[k].row_bytes);
      // memcmp runs only when the sizes agree, so a size mismatch is reported once and no buffer
      // is read past its end.
      if (back.size() == plain.plan.columns[k].row_bytes && std::memcmp(back.data(), want, back.size()) != 0)
        check::fail(__FILE__, __LINE__, "packed row differs: " + c.entry->name);
    }
  }
}

// Asks for four fields out of layout order, then checks the plan's order and row sizes, and what a
// packed write stores for the start position.
TEST(packed_shapes_of_square_sets_file_sets_and_booleans) {
  const auto p = tensors::plan({"placement.units", "pawns.open_files", "state.can_castle_short", "state.in_check"}, true);
  CHECK(p.has_value());
  CHECK_EQ(p->columns.size(), std::size_t(4));
  // Layout order, whatever order the names came in.
  CHECK_EQ(p->columns[0].entry->name, std::string("placement.units"));
  CHECK_EQ(p->columns[0].row_bytes, std::size_t(16));  // two uint64 words
  CHECK_EQ(p->columns[1].entry->name, std::string("state.in_check"));
  CHECK_EQ(p->columns[1].row_bytes, std::size_t(1));
  CHECK_EQ(p->columns[2].row_bytes, std::size_t(1));  // two booleans in one byte
  CHECK_EQ(p->columns[3].entry->name, std::string("pawns.open_files"));
  CHECK_EQ(p->columns[3].row_bytes, std::size_t(1));

  const Facts start = facts_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // b and c start at 0xFF, so the zeros below show that write_row clears unused bits instead of
  // only setting bits.
  std::vector<std::byte> a(16), b(1, std::byte{0xFF}), c(1, std::byte{0xFF}), d(1);
  std::byte* arrays[] = {a.data(), b.data(), c.data(), d.data()};
  tensors::write_row(*p, start, arrays, 0);
  std::uint64_t white;
  std::memcpy(&white, a.data(), 8);
  // The first word is White's set, and its sixteen start units give exactly the low sixteen bits.
  CHECK_EQ(white, std::uint64_t(0xFFFF));
  CHECK_EQ(std::to_integer<int>(b[0]), 0);     // not in check; the stale bits are cleared
  CHECK_EQ(std::to_integer<int>(c[0]), 0b11);  // both sides may castle short
  CHECK_EQ(std::to_integer<int>(d[0]), 0);     // no open file
}

// Field names are checked against the layout: an unknown name or a name given twice makes plan
// fail with the message shown.
TEST(plans_refuse_unknown_and_repeated_fields) {
  const auto unknown = tensors::plan({"pawns.passers"}, false);
  CHECK(!unknown.has_value());
  if (!unknown) CHECK_EQ(unknown.error(), std::string("unknown facts field: pawns.passers"));
  const auto twice = tensors::plan({"pawns.passed", "pawns.passed"}, false);
  CHECK(!twice.has_value());
  if (!twice) CHECK_EQ(twice.error(), std::string("facts field named twice: pawns.passed"));
}
