// Streaming PGN readers. One tokenizer and movetext machine (read.cpp) feeds three
// consumers: game trees, a check-only pass that keeps nothing, and main lines.
//
// Every reader checks every move, variations included, against the rules the game's tags
// name, and reports a malformed game with its line and column, then goes on at the next
// game: the first line that starts with "[" right after a blank line. With `skip_errors`
// malformed games are dropped silently; a failed read of the input is reported even then,
// and ends the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pgn/game.hpp"
#include "pgn/source.hpp"

namespace varo::pgn::read {

// What one step of a reader produced.
enum class Status : std::uint8_t {
  Game,         // a game was read
  Failed,       // a malformed game, or a failed read; error() says which
  End,          // the input has ended; every later call answers End
  OutOfMemory,  // a line or game outgrew memory (or the line limit); the input ends here
  Interrupted,  // the source's gate abandoned a read; the next call resumes at the next game
};

// The word characters, Unicode whitespace, the glyph suffix and collapsing of the format.
bool is_word(char32_t c);
// "!" 1, "?" 2, "!!" 3, "??" 4, "!?" 5, "?!" 6, scanned greedily in pairs from the left.
void glyphs(std::string_view suffix, std::vector<std::uint16_t>& out);
std::string collapse(std::string_view text);

template <class Sink>
class Parser;
class TreeSink;
class CheckSink;
class MainlineSink;

// Reads game trees.
class Reader {
 public:
  Reader(Source source, bool skip_errors);
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // Fills `game` (emptied first, keeping its memory) when the answer is Status::Game.
  Status next(Game& game);
  const PgnError& error() const;
  Source& source();

 private:
  std::unique_ptr<Parser<TreeSink>> parser_;
};

// Checks games without keeping them: what counting needs.
class Checker {
 public:
  Checker(Source source, bool skip_errors);
  Checker(Checker&&) noexcept;
  Checker& operator=(Checker&&) noexcept;
  ~Checker();

  Status next();
  const PgnError& error() const;
  Source& source();

 private:
  std::unique_ptr<Parser<CheckSink>> parser_;
};

// The part of a game a book builder needs.
struct MainLine {
  std::shared_ptr<const Variant> variant;
  Position start;
  std::vector<Move> moves;  // legal moves with their flags
  GameResult result = GameResult::Undecided;
};

// Reads main lines; variations are still read and checked.
class MainlineReader {
 public:
  MainlineReader(Source source, bool skip_errors);
  MainlineReader(MainlineReader&&) noexcept;
  MainlineReader& operator=(MainlineReader&&) noexcept;
  ~MainlineReader();

  Status next(MainLine& line);
  const PgnError& error() const;
  Source& source();

 private:
  std::unique_ptr<Parser<MainlineSink>> parser_;
};

// How many games read without error; the counting stops early on anything but the end
// of the input, and `status` says why (Failed: a read failed, see `error`).
struct Count {
  std::uint64_t games = 0;
  Status status = Status::End;
  PgnError error;
};
Count count_games(Source source);

}  // namespace varo::pgn::read
