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

// Counts by (key, move bits) in flat open-addressing tables of 16-byte slots, one shard
// per top byte of the key. Shards grow one at a time by half, so a build over millions of
// games needs 21 to 32 bytes per distinct (position, move) pair and never twice that while
// growing; and since the shards partition the keys in order, rows are made and written a
// shard at a time.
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
  // Writes entries() as a book at `path` (see write_raw), one shard's rows at a time.
  // Returns 0 or the errno of the failure.
  int write(const std::string& path) const;

 private:
  struct Slot {
    std::uint64_t key;
    std::uint16_t bits;
    std::uint16_t unused;
    std::uint32_t count;  // 0: the slot is free
  };
  static_assert(sizeof(Slot) == 16);

  struct Shard {
    std::unique_ptr<Slot[]> slots;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  static constexpr int SHARD_COUNT = 256;

  struct Pair {
    std::uint64_t key;
    std::uint16_t bits;
  };
  static constexpr std::size_t BATCH = 64;

  void count(std::uint64_t key, std::uint16_t bits);
  void count_all(const Pair* pairs, std::size_t n);
  static void grow(Shard& shard);
  // Appends the rows of one shard to `rows`, sorted.
  void shard_rows(const Shard& shard, std::vector<Raw>& rows) const;

  std::unique_ptr<Shard[]> shards_;
  std::size_t used_ = 0;
  std::optional<std::uint32_t> max_ply_;
  std::uint32_t min_count_;
};

// A book file being written: rows go to a new file in the same directory as `path`, which
// replaces `path` on commit(), so a book mapped from the old file keeps its bytes and a
// failed write leaves the old file whole. A new book gets mode 0666 less the umask; a
// replaced one keeps its mode. Each call returns 0 or an errno; the new file is removed
// unless committed.
class BookWriter {
 public:
  BookWriter() = default;
  BookWriter(const BookWriter&) = delete;
  BookWriter& operator=(const BookWriter&) = delete;
  ~BookWriter();

  int open(const std::string& path);
  // Rows in file order, as 16 big-endian bytes each.
  int append(std::span<const Raw> rows);
  int commit();

 private:
  int fail(int error);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::size_t used_ = 0;
  unsigned char buffer_[8192];
};

// Sorts by key, then weight (heaviest first), then bits, stably; merges rows with the same
// key and bits (weights added, saturating at 65535; the heaviest row's learn is kept), and
// sorts again.
std::vector<Raw> sorted_merged(std::vector<Raw> rows);

// Writes sorted_merged(rows) as a book at `path` through a BookWriter. Returns 0 or the
// errno of the failure.
int write_raw(const std::string& path, std::vector<Raw> rows);

}  // namespace varo::polyglot::build
