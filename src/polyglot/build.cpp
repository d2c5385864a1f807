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

constexpr std::size_t INITIAL_CAPACITY = 1024;

std::size_t slot_hash(std::uint64_t key, std::uint16_t bits) {
  // Keys are already uniform; the multiply spreads the bits of the move over the index.
  std::uint64_t h = (key ^ (std::uint64_t(bits) * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
  return std::size_t(h ^ (h >> 32));
}

bool by_key_weight_bits(const Raw& a, const Raw& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.weight != b.weight) return a.weight > b.weight;
  return a.bits < b.bits;
}

void store_be(unsigned char* p, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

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
  static std::atomic<unsigned> serial{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
         std::to_string(attempt);
}

}  // namespace

Builder::Builder(std::optional<std::uint32_t> max_ply, std::uint32_t min_count)
    : max_ply_(max_ply), min_count_(min_count) {}

void Builder::grow() {
  std::size_t capacity = slots_ ? (mask_ + 1) * 2 : INITIAL_CAPACITY;
  auto bigger = std::make_unique<Slot[]>(capacity);  // zeroed: every slot free
  std::size_t mask = capacity - 1;
  if (slots_) {
    for (std::size_t i = 0; i <= mask_; ++i) {
      const Slot& s = slots_[i];
      if (!s.count) continue;
      std::size_t j = slot_hash(s.key, s.bits) & mask;
      while (bigger[j].count) j = (j + 1) & mask;
      bigger[j] = s;
    }
  }
  slots_ = std::move(bigger);
  mask_ = mask;
}

void Builder::count(std::uint64_t key, std::uint16_t bits) {
  // At most 3/4 full, so probes stay short.
  if (!slots_ || (used_ + 1) * 4 > (mask_ + 1) * 3) grow();
  std::size_t j = slot_hash(key, bits) & mask_;
  for (;; j = (j + 1) & mask_) {
    Slot& s = slots_[j];
    if (!s.count) {
      s = Slot{key, bits, 0, 1};
      ++used_;
      return;
    }
    if (s.key == key && s.bits == bits) {
      if (s.count != UINT32_MAX) ++s.count;  // saturates instead of wrapping
      return;
    }
  }
}

void Builder::add_line(const Position& start, std::span<const Move> moves) {
  std::size_t n = moves.size();
  if (max_ply_ && *max_ply_ < n) n = *max_ply_;
  if (n == 0) return;
  Position pos = start;
  for (std::size_t i = 0; i < n; ++i) {
    const Move& m = moves[i];
    count(polyglot_key(pos), move_bits(m));
    if (i + 1 < n) pos = pos.after_unhashed(m.origin, m.destination, m.promotion());
  }
}

void Builder::add_game(const Game& game) {
  const auto& positions = game.positions();
  const auto& moves = game.moves();
  std::size_t n = moves.size();
  if (max_ply_ && *max_ply_ < n) n = *max_ply_;
  for (std::size_t i = 0; i < n; ++i) count(polyglot_key(positions[i]), move_bits(moves[i]));
}

pgn::read::Count Builder::add_pgn(pgn::Source source, pgn::ReadGate gate, void* gate_context) {
  using pgn::read::Status;
  pgn::read::MainlineReader reader(std::move(source), true);
  pgn::read::MainLine line;
  pgn::read::Count out;
  for (;;) {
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
    out.status = s;
    if (s == Status::Failed) out.error = reader.error();
    return out;
  }
}

std::vector<Raw> Builder::entries() const {
  // One 16-byte row per kept pair; the count rides in `learn` until the weights are made.
  std::vector<Raw> rows;
  rows.reserve(used_);
  for (std::size_t i = 0; slots_ && i <= mask_; ++i) {
    const Slot& s = slots_[i];
    if (s.count && s.count >= min_count_) rows.push_back({s.key, s.bits, 0, s.count});
  }
  std::sort(rows.begin(), rows.end(), [](const Raw& a, const Raw& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.learn > b.learn;
  });
  for (std::size_t begin = 0; begin < rows.size();) {
    std::uint64_t most = rows[begin].learn;  // the group's first is its largest
    std::size_t end = begin;
    for (; end < rows.size() && rows[end].key == rows[begin].key; ++end) {
      std::uint64_t weight = rows[end].learn;
      if (most > MAX_WEIGHT) weight = std::max<std::uint64_t>(1, weight * MAX_WEIGHT / most);
      rows[end].weight = std::uint16_t(weight);
      rows[end].learn = 0;
    }
    begin = end;
  }
  // Scaling can make unequal counts equal weights; bits then break the tie.
  std::sort(rows.begin(), rows.end(), by_key_weight_bits);
  return rows;
}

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
      std::uint32_t sum = std::uint32_t(merged.back().weight) + r.weight;
      merged.back().weight = std::uint16_t(std::min<std::uint32_t>(sum, MAX_WEIGHT));
    } else {
      merged.push_back(r);
    }
  }
  std::sort(merged.begin(), merged.end(), by_key_weight_bits);  // (key, bits) now unique
  return merged;
}

int write_raw(const std::string& path, std::vector<Raw> rows) { return write_sorted(path, sorted_merged(std::move(rows))); }

int write_sorted(const std::string& path, const std::vector<Raw>& rows) {

  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temp = temporary_name(path, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return errno;
  }
  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };

  // A book being replaced keeps its permissions.
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
    return fail(errno);

  unsigned char buffer[8192];
  std::size_t used = 0;
  for (const Raw& r : rows) {
    if (used == sizeof buffer) {
      if (!write_all(fd, buffer, used)) return fail(errno);
      used = 0;
    }
    unsigned char* p = buffer + used;
    store_be(p, r.key, 8);
    store_be(p + 8, r.bits, 2);
    store_be(p + 10, r.weight, 2);
    store_be(p + 12, r.learn, 4);
    used += ENTRY_SIZE;
  }
  if (used && !write_all(fd, buffer, used)) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return 0;
}

}  // namespace varo::polyglot::build
