// One PGN input read as byte ranges, by threads or by separate processes: the input is cut
// at game starts that every reader agrees on, and each range is read by a fresh reader of
// its own, which yields the games that start in its range and nothing else.
//
// A line that starts with "[" right after a blank line is a likely game start, but not a
// sure one: the reader from the start of the input skips it when the game before it fails
// there (an unterminated variation closed by a tag line, a tags-only game with a bad FEN).
// Whatever came before, the reader from the start arrives at such a line `c` either about
// to begin a game there, or recovering from a failed game, which passes over `c` to the
// next line that starts with "[" after a blank one. So a later likely start `b` is a sure
// one when a fresh reader at `c` and a fresh reader at that next line both begin a game at
// `b`: two readers that begin a game at the same byte read alike from there on. The cuts
// are such sure starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error/expected.hpp"
#include "pgn/game.hpp"
#include "pgn/read.hpp"
#include "pgn/source.hpp"

namespace varo::pgn::read {

constexpr std::uint64_t NO_END = std::numeric_limits<std::uint64_t>::max();

// What ranges are read from: a file by its path, from its byte `start` on, or bytes in
// memory that outlive every reader of them. Offsets count from the first byte read either
// way.
class RangeInput {
 public:
  static RangeInput file(std::string path, std::uint64_t start = 0);
  static RangeInput memory(std::string_view bytes);

  // A fresh source at byte `offset`. Fails with errno.
  Expected<Source, int> open_at(std::uint64_t offset) const;
  // Bytes in the input (0 for a file that is not a regular file). Fails with errno.
  Expected<std::uint64_t, int> size() const;
  // How many line feeds [begin, end) holds (end = NO_END: to the end). Fails with errno.
  Expected<std::uint64_t, int> newlines(std::uint64_t begin, std::uint64_t end) const;

 private:
  std::string path_;
  std::uint64_t start_ = 0;  // of the file
  std::string_view bytes_;
  bool in_memory_ = false;
};

// Where ranges start: 0, then for each k from 1 to pieces - 1 a sure game start (see above)
// near k * size / pieces, past the one before; a mark that falls just after one where none
// was found is not looked at again, so many more pieces than games cost no more than as many
// as there are. Fails with errno.
Expected<std::vector<std::uint64_t>, int> split_points(const RangeInput& input, std::size_t pieces);

// The games of the range [begin, end) that read without error: those a fresh reader at
// `begin` begins before `end` (end = NO_END: to the end of the input). With cuts from
// split_points the counts of the ranges add up to count_games() of the input. A status
// other than End ends the count, as in count_games.
Count count_range(const RangeInput& input, std::uint64_t begin, std::uint64_t end, ReadGate gate, void* context);

// count_games() of the input, its ranges read by `threads` threads. `wait` is called on the
// calling thread every few milliseconds while the threads work; false abandons the count
// (Status::Interrupted).
using WaitPoll = bool (*)(void* context);
Count count_games_parallel(const RangeInput& input, unsigned threads, std::size_t pieces, WaitPoll wait,
                           void* context);

// One answer of a RangeReader: a game, a malformed game (error) or how the input stopped.
// The game is made by the worker that read it, at its exact size, and handed over as it is.
struct RangeItem {
  Status status = Status::End;
  std::shared_ptr<Game> game;
  PgnError error;
  std::uint64_t consumed = 0;  // bytes of the input read when the item was read
};

// The games of an input read over its ranges by worker threads, handed out in input order,
// as one reader from the start would hand them out: the same games, and the same errors
// with the same lines and columns. A worker keeps the items of its range ahead of the caller
// up to QUEUE_BYTES of input, more than a range of the usual size holds, so that it reads
// its whole range while the caller takes the one before; workers start ranges at most a
// few ahead of the one handed out, so memory stays bounded however large the input.
// Destroying the reader stops and joins the workers.
class RangeReader {
 public:
  static constexpr std::uint64_t QUEUE_BYTES = std::uint64_t(4) << 20;

  // `points` as from split_points; a failed (os) read or memory running out ends the input.
  RangeReader(RangeInput input, std::vector<std::uint64_t> points, unsigned threads, bool skip_errors);
  RangeReader(const RangeReader&) = delete;
  RangeReader& operator=(const RangeReader&) = delete;
  ~RangeReader();

  // The next item, when one is ready: false when the caller must wait() first. End once the
  // input has ended, then End again.
  bool take(RangeItem& out);
  // Blocks until take() may have news, or `limit` has passed.
  void wait(std::chrono::milliseconds limit);
  // Stops the workers and joins them; take() answers End from then on.
  void stop();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
  std::deque<RangeItem> local_;  // items taken from the current range, not yet handed out
};

}  // namespace varo::pgn::read
