#include "pgn/write.hpp"

#include "fen/fen.hpp"
#include "pgn/text.hpp"

namespace varo::pgn::write {

namespace {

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
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += "\"]\n";
}

std::string move_token(std::uint64_t n, bool white, std::string_view san) {
  std::string t = std::to_string(n);
  t += white ? ". " : "... ";
  t += san;
  return t;
}

}  // namespace

void Tokens::add(std::string token) {
  if (open_) {
    token.insert(0, 1, '(');
    open_ = false;
  }
  items_.push_back(std::move(token));
  ends_line_.push_back(false);
}

void Tokens::comment(std::string_view text) {
  if (text.empty()) return;
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size()) {
      auto c = text::decode(text, i, false);
      if (!text::is_space(c.cp)) break;
      i += c.size;
    }
    std::size_t start = i;
    while (i < text.size()) {
      auto c = text::decode(text, i, false);
      if (text::is_space(c.cp)) break;
      i += c.size;
    }
    if (i > start) words.push_back(text.substr(start, i - start));
  }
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
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string t;
    if (i == 0) t += '{';
    t += words[i];
    if (i + 1 == words.size()) t += '}';
    add(std::move(t));
  }
}

void Tokens::close_variation(std::size_t mark) {
  if (items_.size() == mark) {
    open_ = false;
    add("()");
  } else if (ends_line_.back()) {
    add(")");  // after a ";" comment the ")" would be part of it
  } else {
    items_.back() += ')';
  }
}

void line(const Tree& tree, LineId id, std::uint64_t number, bool white, Tokens& out) {
  // One level per open line: the node to write next, and while its variations are being
  // written, the next of them. No recursion, however deep the variations nest.
  struct Level {
    NodeId node;
    std::uint64_t n;
    bool white;
    bool number_needed;
    LineId next_variation;
    std::size_t mark;  // token count when the line began
  };
  std::vector<Level> stack;
  stack.push_back({tree.raw_line(id).first, number, white, true, NONE, out.size()});
  while (!stack.empty()) {
    Level& l = stack.back();
    if (l.next_variation != NONE) {
      const Tree::Line& v = tree.raw_line(l.next_variation);
      l.next_variation = v.next;
      Level child{v.first, l.n, l.white, true, NONE, out.size()};
      out.open_variation();
      stack.push_back(child);
      continue;
    }
    if (l.node == NONE) {
      std::size_t mark = l.mark;
      stack.pop_back();
      if (!stack.empty()) {
        out.close_variation(mark);
        Level& parent = stack.back();
        if (parent.next_variation == NONE) {
          // The parent's variations are written: its move is done.
          parent.number_needed = true;
          if (!parent.white) ++parent.n;
          parent.white = !parent.white;
          parent.node = tree.raw(parent.node).next;
        }
      }
      continue;
    }
    const Tree::Node& node = tree.raw(l.node);
    std::string_view san = tree.text(node.san);
    std::string_view before = tree.text(node.comment_before), after = tree.text(node.comment_after);
    if (!before.empty()) {
      out.comment(before);
      out.add(move_token(l.n, l.white, san));
    } else if (l.white || l.number_needed) {
      out.add(move_token(l.n, l.white, san));
    } else {
      out.add(std::string(san));
    }
    for (auto nag : tree.nags(node)) {
      std::string glyph = "$";
      glyph += std::to_string(nag);
      out.add(std::move(glyph));
    }
    out.comment(after);
    if (node.first_variation != NONE) {
      l.next_variation = node.first_variation;
      continue;  // the move is finished once its variations are
    }
    l.number_needed = !after.empty();
    if (!l.white) ++l.n;
    l.white = !l.white;
    l.node = node.next;
  }
}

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
  for (auto name : ROSTER)
    if (const std::string* v = g.headers.get(name)) tag_line(name, *v, out);
  for (const auto& [name, value] : g.headers)
    if (!in_roster(name)) tag_line(name, value, out);
  if (!g.headers.empty()) out += '\n';

  std::uint64_t number = 1;
  bool white = true;
  if (const std::string* fen = g.headers.get("FEN")) {
    if (auto pos = parse_fen(*fen)) {
      number = pos->fullmove_number();
      white = pos->side_to_move() == Colour::White;
    }
  }
  Tokens tokens;
  tokens.comment(g.comment);
  line(g.tree, 0, number, white, tokens);
  tokens.add(std::string(result_text(g.result)));
  wrap(tokens, out);
}

std::string to_string(const Game& g) {
  std::string out;
  game(g, out);
  return out;
}

}  // namespace varo::pgn::write
