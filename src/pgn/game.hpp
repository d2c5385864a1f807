// The PGN records: a game's tag pairs, its move tree with comments, annotation glyphs and
// variations, and its result; the errors of reading one.
//
// The tree lives in one arena per game: nodes in one vector linked by index, their texts
// in one byte string and their glyphs in one vector. Reading reuses the arena's memory from
// game to game, copying and destroying are flat, and no walk over the tree recurses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"
#include "variant/rules.hpp"

namespace varo {
class Game;
}

namespace varo::pgn {

enum class GameResult : std::uint8_t { WhiteWins, BlackWins, Draw, Undecided };

constexpr std::string_view result_text(GameResult r) {
  switch (r) {
    case GameResult::WhiteWins: return "1-0";
    case GameResult::BlackWins: return "0-1";
    case GameResult::Draw: return "1/2-1/2";
    case GameResult::Undecided: return "*";
  }
  return "*";
}

// "1-0", "0-1", "1/2-1/2" or "*" exactly.
constexpr std::optional<GameResult> parse_result(std::string_view s) {
  if (s == "1-0") return GameResult::WhiteWins;
  if (s == "0-1") return GameResult::BlackWins;
  if (s == "1/2-1/2") return GameResult::Draw;
  if (s == "*") return GameResult::Undecided;
  return std::nullopt;
}

enum class ErrorKind : std::uint8_t {
  UnterminatedComment,
  UnterminatedTagValue,
  MalformedTagPair,
  UnterminatedVariation,
  NoVariationToClose,
  VariationOfNoMove,
  NoSuchMove,
  AmbiguousMove,
  MalformedMovetext,
  UnknownVariant,
  UnreadableFen,
  UnplayableFen,
  UnreadableInput,
};

// A failure of reading or setting up a game. `line` 0 means no position; the column is
// 1-based and counts characters. `os_error` is the errno of a failed read of a file, so
// the caller can raise the operating system's own error; 0 for everything else.
struct PgnError {
  ErrorKind kind = ErrorKind::MalformedMovetext;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string text;  // what the kind's message carries, if anything
  int os_error = 0;

  // The kind's message with its text: "no such legal move: Nf3".
  std::string kind_message() const;
  // "line {}, column {}: {}" when positioned, else the kind message alone.
  std::string message() const;
};

// Tag pairs in the order first set; never two with the same name.
class Headers {
 public:
  using Pair = std::pair<std::string, std::string>;

  // Replaces the value of an existing pair in place, else appends the pair. Constant time
  // on average however many pairs there are: a game of many tags reads in linear time.
  void set(std::string_view name, std::string_view value);
  const std::string* get(std::string_view name) const;
  void clear() {
    pairs_.clear();
    slots_.clear();
  }

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  const Pair& operator[](std::size_t i) const { return pairs_[i]; }
  auto begin() const { return pairs_.begin(); }
  auto end() const { return pairs_.end(); }
  bool operator==(const Headers& o) const { return pairs_ == o.pairs_; }

 private:
  // Past a handful of pairs, an open-addressing table of pair indices (NO_PAIR when free),
  // sized a power of two at least twice the pairs; empty while a scan is as quick.
  static constexpr std::uint32_t NO_PAIR = 0xFFFFFFFFu;
  static constexpr std::size_t SCAN_LIMIT = 16;
  std::size_t find(std::string_view name) const;
  void rehash();

  std::vector<Pair> pairs_;
  std::vector<std::uint32_t> slots_;
};

// Why a name or value cannot be written as a tag pair that reads back the same: a name is
// a non-empty run of letters, digits and "_"; a value holds no line break. Null when fine.
const char* header_problem(std::string_view name, std::string_view value);

using NodeId = std::uint32_t;
using LineId = std::uint32_t;
inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;

class Tree;

// A line of moves: a variation, or the main line.
class LineView {
 public:
  LineView(const Tree* tree, LineId id) : tree_(tree), id_(id) {}
  class NodeIter;
  NodeIter begin() const;
  NodeIter end() const;
  bool empty() const;
  std::size_t size() const;
  // The comment of a variation of no move; empty otherwise.
  std::string_view comment() const;
  LineId id() const { return id_; }

 private:
  const Tree* tree_;
  LineId id_;
};

class NodeView {
 public:
  NodeView(const Tree* tree, NodeId id) : tree_(tree), id_(id) {}
  const Move& move() const;
  // The move as written, without a move number or "!"/"?" suffix: "Nxf7+".
  std::string_view san() const;
  std::span<const std::uint16_t> nags() const;
  std::string_view comment_before() const;
  std::string_view comment_after() const;
  // The node's alternatives, in order; each replaces this move.
  std::vector<LineView> variations() const;
  std::size_t variation_count() const;
  NodeId id() const { return id_; }
  const Tree& tree() const { return *tree_; }

 private:
  const Tree* tree_;
  NodeId id_;
};

class LineView::NodeIter {
 public:
  NodeIter(const Tree* t, NodeId n) : tree_(t), node_(n) {}
  NodeView operator*() const { return {tree_, node_}; }
  NodeIter& operator++();
  bool operator==(const NodeIter& o) const { return node_ == o.node_; }

 private:
  const Tree* tree_;
  NodeId node_;
};

// The move tree of one game. Line 0 is the main line.
class Tree {
 public:
  // A span of the text arena.
  struct Text {
    std::uint32_t offset = 0, size = 0;
  };
  struct Node {
    Move move;
    Text san, comment_before, comment_after;
    std::uint32_t nags_offset = 0, nags_size = 0;
    NodeId next = NONE;              // the following move of the same line
    LineId first_variation = NONE;
    LineId last_variation = NONE;
  };
  struct Line {
    NodeId first = NONE;
    LineId next = NONE;  // the owner's following variation
    Text comment;        // what a variation of no move says: "({only a comment})"
  };

  Tree() { clear(); }
  // Empty, keeping the memory.
  void clear();

  LineView mainline() const { return {this, 0}; }
  std::size_t mainline_size() const;
  NodeView node(NodeId id) const { return {this, id}; }
  std::size_t node_count() const { return nodes_.size(); }

  // ---- building ----
  // A new node holding `move` and `san`, linked nowhere yet.
  NodeId add_node(const Move& move, std::string_view san);
  // `node` follows `previous` in its line.
  void link(NodeId previous, NodeId node) { nodes_[previous].next = node; }
  // A new, empty variation of `owner`, after its others.
  LineId add_variation(NodeId owner);
  void set_first(LineId line, NodeId node) { lines_[line].first = node; }
  void set_line_comment(LineId line, Text text) { lines_[line].comment = text; }
  void add_nag(NodeId node, std::uint16_t nag);
  void set_comment(NodeId node, bool before, Text text) {
    (before ? nodes_[node].comment_before : nodes_[node].comment_after) = text;
  }
  Text& comment(NodeId node, bool before) {
    return before ? nodes_[node].comment_before : nodes_[node].comment_after;
  }
  // Growing a text in place: open_text moves `t` to the end of the arena and returns the
  // arena, the caller appends to it, and close_text makes `t` cover what was appended.
  std::string& open_text(Text& t);
  void close_text(Text& t);

  const Node& raw(NodeId id) const { return nodes_[id]; }
  const Line& raw_line(LineId id) const { return lines_[id]; }
  std::string_view text(Text t) const { return {text_.data() + t.offset, t.size}; }
  std::span<const std::uint16_t> nags(const Node& n) const { return {nags_.data() + n.nags_offset, n.nags_size}; }

  // Same moves, texts, glyphs and variations, line for line; how the arena is laid out
  // does not count.
  bool operator==(const Tree& o) const;

 private:
  Text store(std::string_view s);

  std::vector<Node> nodes_;
  std::vector<Line> lines_;
  std::vector<std::uint16_t> nags_;
  std::string text_;
};

// The variant and start position a game's tags name.
struct Setup {
  std::shared_ptr<const Variant> variant;
  Position start;
};

// The Variant and FEN values decide; either may be absent. A Chess960 game without a FEN
// starts from the classic array, as a game that names no position does everywhere. Errors
// carry no position.
Expected<Setup, PgnError> setup_from(const std::string* variant, const std::string* fen);

// One game.
struct Game {
  Headers headers;  // change through set_header, which keeps the setup in step
  std::string comment;  // before the first move of the main line
  Tree tree;
  GameResult result = GameResult::Undecided;

  void clear();

  // Sets a tag; changing the FEN or Variant tag forgets the setup worked out before.
  void set_header(std::string_view name, std::string_view value);
  // The variant and start position the tags name: kept from reading, or worked out on
  // first need after a change.
  const Expected<Setup, PgnError>& setup() const;
  // What the reader found for the tags it read, the setup the tree's moves were played from.
  void keep_setup(Setup s) {
    setup_.emplace(std::move(s));
    moves_fit_setup_ = true;
  }
  // Whether every move of the tree is known legal where it stands from setup(): the tags
  // have not changed since the moves were read or made.
  bool moves_fit_setup() const { return moves_fit_setup_; }

  // A played game's PGN: the seven-tag roster of placeholders, the result its last position
  // shows, Variant/SetUp/FEN tags when needed, and its moves with their SAN. Never fails.
  static Game from_game(const varo::Game& played);
  // The main line replayed from the start position the tags name.
  Expected<varo::Game, PgnError> mainline_game() const;

  bool operator==(const Game& o) const {
    return headers == o.headers && comment == o.comment && result == o.result && tree == o.tree;
  }

 private:
  mutable std::optional<Expected<Setup, PgnError>> setup_;
  bool moves_fit_setup_ = false;
};

}  // namespace varo::pgn
