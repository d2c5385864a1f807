// What the reader does with what it reads: one consumer per kind of reading. The reader
// resolves and plays every move itself and hands each token to its consumer:
//
//   begin()                          a game starts
//   tag(name, value)                 a tag pair, in the order read
//   setup(setup)                     the variant and start position the tags name
//   move(frame, depth, move, san, nags)  a move played in `frame` (depth 0: the main line)
//   nags(frame, nags)                glyphs for the frame's last move
//   open(parent, child)              a variation of the parent's last move opens
//   close(child)                     that variation closes
//   comment(frame, bottom)           where a comment's text goes, one space already added
//                                    when it held some; null answers "skip": the reader
//                                    then does not collect the text at all
//   result(result)                   the game's result
//
// Each consumer's `Output` is what one call of the reader fills.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pgn/frame.hpp"
#include "pgn/game.hpp"
#include "pgn/read.hpp"

namespace varo::pgn::read {

// Builds the game tree.
class TreeBuilder {
 public:
  using Output = Game;

  void bind(Game& g) { game_ = &g; }
  void begin() { game_->clear(); }
  void tag(std::string_view name, std::string_view value) { game_->headers.set(name, value); }
  void setup(const Setup& s) { game_->keep_setup(s); }
  void result(GameResult r) { game_->result = r; }

  void move(Frame& f, std::size_t, const Move& m, std::string_view san, const std::vector<std::uint16_t>& nags) {
    Tree& t = game_->tree;
    NodeId id = t.add_node(m, san);
    for (auto n : nags) t.add_nag(id, n);
    if (f.pending.size) {
      t.set_comment(id, true, f.pending);
      f.pending = {};
    }
    if (f.last == NONE) t.set_first(f.line, id);
    else t.link(f.last, id);
    f.last = id;
  }
  void nags(Frame& f, const std::vector<std::uint16_t>& nags) {
    for (auto n : nags) game_->tree.add_nag(f.last, n);
  }
  void open(Frame& parent, Frame& child) { child.line = game_->tree.add_variation(parent.last); }
  // A comment in a variation of no move stays with the variation.
  void close(Frame& child) {
    if (child.last == NONE && child.pending.size) game_->tree.set_line_comment(child.line, child.pending);
  }

  // Where a comment's text goes; `joins` says whether it follows earlier text there.
  std::string* comment(Frame& f, bool bottom, bool* joins) {
    Tree& t = game_->tree;
    std::string* out;
    bool had_text;
    if (f.has_previous) target_ = &t.comment(f.last, false);
    else if (bottom) target_ = nullptr;
    else target_ = &f.pending;
    if (!target_) {
      out = &game_->comment;
      had_text = !out->empty();
    } else {
      had_text = target_->size != 0;
      out = &t.open_text(*target_);
    }
    *joins = had_text;
    return out;
  }
  void comment_done() {
    if (target_) game_->tree.close_text(*target_);
  }

 private:
  Game* game_ = nullptr;
  Tree::Text* target_ = nullptr;
};

// Keeps nothing: every move is still resolved and played.
class Counter {
 public:
  using Output = Checked;

  void bind(Checked&) {}
  void begin() {}
  void tag(std::string_view, std::string_view) {}
  void setup(const Setup&) {}
  void result(GameResult) {}
  void move(Frame&, std::size_t, const Move&, std::string_view, const std::vector<std::uint16_t>&) {}
  void nags(Frame&, const std::vector<std::uint16_t>&) {}
  void open(Frame&, Frame&) {}
  void close(Frame&) {}
  std::string* comment(Frame&, bool, bool*) { return nullptr; }
  void comment_done() {}
};

// Keeps the tags; a Tags reader plays no moves, so only tags and the result reach it.
class TagCollector {
 public:
  using Output = Tags;

  void bind(Tags& t) { tags_ = &t; }
  Tags& out() { return *tags_; }
  void begin() { tags_->clear(); }
  void tag(std::string_view name, std::string_view value) { tags_->add(name, value); }
  void result(GameResult) {}

 private:
  Tags* tags_ = nullptr;
};

// Keeps the main line's moves.
class MainlineBuilder {
 public:
  using Output = MainLine;

  void bind(MainLine& l) { line_ = &l; }
  void begin() {
    line_->moves.clear();
    line_->result = GameResult::Undecided;
    line_->white_elo = line_->black_elo = -1;
  }
  void tag(std::string_view name, std::string_view value) {
    if (name == "WhiteElo") line_->white_elo = rating_value(value);
    else if (name == "BlackElo") line_->black_elo = rating_value(value);
  }
  void setup(const Setup& s) {
    line_->variant = s.variant;
    line_->start = s.start;
  }
  void result(GameResult r) { line_->result = r; }
  void move(Frame&, std::size_t depth, const Move& m, std::string_view, const std::vector<std::uint16_t>&) {
    if (depth == 0) line_->moves.push_back(m);
  }
  void nags(Frame&, const std::vector<std::uint16_t>&) {}
  void open(Frame&, Frame&) {}
  void close(Frame&) {}
  std::string* comment(Frame&, bool, bool*) { return nullptr; }
  void comment_done() {}

 private:
  MainLine* line_ = nullptr;
};

}  // namespace varo::pgn::read
