/*
 * Reads Polyglot books in place and turns their entries into moves. A `Book` holds either a
 * read-only memory map (mapped_ nonzero, released with munmap) or an owned copy of bytes. Either
 * way, data_ points at the first of count_ entries of ENTRY_SIZE bytes each. Lookups binary-search
 * the sorted keys with `lower_bound`, then scan forward over equal keys. `entries` decodes each
 * match against the position's legal moves, and `best_of` and `pick_of` choose among the results.
 */
#include "polyglot/book.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "moves/uci.hpp"
#include "zobrist/polyglot.hpp"

namespace varo::polyglot {

namespace {

// Reads n bytes as one big-endian number: bytes 01 02 give 0x0102, which is 258.
std::uint64_t load_be(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Indexed by promotion code. Entry 0 is never used for a letter, because `uci` appends one only
// for codes 1 to 4.
constexpr Role PROMOTION_ROLES[5] = {Role::Pawn, Role::Knight, Role::Bishop, Role::Rook, Role::Queen};

// Six bits per square index: the origin in bits 6-11, the destination in bits 0-5. Bits 0x031C
// give origin 12 and destination 28.
Square origin_of(std::uint16_t bits) { return Square((bits >> 6) & 63); }
Square destination_of(std::uint16_t bits) { return Square(bits & 63); }

// Closes the descriptor when it goes out of scope, so every early return in `Book::open` closes
// it. A memory map stays valid after its descriptor is closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// ---- Raw ----

std::optional<std::string> Raw::uci() const {
  unsigned promo = promotion_code(bits);
  // Codes 5 to 7 name no move.
  if (promo > 4) return std::nullopt;
  std::string text = square_name(origin_of(bits)) + square_name(destination_of(bits));
  if (promo) text += role_char(PROMOTION_ROLES[promo]);
  return text;
}

std::optional<Entry> Raw::decode(const MoveList& legal) const {
  unsigned promo = promotion_code(bits);
  if (promo > 4) return std::nullopt;
  Square from = origin_of(bits), to = destination_of(bits);
  for (const Move& m : legal) {
    if (m.origin != from || m.destination != to || promotion_code(m.promotion()) != promo) continue;
    // A promotion to a king or pawn (which no legal list holds) would read as code 0.
    if (promo == 0 && m.promotion()) continue;
    return Entry{key, m, weight, learn};
  }
  return std::nullopt;
}

Expected<std::optional<Entry>, PositionError> Raw::decode(const Position& pos, const Variant& rules) const {
  MoveList legal;
  // A position the variant rejects comes back as an error, not as "no entry".
  if (auto e = rules.legal_moves(pos, legal)) return Unexpected{*e};
  return decode(legal);
}

// ---- Book ----

Expected<Book, OpenError> Book::open(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the flag has no
  // effect on a regular file, which is all that is read here.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Unexpected{OpenError{errno}};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Unexpected{OpenError{errno}};
  if (S_ISDIR(st.st_mode)) return Unexpected{OpenError{EISDIR}};
  if (!S_ISREG(st.st_mode)) return Unexpected{OpenError{ENODEV}};
  std::size_t size = std::size_t(st.st_size);
  // Checked before mapping, so a truncated book fails outright instead of ending in a partial
  // entry.
  if (size % ENTRY_SIZE != 0) return Unexpected{OpenError{0}};
  Book book;
  // mmap rejects a length of zero, so an empty book keeps data_ null and count_ 0.
  if (size == 0) return book;  // nothing to map
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return Unexpected{OpenError{errno}};
  book.data_ = static_cast<const unsigned char*>(p);
  book.mapped_ = size;
  book.count_ = size / ENTRY_SIZE;
  return book;
}

Expected<Book, OpenError> Book::from_bytes(std::string_view bytes) {
  if (bytes.size() % ENTRY_SIZE != 0) return Unexpected{OpenError{0}};
  Book book;
  if (!bytes.empty()) {
    // Zero-filling is skipped because memcpy overwrites every byte.
    book.owned_ = std::make_unique_for_overwrite<unsigned char[]>(bytes.size());
    std::memcpy(book.owned_.get(), bytes.data(), bytes.size());
    book.data_ = book.owned_.get();
  }
  book.count_ = bytes.size() / ENTRY_SIZE;
  return book;
}

Book::Book(Book&& o) noexcept
    : data_(o.data_), count_(o.count_), mapped_(o.mapped_), owned_(std::move(o.owned_)) {
  // The source is emptied so its destructor neither unmaps the map nor frees the bytes that now
  // belong to this book.
  o.data_ = nullptr;
  o.count_ = o.mapped_ = 0;
}

Book& Book::operator=(Book&& o) noexcept {
  if (this != &o) {
    // This book's own map or copy is dropped before it takes over the other's.
    release();
    data_ = o.data_;
    count_ = o.count_;
    mapped_ = o.mapped_;
    owned_ = std::move(o.owned_);
    o.data_ = nullptr;
    o.count_ = o.mapped_ = 0;
  }
  return *this;
}

Book::~Book() { release(); }

void Book::release() {
  // Only a map is unmapped; an owned copy is freed by the reset below.
  if (mapped_) ::munmap(const_cast<unsigned char*>(data_), mapped_);
  mapped_ = 0;
  data_ = nullptr;
  count_ = 0;
  owned_.reset();
}

Raw Book::at(std::size_t i) const {
  // No bounds check: callers must keep i below count_, as `get` does.
  const unsigned char* p = data_ + i * ENTRY_SIZE;
  return {load_be(p, 8), std::uint16_t(load_be(p + 8, 2)), std::uint16_t(load_be(p + 10, 2)),
          std::uint32_t(load_be(p + 12, 4))};
}

std::uint64_t Book::key_at(std::size_t i) const { return load_be(data_ + i * ENTRY_SIZE, 8); }

std::size_t Book::lower_bound(std::uint64_t key) const {
  std::size_t low = 0, high = count_;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    // With keys 5, 7, 7, 9, key 7 gives 1 and key 10 gives 4 (count_).
    if (key_at(mid) < key)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

std::vector<Raw> Book::raw_entries(std::uint64_t key) const {
  std::vector<Raw> out;
  for (std::size_t i = lower_bound(key); i < count_ && key_at(i) == key; ++i) out.push_back(at(i));
  return out;
}

Expected<std::vector<Entry>, PositionError> Book::entries(const Position& pos, const Variant& rules) const {
  std::vector<Entry> out;
  std::uint64_t key = polyglot_key(pos);
  std::size_t i = lower_bound(key);
  // No entry has this key, so the legal moves are not generated.
  if (i == count_ || key_at(i) != key) {
    // Nothing to decode; the variant still has its say on the position.
    if (auto e = rules.validate(pos)) return Unexpected{*e};
    return out;
  }
  MoveList legal;
  if (auto e = rules.legal_moves(pos, legal)) return Unexpected{*e};
  // Entries that do not decode, such as promotion codes 5 to 7 or a move not legal here, are
  // dropped.
  for (; i < count_ && key_at(i) == key; ++i)
    if (auto entry = at(i).decode(legal)) out.push_back(*entry);
  return out;
}

std::optional<Entry> best_of(const std::vector<Entry>& entries) {
  const Entry* best = nullptr;
  for (const Entry& e : entries)
    if (!best || e.weight > best->weight) best = &e;
  if (!best) return std::nullopt;
  return *best;
}

std::optional<Entry> pick_of(const std::vector<Entry>& entries, std::uint64_t seed) {
  if (entries.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const Entry& e : entries) total += e.weight;
  if (total == 0) return entries.front();
  // With weights 3, 0, 5 the total is 8. Seed 10 gives r 2, below 3, so the first entry is chosen.
  // Seed 14 gives r 6, which passes the first two entries and lands on the third. An entry of
  // weight 0 is never chosen while the total is above 0.
  std::uint64_t r = seed % total;
  for (const Entry& e : entries) {
    if (r < e.weight) return e;
    r -= e.weight;
  }
  return entries.back();  // not reached: r < total
}

Expected<std::optional<Entry>, PositionError> Book::best(const Position& pos, const Variant& rules) const {
  auto all = entries(pos, rules);
  if (!all) return Unexpected{all.error()};
  return best_of(*all);
}

Expected<std::optional<Entry>, PositionError> Book::pick(const Position& pos, const Variant& rules,
                                                         std::uint64_t seed) const {
  auto all = entries(pos, rules);
  if (!all) return Unexpected{all.error()};
  return pick_of(*all, seed);
}

}  // namespace varo::polyglot
