/*
 * Turns a game into export PGN text in three stages: tag lines, then a flat list of movetext
 * tokens built by `line`, then `wrap`, which lays those tokens onto lines of at most 80
 * characters. `Tokens` carries the state between the stages: a pending "(" set by
 * `open_variation`, which `add` glues to the next token, and a per-token flag for ";" comments
 * that must end their line. `line` walks the tree with an explicit stack, and `close_variation`
 * relies on the token count recorded when each variation began. `game` and `as_read` differ in tag
 * order and in whether moves are rewritten as SAN from a starting position.
 */
#include "pgn/write.hpp"

#include <optional>

#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "pgn/text.hpp"

namespace varo::pgn::write {

namespace {

// The seven-tag roster, in the order `game` writes it before every other tag.
constexpr std::string_view ROSTER[] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};

bool in_roster(std::string_view name) {
  for (auto r : ROSTER)
    if (r == name) return true;
  return false;
}

void tag_line(std::string_view name, std::string_view value, std::string& out) {
  out += '[';
  out += name;
  out += " \"";
  for (char c : value) {
    // Backslash and quote are escaped with a backslash so the value reads back whole: a"b is
    // written as [Name "a\"b"].
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += "\"]\n";
}

// With n 12, White gives "12. e4" and Black gives "12... e5".
std::string move_token(std::uint64_t n, bool white, std::string_view san) {
  std::string t = std::to_string(n);
  t += white ? ". " : "... ";
  t += san;
  return t;
}

}  // namespace

void Tokens::add(std::string token) {
  // The "(" is glued onto the token rather than standing alone, so `wrap` can never leave it by
  // itself at the end of a line.
  if (open_) {
    token.insert(0, 1, '(');
    open_ = false;
  }
  items_.push_back(std::move(token));
  // Each token gets a flag in step with items_. `comment` and `close_variation` read
  // ends_line_.back(), so the token must be added before they touch it.
  ends_line_.push_back(false);
}

void Tokens::comment(std::string_view text) {
  if (text.empty()) return;
  std::vector<std::string_view> words;
  text::for_each_word(text, false, [&](std::string_view w) { words.push_back(w); });
  // The text was not empty but held no word: whitespace only, written as an empty brace comment.
  if (words.empty()) {
    add("{}");
    return;
  }
  if (text.find('}') != std::string_view::npos) {
    // A brace comment would end at the "}"; a rest-of-line comment reads back whole.
    std::string t = ";";
    for (auto w : words) {
      t += ' ';
      t += w;
    }
    add(std::move(t));
    ends_line_.back() = true;
    return;
  }
  // "good move" gives the tokens "{good" and "move}"; a single word "x" gives "{x}".
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string t;
    if (i == 0) t += '{';
    t += words[i];
    if (i + 1 == words.size()) t += '}';
    add(std::move(t));
  }
}

void Tokens::close_variation(std::size_t mark) {
  // No token since the variation began, so the variation is empty. open_ is cleared first, or
  // `add` would prefix "(" to "()" and write "(()".
  if (items_.size() == mark) {
    open_ = false;
    add("()");
  } else if (ends_line_.back()) {
    add(")");  // after a ";" comment the ")" would be part of it
  } else {
    // Otherwise ")" is appended to the last token, so "e5" becomes "e5)".
    items_.back() += ')';
  }
}

void line(const Tree& tree, LineId id, std::uint64_t number, bool white, Tokens& out, const Position* start,
          bool legal) {
  // One level per open line: the node to write next, and while its variations are being
  // written, the next of them. No recursion, however deep the variations nest.
  struct Level {
    NodeId node;
    std::uint64_t n;
    bool white;
    bool number_needed;
    LineId next_variation;
    std::size_t mark;                 // token count when the line began
    std::optional<Position> before;   // the position before `node`, when known (its hash unread)
    std::optional<Position> after;    // and after it, once written
  };
  std::vector<Level> stack;
  // The mark is taken before the line's opening comment is added. A variation holding only a
  // comment therefore closes onto that comment's last token, not as "()".
  const auto begin_line = [&](LineId line, std::uint64_t n, bool w, const std::optional<Position>& before) {
    stack.push_back({tree.raw_line(line).first, n, w, true, NONE, out.size(), before, std::nullopt});
    out.comment(tree.text(tree.raw_line(line).comment));
  };
  std::optional<Position> first;
  if (start) first = *start;
  begin_line(id, number, white, first);
  while (!stack.empty()) {
    Level& l = stack.back();
    if (l.next_variation != NONE) {
      const LineId v = l.next_variation;
      l.next_variation = tree.raw_line(v).next;
      out.open_variation();
      const std::uint64_t n = l.n;
      const bool w = l.white;
      // Copied out before `begin_line` because push_back may reallocate the stack and leave `l`
      // dangling.
      const std::optional<Position> before = l.before;
      begin_line(v, n, w, before);  // may move the stack: `l` is not used past here
      continue;
    }
    // Every move of this line is written: pop it and, if it was a variation, close it.
    if (l.node == NONE) {
      std::size_t mark = l.mark;
      stack.pop_back();
      if (!stack.empty()) {
        out.close_variation(mark);
        Level& parent = stack.back();
        // The parent's move advances only once no sibling variation is pending. Until then the
        // next pass opens the next sibling from the same `before` position.
        if (parent.next_variation == NONE) {
          // The parent's variations are written: its move is done.
          parent.number_needed = true;
          // A Black move ends the full move, so the number rises after it: 12 with Black becomes
          // 13 with White.
          if (!parent.white) ++parent.n;
          parent.white = !parent.white;
          parent.node = tree.raw(parent.node).next;
          // The parent's `after` was kept while its variations were written from `before`, since
          // each variation replaces the move and starts from the position before it.
          parent.before = std::move(parent.after);
          parent.after.reset();
        }
      }
      continue;
    }
    const Tree::Node& node = tree.raw(l.node);
    std::string san(tree.text(node.san));
    l.after.reset();
    if (l.before) {
      // With `legal` the stored move is used as is; otherwise `find_legal_move` looks it up in
      // `before`. A failed lookup keeps the text as read and leaves `after` empty, so every later
      // move of this line is also written as read.
      if (auto m = legal ? std::optional<Move>(node.move) : find_legal_move(*l.before, node.move)) {
        san = move_to_san(*l.before, *m);
        l.after = l.before->after_unhashed(m->origin, m->destination, m->promotion());
      }
    }
    std::string_view before = tree.text(node.comment_before), after = tree.text(node.comment_after);
    // A comment before a move forces its number, so it reads "12... e5" after the comment.
    if (!before.empty()) {
      out.comment(before);
      out.add(move_token(l.n, l.white, san));
    } else if (l.white || l.number_needed) {
      out.add(move_token(l.n, l.white, san));
    } else {
      out.add(std::move(san));
    }
    for (auto nag : tree.nags(node)) {
      std::string glyph = "$";
      glyph += std::to_string(nag);
      out.add(std::move(glyph));
    }
    out.comment(after);
    // The node, number and side stay put, so each of the move's variations starts with the same
    // number and side as the move.
    if (node.first_variation != NONE) {
      l.next_variation = node.first_variation;
      continue;  // the move is finished once its variations are
    }
    // A comment after this move makes the next move carry its number even when it is Black's.
    l.number_needed = !after.empty();
    if (!l.white) ++l.n;
    l.white = !l.white;
    l.node = node.next;
    l.before = std::move(l.after);
    l.after.reset();
  }
}

// Fills lines greedily: a token joins the current line after one space if the line stays within 80
// counted characters and the previous token does not have to end its line. Otherwise it starts a
// new line, so a token wider than 80 stands alone.
void wrap(const Tokens& tokens, std::string& out) {
  constexpr std::uint64_t WIDTH = 80;
  std::uint64_t width = 0;
  bool line_open = false, must_break = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    std::uint64_t w = text::count_chars(t, false);
    if (line_open && !must_break && width + 1 + w <= WIDTH) {
      out += ' ';
      width += 1 + w;
    } else {
      if (line_open) out += '\n';
      width = w;
      // A line starting with "%" would be skipped by readers.
      if (!t.empty() && t[0] == '%') {
        out += ' ';
        ++width;
      }
    }
    out += t;
    line_open = true;
    must_break = tokens.ends_line(i);
  }
  if (line_open) out += '\n';
}

void game(const Game& g, std::string& out) {
  // Roster tags come first, in roster order. Then come the rest in the headers' own order,
  // skipping roster names so none is written twice.
  for (auto name : ROSTER)
    if (const std::string* v = g.headers.get(name)) tag_line(name, *v, out);
  for (const auto& [name, value] : g.headers)
    if (!in_roster(name)) tag_line(name, value, out);
  if (!g.headers.empty()) out += '\n';

  std::uint64_t number = 1;
  bool white = true;
  const auto& setup = g.setup();
  // The starting number and side come from the setup, or else from a FEN tag that parses; failing
  // both, they stay 1 and White.
  if (setup) {
    number = setup->start.fullmove_number();
    white = setup->start.side_to_move() == Colour::White;
  } else if (const std::string* fen = g.headers.get("FEN")) {
    if (auto pos = parse_fen(*fen)) {
      number = pos->fullmove_number();
      white = pos->side_to_move() == Colour::White;
    }
  }
  Tokens tokens;
  tokens.comment(g.comment);
  // A start position is passed only with a setup, and `moves_fit_setup` lets `line` skip looking
  // up each move.
  line(g.tree, 0, number, white, tokens, setup ? &setup->start : nullptr, g.moves_fit_setup());
  tokens.add(std::string(result_text(g.result)));
  wrap(tokens, out);
}

std::string to_string(const Game& g) {
  std::string out;
  game(g, out);
  return out;
}

std::string as_read(const Game& g) {
  std::string out;
  // Tags in their stored order with no roster first, and no start position passed to `line`, so
  // each move keeps its text as read.
  for (const auto& [name, value] : g.headers) tag_line(name, value, out);
  if (!g.headers.empty()) out += '\n';
  std::uint64_t number = 1;
  bool white = true;
  if (const auto& setup = g.setup()) {
    number = setup->start.fullmove_number();
    white = setup->start.side_to_move() == Colour::White;
  }
  Tokens tokens;
  tokens.comment(g.comment);
  line(g.tree, 0, number, white, tokens);
  tokens.add(std::string(result_text(g.result)));
  wrap(tokens, out);
  return out;
}

}  // namespace varo::pgn::write
