#include "pgn/ranges.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varo::pgn::read {

namespace {

constexpr std::uint64_t NO_END = std::numeric_limits<std::uint64_t>::max();

bool blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; });
}

// The first likely game start in [from, before), or NO_END. The line before a start counts
// as blank when it is seen whole within the few bytes read before `from`.
Expected<std::uint64_t, int> game_start_in(const std::string& path, std::uint64_t from, std::uint64_t before) {
  constexpr std::uint64_t LOOK_BACK = 256;
  auto source = Source::open(path);
  if (!source) return Unexpected{source.error()};
  const std::uint64_t back = from > LOOK_BACK ? from - LOOK_BACK : 0;
  if (int e = source->seek(back)) return Unexpected{e};
  std::string_view line;
  // Read from a line's middle, the first line is not known to be blank.
  bool previous_blank = false, whole = back == 0;
  while (source->next(line)) {
    const std::uint64_t at = source->offset_of(line.data());
    if (at >= before) break;
    if (at >= from && previous_blank && !line.empty() && line.front() == '[') return at;
    previous_blank = whole && blank_line(line);
    whole = true;
  }
  if (source->stop() == Source::Stop::ReadFailed) return Unexpected{source->os_error()};
  return NO_END;
}

// One step of a checking reader that keeps failed games: Game or Failed (a malformed game,
// not counted), both with the game's start; anything else ends the reading.
struct Step {
  Status status;
  std::uint64_t start;
};
Step step(Checker& reader) {
  Checked nothing;
  for (;;) {
    Status s = reader.next(nothing);
    if (s == Status::Game || (s == Status::Failed && reader.error().os_error == 0)) return {s, reader.game_start()};
    return {s, 0};
  }
}
bool game_or_malformed(const Step& s, const Checker& reader) {
  return s.status == Status::Game || (s.status == Status::Failed && reader.error().os_error == 0);
}

Expected<Checker, int> open_checker(const std::string& path, std::uint64_t at, ReadGate gate, void* context) {
  auto source = Source::open(path);
  if (!source) return Unexpected{source.error()};
  if (int e = source->seek(at)) return Unexpected{e};
  source->set_gate(gate, context);
  return Checker(std::move(*source), false);
}

Count failed_open(int error) {
  Count out;
  out.status = Status::Failed;
  out.error = PgnError{ErrorKind::UnreadableInput, 0, 0, std::strerror(error), error};
  return out;
}

// The end of a count: a stop other than the end of the input.
Count stopped(Status s, const Checker& reader) {
  Count out;
  out.status = s;
  if (s == Status::Failed) out.error = reader.error();
  return out;
}

}  // namespace

Expected<std::vector<std::uint64_t>, int> split_points(const std::string& path, std::size_t pieces) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Unexpected{errno};
  const std::uint64_t size = S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
  std::vector<std::uint64_t> points{0};
  if (pieces < 2 || size == 0) return points;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::uint64_t mark = std::max<std::uint64_t>(size * k / pieces, 1);
    const std::uint64_t next = k + 1 < pieces ? size * (k + 1) / pieces : size;
    if (mark <= points.back()) continue;
    auto at = game_start_in(path, mark, std::max(next, mark + 1));
    if (!at) return Unexpected{at.error()};
    if (*at != NO_END && *at > points.back()) points.push_back(*at);
  }
  return points;
}

Count count_range(const std::string& path, std::uint64_t begin, std::uint64_t end, ReadGate gate, void* context) {
  auto opened = open_checker(path, begin, gate, context);
  if (!opened) return failed_open(opened.error());
  Checker& reader = *opened;
  Count out;
  std::int64_t games = 0;
  Step s;
  for (;;) {
    s = step(reader);
    if (!game_or_malformed(s, reader)) {
      if (s.status != Status::End) return stopped(s.status, reader);
      break;
    }
    if (s.start >= end) break;
    games += s.status == Status::Game;
  }
  if (end != NO_END) {
    // Past the end: on, beside the next range's own reader, to the first game both begin.
    auto next_opened = open_checker(path, end, gate, context);
    if (!next_opened) return failed_open(next_opened.error());
    Checker& next = *next_opened;
    Step n = step(next);
    for (;;) {
      const bool mine = game_or_malformed(s, reader), theirs = game_or_malformed(n, next);
      if (!mine && s.status != Status::End) return stopped(s.status, reader);
      if (!theirs && n.status != Status::End) return stopped(n.status, next);
      if (!mine && !theirs) break;
      if (mine && theirs && s.start == n.start) break;
      if (mine && (!theirs || s.start < n.start)) {
        games += s.status == Status::Game;
        s = step(reader);
      } else {
        games -= n.status == Status::Game;
        n = step(next);
      }
    }
  }
  out.games = std::uint64_t(games);  // taken modulo 2**64; the sum over the ranges is exact
  return out;
}

Count count_games_parallel(const std::string& path, unsigned threads, std::size_t pieces, WaitPoll wait,
                           void* context) {
  auto points = split_points(path, pieces);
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
      counts[i] = count_range(path, (*points)[i], end, gate, &cancel);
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
  // The first range in file order that stopped decides, as the reader from the start would.
  for (const Count& c : counts) {
    if (c.status != Status::End) return c;
    out.games += c.games;
  }
  return out;
}

}  // namespace varo::pgn::read
