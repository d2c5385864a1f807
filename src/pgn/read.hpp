// Streaming PGN readers. One reader (read.cpp) over a scanner (scanner.hpp) hands the
// tokens it reads to a consumer (consumers.hpp): game trees, main lines, or nothing kept.
//
// Every reader checks every move, variations included, against the rules the game's tags
// name, and reports a malformed game with its line and column, then goes on at the next
// game: the first line that starts with "[" right after a blank line. With `skip_errors`
// malformed games are dropped silently; a failed read of the input is reported even then,
// and ends the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pgn/game.hpp"
#include "pgn/source.hpp"
#include "pgn/text.hpp"

namespace varo::pgn::read {

// What one step of a reader produced.
enum class Status : std::uint8_t {
  Game,         // a game was read
  Failed,       // a malformed game, or a failed read; error() says which
  End,          // the input has ended; every later call answers End
  OutOfMemory,  // a line or game outgrew memory (or the line limit); the input ends here
  Interrupted,  // the source's gate abandoned a read; the next call resumes at the next game
  PullFailed,   // a pulled source's supplier failed (it knows why); the input ends here
};

// Collapsing of comment text: single spaces between words, none around them.
using text::collapse;

// A rating tag's value (WhiteElo, BlackElo): a decimal from 0 to 32767, with white space
// around it allowed; -1 for anything else ("", "?", "-", "2700?").
constexpr std::int16_t rating_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > 32767 ? std::int16_t(-1) : std::int16_t(value);
}

// The part of a game a book builder needs, and the players' ratings.
struct MainLine {
  std::shared_ptr<const Variant> variant;
  Position start;
  std::vector<Move> moves;  // legal moves with their flags
  GameResult result = GameResult::Undecided;
  std::int16_t white_elo = -1, black_elo = -1;  // rating_value of the tags; -1 without them
};

// What checking a game without keeping it fills: nothing.
struct Checked {};

// A game's tags and where it starts, read without its moves: the movetext is skimmed for
// the end of the game (a result, or a tag line) and nothing in it is checked.
//
// The pairs come as read, a repeated name again each time: as pgn::Headers keeps them, the
// last value counts, in the place of the first pair of that name. Their texts (UTF-8) lie
// in one string, or, for a game read straight from the source's buffer, in that buffer
// (until the reader's next call), so a game's tags cost no allocation.
struct Tags {
  struct Pair {
    std::uint32_t name = 0, name_size = 0, value = 0, value_size = 0;
  };
  std::vector<Pair> pairs;
  std::uint64_t offset = 0;  // of the game's first byte in the input

  void clear() {
    pairs.clear();
    text_.clear();
    in_ = nullptr;
  }
  // A pair whose texts are copied.
  void add(std::string_view name, std::string_view value) {
    const auto at = std::uint32_t(text_.size());
    text_.append(name);
    text_.append(value);
    pairs.push_back({at, std::uint32_t(name.size()), at + std::uint32_t(name.size()), std::uint32_t(value.size())});
  }
  // A pair whose texts stay where they are, in the memory from `in` on: every pair of the
  // game is given so.
  void add_in(const char* in, std::string_view name, std::string_view value) {
    in_ = in;
    pairs.push_back({std::uint32_t(name.data() - in), std::uint32_t(name.size()), std::uint32_t(value.data() - in),
                     std::uint32_t(value.size())});
  }
  std::string_view name(const Pair& p) const { return {base() + p.name, p.name_size}; }
  std::string_view value(const Pair& p) const { return {base() + p.value, p.value_size}; }
  // The tags as a game keeps them.
  Headers headers() const {
    Headers h;
    for (const Pair& p : pairs) h.set(name(p), value(p));
    return h;
  }

 private:
  const char* base() const { return in_ ? in_ : text_.data(); }
  std::string text_;
  const char* in_ = nullptr;
};

template <class Output>
class Machine;

// One reader over a source, filling an `Output` per game: a game tree (Game), the main
// line (MainLine) or nothing (Checked). Variations are read and checked whatever is kept.
// A Tags reader checks no moves at all (see Tags).
template <class Output>
class BasicReader {
 public:
  BasicReader(Source source, bool skip_errors);
  BasicReader(BasicReader&&) noexcept;
  BasicReader& operator=(BasicReader&&) noexcept;
  ~BasicReader();

  // Fills `out` (emptied first, keeping its memory) when the answer is Status::Game.
  Status next(Output& out);
  const PgnError& error() const;
  Source& source();
  // The input offset of the first byte of the game the last answer was about.
  std::uint64_t game_start() const;
  // The line of that byte, counting from 1 at the start of the source.
  std::uint64_t game_start_line() const;
  // For tests: the reader reads every game line by line, as it reads what its source's
  // buffer does not hold whole or what is not plain, instead of from the buffer.
  void read_by_lines();

 private:
  std::unique_ptr<Machine<Output>> machine_;
};

extern template class BasicReader<Game>;
extern template class BasicReader<MainLine>;
extern template class BasicReader<Checked>;
extern template class BasicReader<Tags>;

using Reader = BasicReader<Game>;
using MainlineReader = BasicReader<MainLine>;
using Checker = BasicReader<Checked>;
using TagReader = BasicReader<Tags>;

// How many games read without error; the counting stops early on anything but the end
// of the input, and `status` says why (Failed: a read failed, see `error`).
struct Count {
  std::uint64_t games = 0;
  Status status = Status::End;
  PgnError error;
};
Count count_games(Source source);

}  // namespace varo::pgn::read
