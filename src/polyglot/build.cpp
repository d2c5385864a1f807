/*
 * Counts how often each move is played from each Polyglot position key, and writes the counts as a
 * book file. add_line, add_game and add_pgn gather (key, move bits) pairs in batches of BATCH;
 * count_all prefetches each pair's slot and then counts it into one of 256 open-addressing shards,
 * chosen by the key's top byte. shard_rows turns one shard into weighted, sorted rows. Shards hold
 * ascending key ranges, so entries() and write() can emit them one after another and stay in key
 * order. BookWriter needs open, then any number of append calls, then commit; any failure, or
 * destruction before commit, removes the temporary file.
 */
#include "polyglot/build.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zobrist/polyglot.hpp"

namespace varo::polyglot::build {

namespace {

constexpr std::size_t INITIAL_SHARD_CAPACITY = 16;

// Keys are already uniform; the multiply spreads the bits of the move over the whole word.
std::uint64_t slot_hash(std::uint64_t key, std::uint16_t bits) {
  std::uint64_t h = (key ^ (std::uint64_t(bits) * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 29);
}

// A slot index below `capacity` from a hash, for any capacity.
std::size_t scale(std::uint64_t h, std::size_t capacity) {
  // The 128-bit product keeps the high 64 bits of h times capacity, which lies in [0, capacity)
  // without a division: h = 2^63 with capacity 24 gives 12.
  return std::size_t((static_cast<unsigned __int128>(h) * capacity) >> 64);
}

// Every key in shard i is below every key in shard i + 1, so rows emitted shard by shard are in
// key order.
int shard_of(std::uint64_t key) { return int(key >> 56); }

// Book order: key ascending, then weight descending, then bits ascending.
bool by_key_weight_bits(const Raw& a, const Raw& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.weight != b.weight) return a.weight > b.weight;
  return a.bits < b.bits;
}

void store_be(unsigned char* p, std::uint64_t v, int n) {
  // Stores the low n bytes of v, most significant first: v = 0x0102 with n = 2 gives p[0] = 1 and
  // p[1] = 2.
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// Resumes after partial writes and after EINTR. Any other error returns false with errno left set
// for the caller.
bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// A name for the new file beside `path`, not yet taken; opened with O_EXCL by the caller.
std::string temporary_name(const std::string& path, unsigned attempt) {
  // The pid keeps names from different processes apart, the serial keeps writers in one process
  // apart, and attempt changes the name on each retry after a collision.
  static std::atomic<unsigned> serial{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
         std::to_string(attempt);
}

}  // namespace

// ---- Builder ----

Builder::Builder(std::optional<std::uint32_t> max_ply, std::uint32_t min_count)
    : shards_(std::make_unique<Shard[]>(SHARD_COUNT)), max_ply_(max_ply), min_count_(min_count) {}

void Builder::grow(Shard& shard) {
  // The first grow allocates 16 slots, and each later one adds half: 16, 24, 36.
  std::size_t capacity = shard.capacity ? shard.capacity + shard.capacity / 2 : INITIAL_SHARD_CAPACITY;
  auto bigger = std::make_unique<Slot[]>(capacity);  // zeroed: every slot free
  for (std::size_t i = 0; i < shard.capacity; ++i) {
    const Slot& s = shard.slots[i];
    if (!s.count) continue;
    // The home slot depends on capacity, so every entry is rehashed and linearly probed again,
    // wrapping at the end.
    std::size_t j = scale(slot_hash(s.key, s.bits), capacity);
    while (bigger[j].count) j = j + 1 == capacity ? 0 : j + 1;
    bigger[j] = s;
  }
  shard.slots = std::move(bigger);
  shard.capacity = capacity;
}

void Builder::count(std::uint64_t key, std::uint16_t bits) {
  Shard& shard = shards_[shard_of(key)];
  // At most 3/4 full, so probes stay short.
  if ((shard.used + 1) * 4 > shard.capacity * 3) grow(shard);
  std::size_t j = scale(slot_hash(key, bits), shard.capacity);
  for (;;) {
    Slot& s = shard.slots[j];
    if (!s.count) {
      // A new pair starts with a count of 1, and its unused field is zero.
      s = Slot{key, bits, 0, 1};
      ++shard.used;
      ++used_;
      return;
    }
    if (s.key == key && s.bits == bits) {
      if (s.count != UINT32_MAX) ++s.count;  // saturates instead of wrapping
      return;
    }
    j = j + 1 == shard.capacity ? 0 : j + 1;
  }
}

void Builder::count_all(const Pair* pairs, std::size_t n) {
  // Every pair's slot is asked for before any is touched, so that the cache misses of a
  // game's moves overlap instead of following one another.
  for (std::size_t i = 0; i < n; ++i) {
    const Shard& shard = shards_[shard_of(pairs[i].key)];
    // A shard that has never grown has no slots to prefetch. The prefetch is only a hint: if a
    // later count grows the shard, the prefetched slot is simply wasted.
    if (shard.capacity)
      __builtin_prefetch(&shard.slots[scale(slot_hash(pairs[i].key, pairs[i].bits), shard.capacity)], 1);
  }
  for (std::size_t i = 0; i < n; ++i) count(pairs[i].key, pairs[i].bits);
}

void Builder::add_line(const Position& start, std::span<const Move> moves) {
  std::size_t n = moves.size();
  if (max_ply_ && *max_ply_ < n) n = *max_ply_;
  Pair pairs[BATCH];
  std::size_t batched = 0;
  Position pos = start;
  for (std::size_t i = 0; i < n; ++i) {
    const Move& m = moves[i];
    // Each move is paired with the key of the position it is played from.
    pairs[batched++] = {polyglot_key(pos), move_bits(m)};
    if (batched == BATCH) {
      count_all(pairs, batched);
      batched = 0;
    }
    // The position after the last counted move is never needed, so that move is not applied.
    if (i + 1 < n) pos = pos.after_unhashed(m.origin, m.destination, m.promotion());
  }
  // Flushes the partial batch; when there are no moves, this counts nothing.
  count_all(pairs, batched);
}

void Builder::add_game(const Game& game) {
  const auto& positions = game.positions();
  const auto& moves = game.moves();
  std::size_t n = moves.size();
  if (max_ply_ && *max_ply_ < n) n = *max_ply_;
  Pair pairs[BATCH];
  // positions[i] is paired with moves[i], in batches of at most BATCH.
  for (std::size_t done = 0; done < n;) {
    std::size_t batched = 0;
    for (; batched < BATCH && done < n; ++batched, ++done)
      pairs[batched] = {polyglot_key(positions[done]), move_bits(moves[done])};
    count_all(pairs, batched);
  }
}

pgn::read::Count Builder::add_pgn(pgn::Source source, pgn::ReadGate gate, void* gate_context) {
  using pgn::read::Status;
  pgn::read::MainlineReader reader(std::move(source), true);
  pgn::read::MainLine line;
  pgn::read::Count out;
  for (;;) {
    // The gate is asked before every read, the first included.
    if (gate && !gate(gate_context)) {
      out.status = Status::Interrupted;
      return out;
    }
    Status s = reader.next(line);
    if (s == Status::Game) {
      add_line(line.start, line.moves);
      ++out.games;
      continue;
    }
    // Any status other than Game ends the read. An error is copied only for Failed.
    out.status = s;
    if (s == Status::Failed) out.error = reader.error();
    return out;
  }
}

void Builder::shard_rows(const Shard& shard, std::vector<Raw>& rows) const {
  // The count rides in `learn` until the weights are made.
  std::size_t first = rows.size();
  for (std::size_t i = 0; i < shard.capacity; ++i) {
    const Slot& s = shard.slots[i];
    if (s.count && s.count >= min_count_) rows.push_back({s.key, s.bits, 0, s.count});
  }
  auto begin = rows.begin() + std::ptrdiff_t(first);
  // Within each key, rows are ordered by count descending, so the first row of a group holds its
  // largest count.
  std::sort(begin, rows.end(), [](const Raw& a, const Raw& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.learn > b.learn;
  });
  for (std::size_t g = first; g < rows.size();) {
    std::uint64_t most = rows[g].learn;  // the group's first is its largest
    std::size_t end = g;
    for (; end < rows.size() && rows[end].key == rows[g].key; ++end) {
      std::uint64_t weight = rows[end].learn;
      // Counts are scaled only when the largest is above MAX_WEIGHT. With a largest count of
      // 100000, it becomes 65535, and a count of 1 would become 0, so it is raised to 1. The
      // product fits in 64 bits because the count is 32-bit.
      if (most > MAX_WEIGHT) weight = std::max<std::uint64_t>(1, weight * MAX_WEIGHT / most);
      rows[end].weight = std::uint16_t(weight);
      rows[end].learn = 0;
    }
    g = end;
  }
  // Scaling can make unequal counts equal weights; bits then break the tie.
  std::sort(begin, rows.end(), by_key_weight_bits);
}

std::vector<Raw> Builder::entries() const {
  std::vector<Raw> rows;
  // used_ is an upper bound, because rows below min_count are dropped.
  rows.reserve(used_);
  for (int i = 0; i < SHARD_COUNT; ++i) shard_rows(shards_[i], rows);
  return rows;
}

int Builder::write(const std::string& path) const {
  BookWriter out;
  if (int e = out.open(path)) return e;
  std::vector<Raw> rows;
  // Only one shard's rows are held at a time. On an early return, the writer's destructor removes
  // the temporary file.
  for (int i = 0; i < SHARD_COUNT; ++i) {
    rows.clear();
    shard_rows(shards_[i], rows);
    if (int e = out.append(rows)) return e;
  }
  return out.commit();
}

// ---- Writing ----

std::vector<Raw> sorted_merged(std::vector<Raw> rows) {
  // Rows of one (key, bits) pair made adjacent, the one that would be output first leading.
  std::stable_sort(rows.begin(), rows.end(), [](const Raw& a, const Raw& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.bits != b.bits) return a.bits < b.bits;
    return a.weight > b.weight;
  });
  std::vector<Raw> merged;
  merged.reserve(rows.size());
  for (const Raw& r : rows) {
    if (!merged.empty() && merged.back().key == r.key && merged.back().bits == r.bits) {
      // Two 16-bit weights cannot overflow 32 bits; the sum is then capped at MAX_WEIGHT.
      std::uint32_t sum = std::uint32_t(merged.back().weight) + r.weight;
      merged.back().weight = std::uint16_t(std::min<std::uint32_t>(sum, MAX_WEIGHT));
    } else {
      merged.push_back(r);
    }
  }
  std::sort(merged.begin(), merged.end(), by_key_weight_bits);  // (key, bits) now unique
  return merged;
}

int write_raw(const std::string& path, std::vector<Raw> rows) {
  rows = sorted_merged(std::move(rows));
  BookWriter out;
  if (int e = out.open(path)) return e;
  if (int e = out.append(rows)) return e;
  return out.commit();
}

BookWriter::~BookWriter() {
  // An uncommitted writer still holds its descriptor here, so its temporary file is closed and
  // unlinked.
  if (fd_ >= 0) fail(0);
}

int BookWriter::fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  return error;
}

int BookWriter::open(const std::string& path) {
  path_ = path;
  // O_EXCL makes a name already taken fail with EEXIST, which retries with a new name for up to
  // 100 attempts. Any other error returns at once with no file created.
  for (unsigned attempt = 0; fd_ < 0; ++attempt) {
    temp_ = temporary_name(path, attempt);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) return errno;
  }
  // A book being replaced keeps its permissions.
  struct stat old;
  // When path is missing or not a regular file, the new file keeps its creation mode.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0)
    return fail(errno);
  return 0;
}

int BookWriter::append(std::span<const Raw> rows) {
  for (const Raw& r : rows) {
    // The buffer is flushed only when it is full, before the next row is encoded. 8192 bytes hold
    // exactly 512 rows of 16 bytes, so the equality test suffices.
    if (used_ == sizeof buffer_) {
      if (!write_all(fd_, buffer_, used_)) return fail(errno);
      used_ = 0;
    }
    unsigned char* p = buffer_ + used_;
    store_be(p, r.key, 8);
    store_be(p + 8, r.bits, 2);
    store_be(p + 10, r.weight, 2);
    store_be(p + 12, r.learn, 4);
    used_ += ENTRY_SIZE;
  }
  return 0;
}

int BookWriter::commit() {
  // Closing before the rename means a failed close, such as a lost write, leaves the old book in
  // place.
  if (used_ && !write_all(fd_, buffer_, used_)) return fail(errno);
  used_ = 0;
  int closed = ::close(fd_);
  fd_ = -1;
  // fd_ is already -1, so fail only unlinks the temporary file.
  if (closed != 0) return fail(errno);
  // rename replaces path in one step, so readers see either the old book or the new one.
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errno);
  return 0;
}

}  // namespace varo::polyglot::build
