// Export-format PGN: tag lines (the seven-tag roster first), then the movetext with move
// numbers, comments, glyphs as "$n" and variations, wrapped to lines of at most 80
// characters. What is written reads back as the same game, up to comment spacing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pgn/game.hpp"

namespace varo::pgn::write {

// Movetext before wrapping. A token never holds a line break and is never split.
class Tokens {
 public:
  void add(std::string token);
  // A comment as tokens: "{first", the middle words, "last}" (words split at whitespace,
  // so the comment may wrap between them); "{}" for an all-whitespace text, nothing for
  // an empty one. A text holding "}" cannot be a brace comment: it becomes one ";" token
  // that ends its line.
  void comment(std::string_view text);
  // The next token added opens a variation.
  void open_variation() { open_ = true; }
  // Ends the variation opened at token count `mark`.
  void close_variation(std::size_t mark);

  std::size_t size() const { return items_.size(); }
  const std::string& operator[](std::size_t i) const { return items_[i]; }
  // Whether the token must be the last of its line (a ";" comment).
  bool ends_line(std::size_t i) const { return ends_line_[i]; }

 private:
  std::vector<std::string> items_;
  std::vector<bool> ends_line_;
  bool open_ = false;
};

// Appends the tokens of one line of moves: White's moves numbered, Black's only at the
// start of the line and after a comment or a variation. `number` counts in 64 bits. From
// `start`, the position before the line's first move, each move is written as SAN of its
// position with its check or mate mark; without it, or past a move that is not legal where
// it stands (the tags changed since reading), as it was read. `legal` says every move is
// known legal where it stands, so none is looked up.
void line(const Tree& tree, LineId id, std::uint64_t number, bool white, Tokens& out,
          const Position* start = nullptr, bool legal = false);

// Lays tokens out on lines of at most 80 characters (longer tokens stand alone).
void wrap(const Tokens& tokens, std::string& out);

// Appends the export text of `game`, ending with a line feed.
void game(const Game& game, std::string& out);
std::string to_string(const Game& game);
// The text of `game` as it was read: its tags in their order and each move as written,
// which reads back as an equal game.
std::string as_read(const Game& game);

}  // namespace varo::pgn::write
