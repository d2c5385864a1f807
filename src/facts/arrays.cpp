/*
 * Writes facts records as fixed-width rows of typed arrays. plan matches the requested field names
 * against layout() and turns each selected entry into a column with a dtype, a shape and a byte
 * count per row. write_row then walks every field of a Facts through for_each_group and
 * for_each_field and sends each selected value through the emit overloads and a RowWriter into the
 * given row of its column's array. column_of is indexed by the running field count, so the walk
 * order has to match the order of layout().
 */
#include "facts/arrays.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace varo::facts::tensors {
namespace {

std::size_t elements(const std::vector<int>& shape) {
  std::size_t n = 1;
  // An empty shape gives 1, a scalar.
  for (int d : shape) n *= std::size_t(d);
  return n;
}

// Writes the elements of one field's row in order, each in the column's dtype.
class RowWriter {
 public:
  RowWriter(std::byte* out, types::Dtype dtype, bool packed, bool bits)
      : out_(out), dtype_(dtype), packed_(packed), bits_(bits) {}

  bool packed() const { return packed_; }

  // The width comes from the dtype, and anything other than 8, 16 or 32 bits is written as 64.
  // Values are truncated to that width, so -1 in 8 bits becomes 0xff.
  void integer(std::int64_t v) {
    switch (dtype_.bits) {
      case 8:
        put(std::uint8_t(v));
        break;
      case 16:
        put(std::uint16_t(v));
        break;
      case 32:
        put(std::uint32_t(v));
        break;
      default:
        put(std::uint64_t(v));
        break;
    }
  }
  void real(float v) { put(v); }
  void flag(bool v) {
    if (!bits_) {
      put(std::uint8_t(v));
      return;
    }
    // In bit mode, flag i sets bit i%8 of byte i/8 of the row and only ORs it in, so the row must
    // already be zero.
    if (v) out_[bit_ / 8] |= std::byte(1u << (bit_ % 8));
    ++bit_;
  }

 private:
  template <class T>
  void put(T v) {
    // memcpy accepts unaligned offsets and stores the value in native byte order.
    std::memcpy(out_ + at_, &v, sizeof v);
    at_ += sizeof v;
  }

  std::byte* out_;
  types::Dtype dtype_;
  bool packed_;
  bool bits_;  // booleans as bits across the row
  std::size_t at_ = 0;
  std::size_t bit_ = 0;
};

void emit(RowWriter& w, bool v) { w.flag(v); }

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void emit(RowWriter& w, I v) {
  w.integer(std::int64_t(v));
}

void emit(RowWriter& w, f32 v) { w.real(v); }

template <class E>
  requires std::is_enum_v<E>
void emit(RowWriter& w, E v) {
  w.integer(std::int64_t(v));
}

void emit(RowWriter& w, SquareSet s) {
  // In packed mode the whole set is one integer; otherwise it is 64 flags, bit 0 first.
  if (w.packed()) return w.integer(std::int64_t(s.bits));
  for (int i = 0; i < 64; ++i) w.flag((s.bits >> i) & 1);
}

void emit(RowWriter& w, FileSet s) {
  if (w.packed()) return w.integer(s.bits);
  for (int i = 0; i < 8; ++i) w.flag((s.bits >> i) & 1);
}

template <class T>
void emit(RowWriter& w, const Option<T>& v) {
  // An absent value is written as the integer -1.
  if (v)
    emit(w, *v);
  else
    w.integer(-1);
}

template <class T, int N, int Tag>
void emit(RowWriter& w, const Run<T, N, Tag>& run) {
  for (const T& item : run) emit(w, item);
}

template <class T>
void emit(RowWriter& w, const ByColour<T>& pair) {
  emit(w, pair.white);
  emit(w, pair.black);
}

}  // namespace

Expected<Plan, std::string> plan(const std::vector<std::string>& names, bool packed) {
  const std::vector<Entry>& entries = layout();
  Plan out;
  out.packed = packed;
  out.column_of.assign(entries.size(), -1);
  // An empty name list selects every entry.
  std::vector<bool> wanted(entries.size(), names.empty());
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < entries.size() && entries[i].name != name) ++i;
    // Unknown names and repeated names are errors. Columns still follow layout order, not the
    // order of the request.
    if (i == entries.size()) return Unexpected{"unknown facts field: " + name};
    if (wanted[i]) return Unexpected{"facts field named twice: " + name};
    wanted[i] = true;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!wanted[i]) continue;
    const Entry& e = entries[i];
    Column c;
    c.index = int(i);
    c.entry = &e;
    if (!packed) {
      c.dtype = e.dtype;
      c.shape = e.shape;
      c.row_bytes = elements(e.shape) * std::size_t(e.dtype.bits / 8);
    } else if (!e.packed_shape) {
      c.dtype = e.packed_dtype;
      // Bit mode rounds up to whole bytes: 64 flags take 8 bytes, and 9 flags take 2.
      c.shape = {int((elements(e.shape) + 7) / 8)};
      c.row_bytes = std::size_t(c.shape[0]);
    } else {
      c.dtype = e.packed_dtype;
      c.shape = *e.packed_shape;
      c.row_bytes = elements(c.shape) * std::size_t(c.dtype.bits / 8);
    }
    out.column_of[i] = int(out.columns.size());
    out.columns.push_back(std::move(c));
  }
  return out;
}

void write_row(const Plan& plan, const Facts& facts, std::span<std::byte* const> arrays, std::size_t row) {
  int index = 0;
  for_each_group(facts, [&](std::string_view, const auto& group) {
    for_each_field(group, [&](std::string_view, const auto& value) {
      // index counts every field, selected or not, and -1 marks one that is skipped.
      const int k = plan.column_of[std::size_t(index++)];
      if (k < 0) return;
      const Column& c = plan.columns[std::size_t(k)];
      std::byte* out = arrays[std::size_t(k)] + row * c.row_bytes;
      // Matches the middle branch of plan: bits are used only for packed columns with no
      // packed_shape.
      const bool bits = plan.packed && !c.entry->packed_shape;
      if (bits) std::memset(out, 0, c.row_bytes);
      RowWriter w(out, c.dtype, plan.packed, bits);
      emit(w, value);
    });
  });
}

}  // namespace varo::facts::tensors
