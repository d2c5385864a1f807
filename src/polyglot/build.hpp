// Building Polyglot books: a builder counts how often each move was played from each
// position, and a writer sorts, merges and writes rows as a book file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "pgn/read.hpp"
#include "pgn/source.hpp"
#include "polyglot/book.hpp"

namespace varo::polyglot::build {

// Counts by (key, move bits) in one flat open-addressing table of 16-byte slots, so a
// build over millions of games needs about 32 bytes per distinct (position, move) pair.
class Builder {
 public:
  explicit Builder(std::optional<std::uint32_t> max_ply = std::nullopt, std::uint32_t min_count = 1);

  std::optional<std::uint32_t> max_ply() const { return max_ply_; }
  std::uint32_t min_count() const { return min_count_; }
  // The number of distinct (position, move) pairs counted.
  std::size_t size() const { return used_; }

  void add_game(const Game& game);
  // Counts `moves`, each legal in turn, played from `start`.
  void add_line(const Position& start, std::span<const Move> moves);
  // Counts the main line of every game of `source` that reads without error (malformed
  // games are skipped). `gate` is asked between games; false stops with Interrupted. The
  // count stops early on anything but the end of the input, and says why.
  pgn::read::Count add_pgn(pgn::Source source, pgn::ReadGate gate = nullptr, void* gate_context = nullptr);

  // One row per counted pair whose count reaches min_count, sorted by key, then weight
  // (heaviest first), then bits. Within a key whose largest count is above 65535 the
  // weights are scaled so that the largest is 65535 and none falls below 1.
  std::vector<Raw> entries() const;

 private:
  struct Slot {
    std::uint64_t key;
    std::uint16_t bits;
    std::uint16_t unused;
    std::uint32_t count;  // 0: the slot is free
  };
  static_assert(sizeof(Slot) == 16);

  void count(std::uint64_t key, std::uint16_t bits);
  void grow();

  std::unique_ptr<Slot[]> slots_;
  std::size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
  std::size_t used_ = 0;
  std::optional<std::uint32_t> max_ply_;
  std::uint32_t min_count_;
};

// Sorts by key, then weight (heaviest first), then bits, stably; merges rows with the same
// key and bits (weights added, saturating at 65535; the heaviest row's learn is kept), and
// sorts again.
std::vector<Raw> sorted_merged(std::vector<Raw> rows);

// Writes sorted_merged(rows) as a book at `path`: into a new file in the same directory,
// which then replaces `path`, so a book mapped from the old file keeps its bytes and a
// failed write leaves the old file whole. A new book gets mode 0666 less the umask; a
// replaced one keeps its mode. Returns 0 or the errno of the failure.
int write_raw(const std::string& path, std::vector<Raw> rows);
// The same for rows already sorted and merged, such as a builder's entries().
int write_sorted(const std::string& path, const std::vector<Raw>& rows);

}  // namespace varo::polyglot::build
