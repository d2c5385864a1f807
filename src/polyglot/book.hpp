// Polyglot opening books: 16-byte big-endian entries sorted by position key, each proposing
// one move with a weight. A book is read in place, from a read-only memory map of its file
// or from bytes it owns, and never parsed as a whole: lookups binary-search the entries.
//
// Entry layout, every field unsigned and big-endian:
//   bytes 0-7 key (the Polyglot key of the position), 8-9 move bits, 10-11 weight,
//   12-15 learn (a program's own data, carried through unchanged).
// Move bits, bit 0 lowest: 0-2 destination file, 3-5 destination rank, 6-8 origin file,
//   9-11 origin rank, 12-14 promotion (0 none, 1 knight, 2 bishop, 3 rook, 4 queen; 5-7
//   name no move), 15 unused. Castling is the king moving onto its own rook (e1h1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"
#include "variant/rules.hpp"

namespace varo::polyglot {

constexpr std::size_t ENTRY_SIZE = 16;
constexpr std::uint16_t MAX_WEIGHT = 0xFFFF;

// The promotion code of move bits (0 to 7).
constexpr unsigned promotion_code(std::uint16_t bits) { return (bits >> 12) & 7; }

// Promotion codes 1 to 4 name knight, bishop, rook, queen; every other role has none.
constexpr unsigned promotion_code(std::optional<Role> role) {
  if (!role) return 0;
  switch (*role) {
    case Role::Knight: return 1;
    case Role::Bishop: return 2;
    case Role::Rook: return 3;
    case Role::Queen: return 4;
    default: return 0;
  }
}

// Whether a book can hold `m`: no promotion, or one to a knight, bishop, rook or queen.
constexpr bool encodable(const Move& m) { return !m.promotion() || promotion_code(m.promotion()) != 0; }

constexpr std::uint16_t move_bits(const Move& m) {
  return std::uint16_t(index(m.destination) | (index(m.origin) << 6) | (promotion_code(m.promotion()) << 12));
}

struct Entry;

// One entry as the file holds it.
struct Raw {
  std::uint64_t key = 0;
  std::uint16_t bits = 0;
  std::uint16_t weight = 0;
  std::uint32_t learn = 0;

  bool operator==(const Raw&) const = default;

  // Origin, destination and a promotion letter; none for promotion codes 5 to 7.
  std::optional<std::string> uci() const;
  // The first legal move of `legal` (in its order) with these squares and exactly this
  // promotion; none when there is no such move or the promotion code is above 4.
  std::optional<Entry> decode(const MoveList& legal) const;
  // The same against the legal moves of `pos` under `rules`.
  Expected<std::optional<Entry>, PositionError> decode(const Position& pos, const Variant& rules) const;
};

// One entry whose move has been read against a position.
struct Entry {
  std::uint64_t key = 0;
  Move mv;
  std::uint16_t weight = 0;
  std::uint32_t learn = 0;

  // Move equality ignores flags, like Move's own.
  bool operator==(const Entry& o) const {
    return key == o.key && mv == o.mv && weight == o.weight && learn == o.learn;
  }
  std::uint16_t bits() const { return move_bits(mv); }
  Raw raw() const { return {key, bits(), weight, learn}; }
};

// Why a book could not be made.
struct OpenError {
  int os_error = 0;  // errno; 0 for a length that is not a whole number of entries
};
inline constexpr std::string_view BAD_LENGTH_MESSAGE = "a book is a whole number of 16-byte entries";

class Book {
 public:
  // Maps the file read-only and closes it. An empty file is an empty book; a directory
  // fails with EISDIR and any other file that is not a regular one with ENODEV, at once
  // (a FIFO is opened without waiting for a writer).
  static Expected<Book, OpenError> open(const std::string& path);
  // Copies `bytes`.
  static Expected<Book, OpenError> from_bytes(std::string_view bytes);

  Book(Book&&) noexcept;
  Book& operator=(Book&&) noexcept;
  ~Book();

  std::size_t size() const { return count_; }
  // The entry at `i`; none at or past the end.
  std::optional<Raw> get(std::size_t i) const {
    if (i >= count_) return std::nullopt;
    return at(i);
  }
  // Precondition: i < size().
  Raw at(std::size_t i) const;
  std::uint64_t key_at(std::size_t i) const;

  // The index of the first entry whose key is not below `key` (size() when none).
  std::size_t lower_bound(std::uint64_t key) const;
  std::vector<Raw> raw_entries(std::uint64_t key) const;
  // The entries at the position's key that decode against its legal moves, in file order.
  Expected<std::vector<Entry>, PositionError> entries(const Position& pos, const Variant& rules) const;
  // The heaviest of entries(); ties go to the earliest.
  Expected<std::optional<Entry>, PositionError> best(const Position& pos, const Variant& rules) const;
  // The entry whose running total of weights first exceeds seed modulo the total; the first
  // entry when every weight is 0.
  Expected<std::optional<Entry>, PositionError> pick(const Position& pos, const Variant& rules,
                                                     std::uint64_t seed) const;

 private:
  Book() = default;
  void release();

  const unsigned char* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t mapped_ = 0;                   // bytes of the memory map; 0 when none
  std::unique_ptr<unsigned char[]> owned_;  // the bytes of a book made from bytes
};

// The choices over decoded entries, for callers that hold them already.
std::optional<Entry> best_of(const std::vector<Entry>& entries);
std::optional<Entry> pick_of(const std::vector<Entry>& entries, std::uint64_t seed);

}  // namespace varo::polyglot
