#include "pgn/read.hpp"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "moves/san.hpp"
#include "pgn/text.hpp"

namespace varo::pgn::read {

bool is_word(char32_t c) { return text::is_word(c); }

std::string collapse(std::string_view s) { return text::collapse(s); }

void glyphs(std::string_view s, std::vector<std::uint16_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    if (i + 1 < s.size()) {
      char a = s[i], b = s[i + 1];
      std::uint16_t pair = a == '!' ? (b == '!' ? 3 : b == '?' ? 5 : 0) : a == '?' ? (b == '?' ? 4 : b == '!' ? 6 : 0) : 0;
      if (pair) {
        out.push_back(pair);
        i += 2;
        continue;
      }
    }
    if (s[i] == '!') out.push_back(1);
    else if (s[i] == '?') out.push_back(2);
    ++i;
  }
}

// ASCII classes: 0 other word character, 1 whitespace, 2 delimiter.
constexpr std::array<std::uint8_t, 128> ASCII_CLASS = [] {
  std::array<std::uint8_t, 128> t{};
  for (char32_t c = 0; c < 128; ++c) t[c] = text::is_space(c) ? 1 : text::is_delimiter(c) ? 2 : 0;
  return t;
}();

// Bytes the movetext machine handles one by one; any other ASCII byte starts a word.
constexpr std::array<bool, 128> MOVETEXT_MARK = [] {
  std::array<bool, 128> t{};
  for (unsigned char c : std::string_view(" \t\n\v\f\r<>\x1a{;()$[]}")) t[c] = true;
  return t;
}();

// A move word of the common shape, taken apart as the line is scanned.
struct SanParts {
  Role role;
  Square to;
  std::optional<Role> promotion;
  Bitboard from_mask;
  std::size_t end;  // the byte after the word
};

// Reads the word at `i`, which starts with a piece letter or a file letter, when it has the
// common shape: a piece letter or none, at most four file letters, rank digits and "x", the
// last two the destination; "=" and a piece letter; one "+" or "#"; then the line's end or an
// ASCII byte that ends words. Any other word (glyphs, "-", lower-case promotions, ...) answers
// false and goes the general way, which reads every word of this shape the same.
[[gnu::always_inline]] inline bool split_san(std::string_view line, std::size_t i, SanParts& out) {
  const char* p = line.data();
  const std::size_t n = line.size();
  Role role = Role::Pawn;
  switch (p[i]) {
    case 'N': role = Role::Knight; ++i; break;
    case 'B': role = Role::Bishop; ++i; break;
    case 'R': role = Role::Rook; ++i; break;
    case 'Q': role = Role::Queen; ++i; break;
    case 'K': role = Role::King; ++i; break;
    default: break;
  }
  unsigned char kept[4];
  std::size_t k = 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if ((c >= 'a' && c <= 'h') || (c >= '1' && c <= '8')) {
      if (k == 4) return false;
      kept[k++] = c;
    } else if (c != 'x') {
      break;
    }
  }
  if (k < 2 || kept[k - 2] < 'a' || kept[k - 1] > '8') return false;
  std::optional<Role> promotion;
  if (i < n && p[i] == '=') {
    if (i + 1 == n) return false;
    switch (p[i + 1]) {
      case 'N': promotion = Role::Knight; break;
      case 'B': promotion = Role::Bishop; break;
      case 'R': promotion = Role::Rook; break;
      case 'Q': promotion = Role::Queen; break;
      default: return false;
    }
    i += 2;
  }
  if (i < n && (p[i] == '+' || p[i] == '#')) ++i;
  if (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || !ASCII_CLASS[c]) return false;
  }
  Bitboard mask = ~Bitboard(0);
  bool file_seen = false, rank_seen = false;
  for (std::size_t j = 0; j + 2 < k; ++j) {
    const unsigned char c = kept[j];
    if (c >= 'a') {
      if (file_seen) return false;
      file_seen = true;
      mask &= bb::file(File(c - 'a'));
    } else {
      if (rank_seen) return false;
      rank_seen = true;
      mask &= bb::rank(Rank(c - '1'));
    }
  }
  out.role = role;
  out.to = make_square(File(kept[k - 2] - 'a'), Rank(kept[k - 1] - '1'));
  out.promotion = promotion;
  out.from_mask = mask;
  out.end = i;
  return true;
}

// The current line of the input and a byte position in it.
class Scanner {
 public:
  explicit Scanner(Source s) : source_(std::move(s)) {}

  Source& source() { return source_; }

  // The next line, carriage returns and line feeds at its end removed; lines starting with
  // "%" are skipped but counted. False at the end of the input or when it stopped.
  bool next_line() {
    std::string_view l;
    for (;;) {
      if (!source_.next(l)) {
        ended = true;
        line = {};
        pos = 0;
        return false;
      }
      ++number;
      while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
      if (!l.empty() && l.front() == '%') continue;
      line = l;
      pos = 0;
      classified_ = false;
      return true;
    }
  }

  bool at_eol() const { return pos >= line.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(line[pos]); }

  // Whether the line is read as Latin-1 (it is not valid UTF-8). Worked out on first need:
  // most lines (tag lines, plain movetext) are ASCII throughout and never ask.
  bool latin1() const {
    if (!classified_) {
      classified_ = true;
      ascii_ = text::is_ascii(line);
      latin1_ = !ascii_ && !text::valid_utf8(line);
    }
    return latin1_;
  }

  // 1-based character column of byte `at`; an ASCII prefix settles it without the rest.
  std::uint64_t column(std::size_t at) const {
    const std::string_view before = line.substr(0, at);
    if (classified_ ? ascii_ : text::is_ascii(before)) return at + 1;
    return text::count_chars(before, latin1()) + 1;
  }

  // Bytes of the whitespace character at `i`, or 0.
  std::size_t space_at(std::size_t i) const {
    auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) return ASCII_CLASS[b] == 1;
    auto c = text::decode(line, i, latin1());
    return text::is_space(c.cp) ? c.size : 0;
  }

  void skip_spaces() {
    while (pos < line.size()) {
      std::size_t n = space_at(pos);
      if (!n) return;
      pos += n;
    }
  }

  bool blank_before(std::size_t end) const {
    for (std::size_t i = 0; i < end;) {
      std::size_t n = space_at(i);
      if (!n) return false;
      i += n;
    }
    return true;
  }
  bool blank() const { return blank_before(line.size()); }

  std::size_t word_end(std::size_t i) const {
    const std::size_t n = line.size();
    while (i < n) {
      auto b = static_cast<unsigned char>(line[i]);
      if (b < 0x80) {
        if (ASCII_CLASS[b]) break;
        ++i;
      } else {
        auto c = text::decode(line, i, latin1());
        if (text::is_space(c.cp)) break;
        i += c.size;
      }
    }
    return i;
  }

  // `bytes` of the current line as UTF-8.
  std::string utf8(std::string_view bytes) const {
    std::string s;
    text::append_utf8(s, bytes, latin1());
    return s;
  }

  std::string_view line;
  std::size_t pos = 0;
  std::uint64_t number = 0;
  bool ended = false;

 private:
  Source source_;
  mutable bool classified_ = true;  // the empty line before the first is ASCII
  mutable bool ascii_ = true;
  mutable bool latin1_ = false;
};

// One open line of the move tree while reading movetext.
struct Frame {
  Frame(const Position& start) : positions{start, start} {}

  // The position after the frame's last move, and the one before it (absent until the
  // frame has a move). Two slots, so a move writes one position instead of copying two.
  Position positions[2];
  std::uint8_t current = 0;
  bool has_previous = false;
  NodeId last = NONE;   // the frame's last node, for sinks that keep nodes
  LineId line = 0;      // the line being filled
  Tree::Text pending;   // a comment before the line's first move

  const Position& position() const { return positions[current]; }
  const Position& previous() const { return positions[current ^ 1]; }
  void play(const Move& m) {
    // Built in its slot: assigning a returned position would copy it once more.
    // The reader never reads or hands out these positions' hashes: the update is skipped.
    ::new (static_cast<void*>(&positions[current ^ 1]))
        Position(positions[current].after_unhashed(m.origin, m.destination, m.promotion()));
    current ^= 1;
    has_previous = true;
  }
  // The same when the moving unit's role is known already; inlined into the per-move path.
  [[gnu::always_inline]] void play(const Move& m, Role role) {
    ::new (static_cast<void*>(&positions[current ^ 1]))
        Position(positions[current].after_unhashed(m.origin, m.destination, m.promotion(), role));
    current ^= 1;
    has_previous = true;
  }
};

// ---- consumers ----

// Builds the game tree.
class TreeSink {
 public:
  static constexpr bool KEEPS_TEXT = true;

  void bind(Game* g) { game_ = g; }
  void begin() { game_->clear(); }
  void tag(std::string_view name, std::string_view value) { game_->headers.set(name, value); }
  void setup(const Setup&) {}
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

  // The text a comment goes to, and whether it held text already.
  std::string& open_comment(Frame& f, bool bottom, bool* had_text) {
    Tree& t = game_->tree;
    if (f.has_previous) target_ = &t.comment(f.last, false);
    else if (bottom) target_ = nullptr;
    else target_ = &f.pending;
    if (!target_) {
      *had_text = !game_->comment.empty();
      return game_->comment;
    }
    *had_text = target_->size != 0;
    return t.open_text(*target_);
  }
  void close_comment() {
    if (target_) game_->tree.close_text(*target_);
  }

 private:
  Game* game_ = nullptr;
  Tree::Text* target_ = nullptr;
};

// Keeps nothing: every move is still resolved and played.
class CheckSink {
 public:
  static constexpr bool KEEPS_TEXT = false;
  void begin() {}
  void tag(std::string_view, std::string_view) {}
  void setup(const Setup&) {}
  void result(GameResult) {}
  void move(Frame&, std::size_t, const Move&, std::string_view, const std::vector<std::uint16_t>&) {}
  void nags(Frame&, const std::vector<std::uint16_t>&) {}
  void open(Frame&, Frame&) {}
  std::string& open_comment(Frame&, bool, bool*) { return scratch_; }
  void close_comment() {}

 private:
  std::string scratch_;
};

// Keeps the main line's moves.
class MainlineSink {
 public:
  static constexpr bool KEEPS_TEXT = false;
  void bind(MainLine* l) { line_ = l; }
  void begin() {
    line_->moves.clear();
    line_->result = GameResult::Undecided;
  }
  void tag(std::string_view, std::string_view) {}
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
  std::string& open_comment(Frame&, bool, bool*) { return scratch_; }
  void close_comment() {}

 private:
  MainLine* line_ = nullptr;
  std::string scratch_;
};

// ---- the tokenizer and movetext machine ----

template <class Sink>
class Parser {
 public:
  Parser(Source source, bool skip_errors) : scanner_(std::move(source)), skip_errors_(skip_errors) {}

  Sink sink;
  PgnError error;

  Source& source() { return scanner_.source(); }

  Status next() {
    if (finished_) return Status::End;
    try {
      for (;;) {
        if (recover_pending_) {
          recover_pending_ = false;
          recover();
        }
        Outcome o = parse();
        switch (o) {
          case Outcome::Game: return Status::Game;
          case Outcome::Phantom: continue;
          case Outcome::Stopped: return stopped();
          case Outcome::Failed:
            recover_pending_ = true;
            if (skip_errors_) continue;
            return Status::Failed;
        }
      }
    } catch (const std::bad_alloc&) {
      finished_ = true;
      frames_.clear();
      return Status::OutOfMemory;
    }
  }

 private:
  enum class Outcome : std::uint8_t { Game, Failed, Phantom, Stopped };

  // The input ran out: the end, or a stop the source reports.
  Status stopped() {
    Source& s = scanner_.source();
    switch (s.stop()) {
      case Source::Stop::None:
        finished_ = true;
        return Status::End;
      case Source::Stop::LineTooLong:
        finished_ = true;
        return Status::OutOfMemory;
      case Source::Stop::Abandoned:
        // The game under way is lost; the next call starts at the next game.
        scanner_.ended = false;
        recover_pending_ = game_started_;
        return Status::Interrupted;
      case Source::Stop::ReadFailed: {
        finished_ = true;
        std::string_view part = s.partial();
        bool latin1 = !text::valid_utf8(part);
        error = PgnError{ErrorKind::UnreadableInput, scanner_.number + 1, text::count_chars(part, latin1) + 1,
                         std::strerror(s.os_error()), s.os_error()};
        return Status::Failed;
      }
    }
    return Status::End;
  }

  // The first line starting with "[" right after a blank line.
  void recover() {
    if (resume_here_) {
      resume_here_ = false;
      scanner_.pos = 0;
      return;
    }
    bool previous_blank = false;
    while (scanner_.next_line()) {
      if (!scanner_.line.empty() && scanner_.line.front() == '[' && previous_blank) return;
      previous_blank = scanner_.blank();
    }
  }

  Outcome fail(ErrorKind kind, std::uint64_t line, std::uint64_t column, std::string text = {}) {
    error = PgnError{kind, line, column, std::move(text), 0};
    return Outcome::Failed;
  }
  Outcome fail_here(ErrorKind kind, std::size_t at, std::string text = {}) {
    return fail(kind, scanner_.number, scanner_.column(at), std::move(text));
  }

  Outcome parse();
  Outcome read_tag();
  Outcome read_comment(bool line_comment);
  Outcome end_game(std::uint64_t line, std::uint64_t column);

  Scanner scanner_;
  bool skip_errors_;
  bool finished_ = false;
  bool recover_pending_ = false;
  bool resume_here_ = false;  // recovery starts on the current line
  bool game_started_ = false;

  // Per game.
  std::vector<Frame> frames_;
  std::vector<std::uint16_t> nags_;
  std::string name_, value_;
  std::optional<std::string> variant_tag_, fen_tag_;
  std::uint64_t setup_line_ = 0, setup_column_ = 0;
  GameResult tag_result_ = GameResult::Undecided;
  bool any_tag_ = false, any_move_ = false, result_token_ = false;
};

template <class Sink>
typename Parser<Sink>::Outcome Parser<Sink>::parse() {
  Scanner& sc = scanner_;
  game_started_ = false;
  // Skip to the game.
  for (;;) {
    sc.skip_spaces();
    if (!sc.at_eol()) break;
    if (!sc.next_line()) return Outcome::Stopped;
  }
  game_started_ = true;
  sink.begin();
  variant_tag_.reset();
  fen_tag_.reset();
  setup_line_ = setup_column_ = 0;
  tag_result_ = GameResult::Undecided;
  any_tag_ = any_move_ = result_token_ = false;

  // Tag section: a blank line after a tag ends it, so a game without movetext stays apart
  // from the next one.
  while (!sc.at_eol() && sc.peek() == '[') {
    if (read_tag() == Outcome::Failed) return Outcome::Failed;
    any_tag_ = true;
    sc.skip_spaces();
    bool blank = false;
    while (sc.at_eol()) {
      if (!sc.next_line()) {
        if (sc.source().stop() != Source::Stop::None) return Outcome::Stopped;
        break;
      }
      blank |= sc.blank();
      sc.skip_spaces();
    }
    if (blank || sc.ended) break;
  }

  auto setup = setup_from(variant_tag_ ? &*variant_tag_ : nullptr, fen_tag_ ? &*fen_tag_ : nullptr);
  if (!setup) {
    error = setup.error();
    error.line = setup_line_;
    error.column = setup_column_;
    return Outcome::Failed;
  }
  sink.setup(*setup);
  frames_.clear();
  frames_.emplace_back(setup->start);

  for (;;) {
    if (sc.at_eol()) {
      if (!sc.next_line()) {
        if (sc.source().stop() != Source::Stop::None) return Outcome::Stopped;
        return end_game(sc.number, 1);
      }
      continue;
    }
    const std::size_t start = sc.pos;
    auto b = sc.peek();
    // Spaces and word starts, nearly every byte seen here, skip the switch's indirect jump.
    if (b == ' ') {
      ++sc.pos;
      continue;
    }
    if (b < 0x80 && !MOVETEXT_MARK[b]) goto word;
    switch (b) {
      case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      case '<': case '>':
      case 0x1A:  // a DOS end-of-file mark
        ++sc.pos;
        continue;
      case '{':
      case ';': {
        Outcome o = read_comment(b == ';');
        if (o != Outcome::Game) return o;
        continue;
      }
      case '(': {
        Frame& top = frames_.back();
        if (!top.has_previous) return fail_here(ErrorKind::VariationOfNoMove, start);
        Frame child(top.previous());
        sink.open(top, child);
        frames_.push_back(std::move(child));
        ++sc.pos;
        continue;
      }
      case ')':
        if (frames_.size() == 1) return fail_here(ErrorKind::NoVariationToClose, start);
        frames_.pop_back();
        ++sc.pos;
        continue;
      case '$': {
        std::size_t end = sc.word_end(start + 1);
        std::string_view w = sc.line.substr(start + 1, end - start - 1);
        sc.pos = end;
        std::size_t i = !w.empty() && w[0] == '+';
        std::uint32_t value = 0;
        bool ok = i < w.size();
        for (; ok && i < w.size(); ++i) {
          if (w[i] < '0' || w[i] > '9') ok = false;
          else if ((value = value * 10 + std::uint32_t(w[i] - '0')) > 65535) ok = false;
        }
        if (!ok) return fail_here(ErrorKind::MalformedMovetext, start, sc.utf8(w));
        Frame& top = frames_.back();
        if (top.has_previous) {
          nags_.assign(1, std::uint16_t(value));
          sink.nags(top, nags_);
        }
        continue;
      }
      case '[':
        // Only a "[" opening its line starts the next game's tags.
        if (!sc.blank_before(start)) return fail_here(ErrorKind::MalformedMovetext, start, "[");
        return end_game(sc.number, sc.column(start));
      case ']':
      case '}':
        return fail_here(ErrorKind::MalformedMovetext, start, std::string(1, char(b)));
      default:
        break;
    }
    if (b >= 0x80) {
      if (std::size_t n = sc.space_at(start)) {
        sc.pos += n;
        continue;
      }
    }
  word: {
    // Most words are move numbers, or moves of the common shape, alone or after their
    // number ("12.Nf3"): numbers are skipped and moves resolved from their parts without a
    // second scan. A word this does not settle, errors included, goes the general way.
    std::size_t san_start = start;
    unsigned char c = b;
    if ((c >= '0' && c <= '9') || c == '.') {
      const std::size_t n = sc.line.size();
      std::size_t i = start + 1;
      while (i < n && ((sc.line[i] >= '0' && sc.line[i] <= '9') || sc.line[i] == '.')) ++i;
      c = i < n ? static_cast<unsigned char>(sc.line[i]) : 0;
      if (i == n || (c < 0x80 && ASCII_CLASS[c])) {
        sc.pos = i;
        continue;
      }
      san_start = i;
    }
    if ((c >= 'a' && c <= 'h') || c == 'N' || c == 'B' || c == 'R' || c == 'Q' || c == 'K') {
      SanParts parts;
      if (split_san(sc.line, san_start, parts)) {
        Frame& top = frames_.back();
        const SanAnswer answer = resolve_san(top.position(), parts.role, parts.from_mask, parts.to, parts.promotion);
        if (answer.ok()) {
          sc.pos = parts.end;
          const Move m = answer.move();
          top.play(m, parts.role);
          any_move_ = true;
          nags_.clear();
          sink.move(top, frames_.size() - 1, m, std::string_view(sc.line.data() + san_start, parts.end - san_start),
                    nags_);
          continue;
        }
      }
    }
  }
    std::size_t end = sc.word_end(start);
    // Built directly: start and end lie within the line, so substr's check is not needed.
    const std::string_view w(sc.line.data() + start, end - start);
    sc.pos = end;
    std::size_t k = 0;
    if ((b >= '0' && b <= '9') || b == '.' || b == '*') {
      if (auto r = (b == '0' || b == '1' || b == '*') ? parse_result(w) : std::nullopt) {
        result_token_ = true;
        sink.result(*r);
        return end_game(sc.number, sc.column(end));
      }
      while (k < w.size() && ((w[k] >= '0' && w[k] <= '9') || w[k] == '.')) ++k;
      if (k == w.size()) continue;  // a move number
    }
    std::size_t e = w.size();
    while (e > k && (w[e - 1] == '!' || w[e - 1] == '?')) --e;
    nags_.clear();
    if (e < w.size()) glyphs(w.substr(e), nags_);
    Frame& top = frames_.back();
    if (e == k) {
      if (top.has_previous) sink.nags(top, nags_);
      continue;
    }
    std::string_view san = w.substr(k, e - k);
    const SanAnswer answer = read_san(top.position(), san);
    if (!answer.ok()) {
      MoveParseError e = answer.error();
      ErrorKind kind = e == MoveParseError::NoSuchMove  ? ErrorKind::NoSuchMove
                       : e == MoveParseError::Ambiguous ? ErrorKind::AmbiguousMove
                                                        : ErrorKind::MalformedMovetext;
      return fail_here(kind, start, sc.utf8(w));
    }
    const Move m = answer.move();
    top.play(m);
    any_move_ = true;
    sink.move(top, frames_.size() - 1, m, san, nags_);
  }
}

template <class Sink>
typename Parser<Sink>::Outcome Parser<Sink>::end_game(std::uint64_t line, std::uint64_t column) {
  if (frames_.size() > 1) return fail(ErrorKind::UnterminatedVariation, line, column);
  // Only comments, glyphs or stray marks (a trailing comment, an end-of-file byte): no game.
  if (!any_tag_ && !any_move_ && !result_token_) return Outcome::Phantom;
  if (!result_token_) sink.result(tag_result_);
  return Outcome::Game;
}

template <class Sink>
typename Parser<Sink>::Outcome Parser<Sink>::read_tag() {
  Scanner& sc = scanner_;
  const std::size_t open = sc.pos;
  auto malformed = [&] { return fail_here(ErrorKind::MalformedTagPair, open); };
  ++sc.pos;
  sc.skip_spaces();
  std::size_t name_start = sc.pos;
  bool name_ascii = true;
  while (!sc.at_eol()) {
    auto a = sc.peek();
    if (a < 0x80) {
      if (!((a >= '0' && a <= '9') || ((a | 0x20) >= 'a' && (a | 0x20) <= 'z') || a == '_')) break;
      ++sc.pos;
      continue;
    }
    name_ascii = false;
    auto c = text::decode(sc.line, sc.pos, sc.latin1());
    if (!text::is_name(c.cp)) break;
    sc.pos += c.size;
  }
  std::string_view name = sc.line.substr(name_start, sc.pos - name_start);
  sc.skip_spaces();
  if (sc.at_eol() || name.empty() || sc.peek() != '"') return malformed();
  ++sc.pos;
  // A value without escapes that is ASCII or on a UTF-8 line, nearly every one, is a view of
  // the line; the others are built in value_.
  std::string_view value;
  const char* from = sc.line.data() + sc.pos;
  const auto* quote = static_cast<const char*>(std::memchr(from, '"', sc.line.size() - sc.pos));
  if (quote && !std::memchr(from, '\\', std::size_t(quote - from)) &&
      (text::is_ascii(std::string_view(from, std::size_t(quote - from))) || !sc.latin1())) {
    value = std::string_view(from, std::size_t(quote - from));
    sc.pos += value.size() + 1;
  } else {
    value_.clear();
    for (;;) {
      if (sc.at_eol()) return fail_here(ErrorKind::UnterminatedTagValue, open);
      std::size_t stop = sc.pos;
      while (stop < sc.line.size() && sc.line[stop] != '"' && sc.line[stop] != '\\') ++stop;
      text::append_utf8(value_, sc.line.substr(sc.pos, stop - sc.pos), sc.latin1());
      sc.pos = stop;
      if (sc.at_eol()) continue;
      if (sc.peek() == '"') {
        ++sc.pos;
        break;
      }
      ++sc.pos;  // a backslash: the next character stands for itself
      if (sc.at_eol()) return fail_here(ErrorKind::UnterminatedTagValue, open);
      auto c = text::decode(sc.line, sc.pos, sc.latin1());
      text::append_utf8(value_, sc.line.substr(sc.pos, c.size), sc.latin1());
      sc.pos += c.size;
    }
    value = value_;
  }
  sc.skip_spaces();
  if (sc.at_eol() || sc.peek() != ']') return malformed();
  ++sc.pos;

  std::string_view name_text = name;
  // An ASCII name reads the same either way.
  if (!name_ascii && sc.latin1()) {
    name_.clear();
    text::append_utf8(name_, name, true);
    name_text = name_;
  }
  // Compared as views: the string's own comparison with a literal calls strlen and memcmp.
  const bool is_fen = name_text == "FEN", is_variant = name_text == "Variant";
  if ((is_fen || is_variant) && setup_line_ == 0) {
    setup_line_ = sc.number;
    setup_column_ = sc.column(open);
  }
  if (is_fen) fen_tag_ = std::string(value);
  else if (is_variant) variant_tag_ = std::string(value);
  else if (name_text == "Result") {
    auto r = parse_result(value);
    tag_result_ = r ? *r : GameResult::Undecided;
  }
  sink.tag(name_text, value);
  return Outcome::Game;
}

template <class Sink>
typename Parser<Sink>::Outcome Parser<Sink>::read_comment(bool line_comment) {
  Scanner& sc = scanner_;
  const std::uint64_t line = sc.number, column = sc.column(sc.pos);
  ++sc.pos;
  bool had_text = false, at_start = true;
  std::string* out = nullptr;
  if constexpr (Sink::KEEPS_TEXT) {
    out = &sink.open_comment(frames_.back(), frames_.size() == 1, &had_text);
    // A comment joining earlier text is set off by one space before its first word, so an
    // empty comment adds nothing: a comment never ends with a space.
    at_start = !had_text;
  }
  auto take = [&](std::string_view piece) {
    if constexpr (Sink::KEEPS_TEXT) text::append_collapsed(*out, piece, sc.latin1(), &at_start);
  };
  if (line_comment) {
    take(sc.line.substr(sc.pos));
    sc.pos = sc.line.size();
    if constexpr (Sink::KEEPS_TEXT) sink.close_comment();
    return Outcome::Game;
  }
  bool previous_blank = false;
  for (;;) {
    std::string_view rest = sc.line.substr(sc.pos);
    if (auto close = static_cast<const char*>(std::memchr(rest.data(), '}', rest.size()))) {
      std::size_t n = std::size_t(close - rest.data());
      take(rest.substr(0, n));
      sc.pos += n + 1;
      break;
    }
    take(rest);
    if (!sc.next_line()) {
      if (sc.source().stop() != Source::Stop::None) return Outcome::Stopped;
      return fail(ErrorKind::UnterminatedComment, line, column);
    }
    // A blank line, then a tag line: the comment was never closed and a game starts here.
    if (previous_blank && !sc.line.empty() && sc.line.front() == '[') {
      resume_here_ = true;
      return fail(ErrorKind::UnterminatedComment, line, column);
    }
    previous_blank = sc.blank();
  }
  if constexpr (Sink::KEEPS_TEXT) sink.close_comment();
  return Outcome::Game;
}

// ---- the public readers ----

Reader::Reader(Source source, bool skip_errors)
    : parser_(std::make_unique<Parser<TreeSink>>(std::move(source), skip_errors)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;
Status Reader::next(Game& game) {
  parser_->sink.bind(&game);
  return parser_->next();
}
const PgnError& Reader::error() const { return parser_->error; }
Source& Reader::source() { return parser_->source(); }

Checker::Checker(Source source, bool skip_errors)
    : parser_(std::make_unique<Parser<CheckSink>>(std::move(source), skip_errors)) {}
Checker::Checker(Checker&&) noexcept = default;
Checker& Checker::operator=(Checker&&) noexcept = default;
Checker::~Checker() = default;
Status Checker::next() { return parser_->next(); }
const PgnError& Checker::error() const { return parser_->error; }
Source& Checker::source() { return parser_->source(); }

MainlineReader::MainlineReader(Source source, bool skip_errors)
    : parser_(std::make_unique<Parser<MainlineSink>>(std::move(source), skip_errors)) {}
MainlineReader::MainlineReader(MainlineReader&&) noexcept = default;
MainlineReader& MainlineReader::operator=(MainlineReader&&) noexcept = default;
MainlineReader::~MainlineReader() = default;
Status MainlineReader::next(MainLine& line) {
  parser_->sink.bind(&line);
  return parser_->next();
}
const PgnError& MainlineReader::error() const { return parser_->error; }
Source& MainlineReader::source() { return parser_->source(); }

Count count_games(Source source) {
  Checker c(std::move(source), true);
  Count out;
  for (;;) {
    Status s = c.next();
    if (s == Status::Game) {
      ++out.games;
      continue;
    }
    out.status = s;
    if (s == Status::Failed) out.error = c.error();
    return out;
  }
}

}  // namespace varo::pgn::read
