#include "pgn/ranges.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pgn/scanner.hpp"

namespace varo::pgn::read {

// ---- The input ----

RangeInput RangeInput::file(std::string path, std::uint64_t start) {
  RangeInput in;
  in.path_ = std::move(path);
  in.start_ = start;
  return in;
}

RangeInput RangeInput::memory(std::string_view bytes) {
  RangeInput in;
  in.bytes_ = bytes;
  in.in_memory_ = true;
  return in;
}

Expected<Source, int> RangeInput::open_at(std::uint64_t offset) const {
  if (in_memory_) {
    Source s = Source::borrowed(bytes_.substr(std::min<std::uint64_t>(offset, bytes_.size())));
    s.seek(offset);
    return s;
  }
  auto source = Source::open(path_);
  if (!source) return Unexpected{source.error()};
  if (int e = source->seek(offset, start_)) return Unexpected{e};
  return source;
}

Expected<std::uint64_t, int> RangeInput::size() const {
  if (in_memory_) return std::uint64_t(bytes_.size());
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return Unexpected{errno};
  return S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > start_ ? std::uint64_t(st.st_size) - start_ : 0;
}

Expected<std::uint64_t, int> RangeInput::newlines(std::uint64_t begin, std::uint64_t end) const {
  if (in_memory_) {
    const std::string_view part = bytes_.substr(std::min<std::uint64_t>(begin, bytes_.size()));
    const std::size_t n = std::size_t(std::min<std::uint64_t>(part.size(), end - begin));
    return std::uint64_t(std::count(part.data(), part.data() + n, '\n'));
  }
  int fd;
  do fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected{errno};
  constexpr std::size_t CHUNK = std::size_t(1) << 20;
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  std::uint64_t count = 0;
  for (std::uint64_t at = begin; at < end;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(CHUNK, end - at));
    const ssize_t n = ::pread(fd, buffer.get(), want, off_t(start_ + at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return Unexpected{e};
    }
    if (n == 0) break;
    count += std::uint64_t(std::count(buffer.get(), buffer.get() + n, '\n'));
    at += std::uint64_t(n);
  }
  ::close(fd);
  return count;
}

namespace {

// ---- Finding the cuts ----

bool blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; });
}

// Likely game starts (a line opening with "[" right after a blank line) from byte `from` on,
// in order. The line before a start counts as blank when it is seen whole within the few
// bytes read before `from`.
class Candidates {
 public:
  static Expected<Candidates, int> at(const RangeInput& input, std::uint64_t from) {
    constexpr std::uint64_t LOOK_BACK = 256;
    const std::uint64_t back = from > LOOK_BACK ? from - LOOK_BACK : 0;
    auto source = input.open_at(back);
    if (!source) return Unexpected{source.error()};
    return Candidates(std::move(*source), from, back == 0);
  }

  // The next one, or NO_END at the end of the input.
  Expected<std::uint64_t, int> next() {
    std::string_view line;
    while (source_.next(line)) {
      const std::uint64_t at = source_.offset_of(line.data());
      const bool start = at >= from_ && previous_blank_ && !line.empty() && line.front() == '[';
      previous_blank_ = whole_ && blank_line(line);
      whole_ = true;
      if (start) return at;
    }
    if (source_.stop() == Source::Stop::ReadFailed) return Unexpected{source_.os_error()};
    return NO_END;
  }

 private:
  Candidates(Source s, std::uint64_t from, bool whole) : source_(std::move(s)), from_(from), whole_(whole) {}
  Source source_;
  std::uint64_t from_;
  bool previous_blank_ = false;
  bool whole_;  // the line at hand is seen from its first byte
};

// One step of a checking reader that keeps failed games: Game or Failed (a malformed game),
// both with the game's start; anything else ends the reading.
struct Step {
  Status status;
  bool game;  // a game or a malformed one, which starts at `start`
  std::uint64_t start;
};
template <class Output>
Step step(BasicReader<Output>& reader, Output& out) {
  const Status s = reader.next(out);
  if (s == Status::Game || (s == Status::Failed && reader.error().os_error == 0)) return {s, true, reader.game_start()};
  return {s, false, 0};
}
bool game_or_malformed(const Step& s) { return s.game; }

// Whether a fresh reader at `from` begins a game (or a malformed one) at `target`.
Expected<bool, int> begins_at(const RangeInput& input, std::uint64_t from, std::uint64_t target) {
  auto source = input.open_at(from);
  if (!source) return Unexpected{source.error()};
  Checker reader(std::move(*source), false);
  Checked nothing;
  for (;;) {
    const Step s = step(reader, nothing);
    if (s.status == Status::Failed && reader.error().os_error) return Unexpected{reader.error().os_error};
    if (!game_or_malformed(s) || s.start > target) return false;
    if (s.start == target) return true;
  }
}

// Where a reader recovering from a failed game on the line at `from` begins again: the
// next line opening with "[" right after a blank one, or NO_END.
Expected<std::uint64_t, int> recovery_after(const RangeInput& input, std::uint64_t from) {
  auto source = input.open_at(from);
  if (!source) return Unexpected{source.error()};
  Scanner scanner(std::move(*source));
  if (scanner.next_line()) scanner.skip_to_next_game();
  if (scanner.stopped()) {
    if (scanner.source().stop() == Source::Stop::ReadFailed) return Unexpected{scanner.source().os_error()};
    return NO_END;
  }
  if (scanner.ended) return NO_END;
  return scanner.source().offset_of(scanner.line.data());
}

// Whether every reader from the start of the input begins a game at `b`, given `c` < b where
// it arrives either about to begin a game, or, unless `c` is a sure start, recovering.
Expected<bool, int> sure_start(const RangeInput& input, std::uint64_t b, std::uint64_t c, bool c_sure) {
  auto begun = begins_at(input, c, b);
  if (!begun || !*begun || c_sure) return begun;
  auto again = recovery_after(input, c);
  if (!again) return Unexpected{again.error()};
  if (*again == b) return true;
  if (*again > b) return false;
  return begins_at(input, *again, b);
}

constexpr std::uint64_t LEAD = 16384;  // how far before its mark a cut looks for a `c`

// The first sure start at or after `mark`, past `last` (a sure start itself), trying a few
// likely starts; NO_END when none of them is sure.
Expected<std::uint64_t, int> cut_near(const RangeInput& input, std::uint64_t last, std::uint64_t mark) {
  constexpr int TRIES = 16;
  const bool from_last = mark <= last + LEAD;
  auto candidates = Candidates::at(input, from_last ? last + 1 : mark - LEAD);
  if (!candidates) return Unexpected{candidates.error()};
  std::optional<std::uint64_t> c;
  bool c_sure = from_last;
  if (from_last) c = last;
  for (int tries = 0;;) {
    auto x = candidates->next();
    if (!x) return x;
    if (*x == NO_END) return NO_END;
    if (*x >= mark && c) {
      auto sure = sure_start(input, *x, *c, c_sure);
      if (!sure) return Unexpected{sure.error()};
      if (*sure) return *x;
      if (++tries == TRIES) return NO_END;
    }
    c = *x;
    c_sure = false;
  }
}

Count failed_open(int error) {
  Count out;
  out.status = Status::Failed;
  out.error = PgnError{ErrorKind::UnreadableInput, 0, 0, std::strerror(error), error};
  return out;
}

}  // namespace

Expected<std::vector<std::uint64_t>, int> split_points(const RangeInput& input, std::size_t pieces) {
  auto size = input.size();
  if (!size) return Unexpected{size.error()};
  std::vector<std::uint64_t> points{0};
  const std::uint64_t n = *size;
  if (pieces < 2 || n == 0) return points;
  // The mark of piece k is k / pieces of the way in (in 128 bits: the product may not fit in
  // 64). Marks at or before `floor` are passed over without a look: those before the last
  // cut, and those close after a mark near which no cut was found, whose candidates that
  // look has just tried. So the marks looked at are no more than the cuts and one for each
  // LEAD bytes, however many pieces are asked for.
  using Wide = unsigned __int128;
  const auto mark_of = [&](std::uint64_t k) { return std::max<std::uint64_t>(std::uint64_t(Wide(n) * k / pieces), 1); };
  const auto first_after = [&](std::uint64_t floor) {  // the first k whose mark is past `floor`
    return std::uint64_t((Wide(floor) * pieces + pieces + n - 1) / n);
  };
  for (std::uint64_t k = first_after(0); k < pieces;) {
    const std::uint64_t mark = mark_of(k);
    auto at = cut_near(input, points.back(), mark);
    if (!at) return Unexpected{at.error()};
    if (*at == NO_END) {
      k = std::max(k + 1, first_after(mark + LEAD));
      continue;
    }
    points.push_back(*at);
    k = std::max(k + 1, first_after(*at));
  }
  return points;
}

Count count_range(const RangeInput& input, std::uint64_t begin, std::uint64_t end, ReadGate gate, void* context) {
  auto source = input.open_at(begin);
  if (!source) return failed_open(source.error());
  source->set_gate(gate, context);
  Checker reader(std::move(*source), false);
  Checked nothing;
  Count out;
  for (;;) {
    const Step s = step(reader, nothing);
    if (!game_or_malformed(s)) {
      out.status = s.status;
      if (s.status == Status::Failed) out.error = reader.error();
      return out;
    }
    if (s.start >= end) return out;
    out.games += s.status == Status::Game;
  }
}

Count count_games_parallel(const RangeInput& input, unsigned threads, std::size_t pieces, WaitPoll wait,
                           void* context) {
  auto points = split_points(input, pieces);
  if (!points) return failed_open(points.error());
  const std::size_t n = points->size();
  std::vector<Count> counts(n);
  std::atomic<std::size_t> next_piece{0};
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable done;
  std::size_t running = std::min<std::size_t>(std::max(threads, 1u), n);
  auto gate = [](void* c) { return !static_cast<std::atomic<bool>*>(c)->load(std::memory_order_relaxed); };
  auto work = [&] {
    for (;;) {
      const std::size_t i = next_piece.fetch_add(1);
      if (i >= n || cancel.load()) break;
      const std::uint64_t end = i + 1 < n ? (*points)[i + 1] : NO_END;
      counts[i] = count_range(input, (*points)[i], end, gate, &cancel);
    }
    std::lock_guard lock(mutex);
    if (--running == 0) done.notify_all();
  };
  std::vector<std::thread> workers;
  const std::size_t started = running;
  try {
    for (std::size_t t = 0; t < started; ++t) workers.emplace_back(work);
  } catch (...) {
    cancel.store(true);
    {
      std::lock_guard lock(mutex);
      running -= started - workers.size();
    }
    for (auto& w : workers) w.join();
    throw;
  }
  bool interrupted = false;
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      if (done.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) break;
      lock.unlock();
      if (!interrupted && wait && !wait(context)) {
        interrupted = true;
        cancel.store(true);
      }
      lock.lock();
    }
  }
  for (auto& w : workers) w.join();
  Count out;
  if (interrupted) {
    out.status = Status::Interrupted;
    return out;
  }
  // The first range in input order that stopped decides, as the reader from the start would.
  for (const Count& c : counts) {
    if (c.status != Status::End) return c;
    out.games += c.games;
  }
  return out;
}

// ---- Reading games over ranges ----

struct RangeReader::Shared {
  struct Range {
    std::uint64_t begin = 0, end = NO_END;
    std::deque<RangeItem> items;
    std::uint64_t newlines = 0;  // in [begin, end), set before `done`
    bool done = false;
    bool out_of_memory = false;
  };

  RangeInput input;
  bool skip_errors = false;
  std::vector<Range> ranges;
  std::size_t window = 2;  // ranges begun at most this far ahead of the caller's

  std::mutex mutex;
  std::condition_variable to_caller, to_workers;
  std::size_t next_range = 0;       // the next range a worker takes
  std::size_t current = 0;          // the range the caller reads
  std::uint64_t lines_before = 0;   // line feeds before the current range
  std::atomic<bool> cancel{false};

  static bool go_on(void* context) { return !static_cast<std::atomic<bool>*>(context)->load(std::memory_order_relaxed); }

  // The games a worker handed out, oldest first: once no one else holds one, the worker
  // reads its next game into it, into memory that is already there, instead of copying the
  // game into new memory that the caller's thread would free.
  class Recycler {
   public:
    static constexpr std::size_t KEEP = 4096;

    // A game handed out before that no one holds any more, or null. The oldest two are
    // looked at; one still held (queued for the caller, or kept by its owner) goes to the
    // back, to be looked at again later.
    std::shared_ptr<Game> reusable() {
      for (int tries = 0; tries < 2 && !kept_.empty(); ++tries) {
        std::shared_ptr<Game> g = std::move(kept_.front());
        kept_.pop_front();
        if (g.use_count() == 1) {
          // Its last owner let go on another thread: what it did to the game is seen here.
          std::atomic_thread_fence(std::memory_order_acquire);
          return g;
        }
        kept_.push_back(std::move(g));
      }
      return nullptr;
    }
    // Keeps `g`, handed out now.
    void keep(const std::shared_ptr<Game>& g) {
      if (kept_.size() == KEEP) kept_.pop_front();
      kept_.push_back(g);
    }

   private:
    std::deque<std::shared_ptr<Game>> kept_;
  };

  void work() {
    Recycler games;
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex);
        to_workers.wait(lock, [&] { return cancel.load() || next_range >= ranges.size() || next_range < current + window; });
        if (cancel.load() || next_range >= ranges.size()) return;
        i = next_range++;
      }
      try {
        read_range(ranges[i], games);
      } catch (...) {  // memory ran out copying a game
        std::lock_guard lock(mutex);
        ranges[i].out_of_memory = true;
        ranges[i].done = true;
        to_caller.notify_all();
      }
    }
  }

  // Hands `batch` to the caller, waiting while the items queued for it span QUEUE_BYTES of
  // input or more.
  void deliver(Range& r, std::vector<RangeItem>& batch, bool last) {
    std::unique_lock lock(mutex);
    to_workers.wait(lock, [&] {
      if (cancel.load() || r.items.empty() || batch.empty()) return true;
      const std::uint64_t from = r.items.front().consumed, to = batch.back().consumed;
      return to < from || to - from < QUEUE_BYTES;
    });
    for (auto& item : batch) r.items.push_back(std::move(item));
    batch.clear();
    if (last) r.done = true;
    to_caller.notify_all();
  }

  void read_range(Range& r, Recycler& games) {
    constexpr std::size_t BATCH = 32;
    std::vector<RangeItem> batch;
    auto fail = [&](int error) {
      RangeItem item;
      item.status = Status::Failed;
      item.error = PgnError{ErrorKind::UnreadableInput, 0, 0, std::strerror(error), error};
      batch.push_back(std::move(item));
      deliver(r, batch, true);
    };
    auto source = input.open_at(r.begin);
    if (!source) return fail(source.error());
    source->set_gate(go_on, &cancel);
    Reader reader(std::move(*source), false);
    Game scratch;
    // The line feeds of the range, for the lines of errors in the ranges after it: counted
    // by the reader up to the game that starts the next range, which is nearly always where
    // the range's reading ends; read again otherwise.
    bool counted = r.end == NO_END;
    // A game read into a reused one is handed out as it is; one read into `scratch` is
    // copied out at its exact size.
    std::shared_ptr<Game> reused;
    for (;;) {
      if (!reused) reused = games.reusable();
      const Step s = step(reader, reused ? *reused : scratch);
      if (s.status == Status::Interrupted) counted = true;  // nobody reads on
      if (s.status == Status::End || s.status == Status::Interrupted) break;
      const bool last = !game_or_malformed(s);
      if (!last && s.start >= r.end) {
        if (s.start == r.end) {
          r.newlines = reader.game_start_line() - 1;
          counted = true;
        }
        break;
      }
      counted = counted || last;  // the input ends with this item
      if (s.status == Status::Failed && !last && skip_errors) continue;
      RangeItem item;
      item.status = s.status;
      if (s.status == Status::Game) {
        item.game = reused ? std::move(reused) : std::make_shared<Game>(scratch);
        games.keep(item.game);
      }
      if (s.status == Status::Failed) item.error = reader.error();
      item.consumed = reader.source().consumed();
      batch.push_back(std::move(item));
      if (last) break;
      if (batch.size() == BATCH) deliver(r, batch, false);
    }
    if (!counted) {
      auto lines = input.newlines(r.begin, r.end);
      if (!lines) return fail(lines.error());
      r.newlines = *lines;
    }
    deliver(r, batch, true);
  }
};

RangeReader::RangeReader(RangeInput input, std::vector<std::uint64_t> points, unsigned threads, bool skip_errors)
    : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.input = std::move(input);
  s.skip_errors = skip_errors;
  s.ranges.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    s.ranges[i].begin = points[i];
    s.ranges[i].end = i + 1 < points.size() ? points[i + 1] : NO_END;
  }
  threads = std::max(threads, 1u);
  s.window = std::max<std::size_t>(2, std::size_t(threads) * 2);
  const std::size_t started = std::min<std::size_t>(threads, points.size());
  try {
    for (std::size_t t = 0; t < started; ++t) workers_.emplace_back([&s] { s.work(); });
  } catch (...) {
    stop();
    throw;
  }
}

RangeReader::~RangeReader() { stop(); }

void RangeReader::stop() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.cancel.store(true);
    s.current = s.ranges.size();
  }
  s.to_workers.notify_all();
  s.to_caller.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
  local_.clear();
}

bool RangeReader::take(RangeItem& out) {
  Shared& s = *shared_;
  if (local_.empty()) {
    std::lock_guard lock(s.mutex);
    for (;;) {
      if (s.current >= s.ranges.size()) {
        out = RangeItem{};
        return true;
      }
      auto& r = s.ranges[s.current];
      if (!r.items.empty()) {
        local_.swap(r.items);
        for (auto& item : local_)
          if (item.error.line) item.error.line += s.lines_before;
        s.to_workers.notify_all();
        break;
      }
      if (!r.done) return false;
      if (r.out_of_memory) {
        r.out_of_memory = false;
        out = RangeItem{};
        out.status = Status::OutOfMemory;
        return true;
      }
      s.lines_before += r.newlines;
      ++s.current;
      s.to_workers.notify_all();
    }
  }
  out = std::move(local_.front());
  local_.pop_front();
  return true;
}

void RangeReader::wait(std::chrono::milliseconds limit) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.to_caller.wait_for(lock, limit, [&] {
    return s.current >= s.ranges.size() || !s.ranges[s.current].items.empty() || s.ranges[s.current].done;
  });
}

}  // namespace varo::pgn::read
