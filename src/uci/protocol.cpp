/*
 * Turns UCI traffic to and from text and tracks which lines each side may send. Outgoing commands
 * become single lines through Command::to_line and its helpers. Incoming lines are split on white
 * space (ASCII and some multi-byte UTF-8 sequences). The first known keyword in a line picks the
 * parser, and a malformed id, bestmove or option line falls back to a message holding only its
 * text. Move texts are read against a Game by playing each one before reading the next, and a
 * Session's state changes only through sent and received, which check each line before moving to
 * the next state.
 */
#include "uci/protocol.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "error/quote.hpp"
#include "fen/fen.hpp"

namespace varo::uci {

// Saturates at the largest uint64 instead of wrapping, and drops any nanoseconds below a whole
// millisecond. For example, 2 s and 1,999,999 ns gives 2000 + 1 = 2001.
std::uint64_t Duration::millis() const {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (seconds > max / 1000) return max;
  std::uint64_t whole = seconds * 1000, part = nanos / 1000000u;
  return whole > max - part ? max : whole + part;
}

// True exactly when millis() gives the true value rather than the saturated one: either the
// seconds leave room for the maximum possible part, or, at the boundary, the part fits in what is
// left.
bool Duration::fits_millis() const {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return seconds < max / 1000 || (seconds == max / 1000 && nanos / 1000000u <= max % 1000);
}

// Pondering and infinite searches never end by themselves. Otherwise any present depth, nodes or
// movetime bounds the search, and so does the mover's own clock. The opponent's clock, increments,
// mate or movestogo alone do not.
bool Limits::ends_by_itself(Colour mover) const {
  if (infinite || ponder) return false;
  return depth || nodes || movetime || (mover == Colour::White ? white_time : black_time);
}

// ---- Commands ----

std::string_view keyword_text(Keyword k) {
  // Indexed by the keyword's numeric value, so this order must follow the declared order of
  // Keyword.
  static constexpr std::array<std::string_view, 10> texts = {
      "uci", "debug", "isready", "setoption", "ucinewgame", "position", "go", "stop", "ponderhit", "quit"};
  return texts[std::size_t(k)];
}

// A fen is written only when the game does not begin at the standard start; otherwise to_line
// sends "startpos". Each move is written against the position before it, and a move the variant
// cannot write is sent as "0000" so the move count stays right.
Setup Setup::of_game(const Game& game, CastlingStyle castling) {
  Setup setup;
  const Position& start = game.start_position();
  if (!(start == Position::standard_start())) setup.fen = format_fen(start);
  const auto& positions = game.positions();
  for (std::size_t i = 0; i < game.moves().size(); ++i) {
    auto text = game.variant().move_to_uci(positions[i], game.moves()[i], castling);
    setup.moves.push_back(text ? std::move(*text) : std::string("0000"));
  }
  return setup;
}

bool needs_chess960(const Game& game) { return game.variant().name() == "chess960"; }

CastlingStyle engine_castling(const Game& game) {
  // Chess960 engines expect castling written as the king taking its own rook; every other variant
  // uses the two-square king move.
  return needs_chess960(game) ? CastlingStyle::KingToRook : CastlingStyle::KingTwoSquares;
}

namespace {

void append_words(std::string& line, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    line += ' ';
    line += w;
  }
}

// An absent duration writes nothing. A present one writes its saturated milliseconds, so 1.5 s of
// white time gives " wtime 1500".
void append_duration(std::string& line, const char* word, const std::optional<Duration>& d) {
  if (!d) return;
  line += ' ';
  line += word;
  line += ' ';
  line += std::to_string(d->millis());
}

template <class N>
void append_number(std::string& line, const char* word, const std::optional<N>& n) {
  if (!n) return;
  line += ' ';
  line += word;
  line += ' ';
  line += std::to_string(*n);
}

// The words always come in this fixed order, with ponder right after "go". For example, depth 12
// with infinite set gives "go depth 12 infinite".
std::string go_line(const Limits& l) {
  std::string line = "go";
  if (l.ponder) line += " ponder";
  append_duration(line, "wtime", l.white_time);
  append_duration(line, "btime", l.black_time);
  append_duration(line, "winc", l.white_increment);
  append_duration(line, "binc", l.black_increment);
  append_number(line, "movestogo", l.moves_to_go);
  append_number(line, "depth", l.depth);
  append_number(line, "nodes", l.nodes);
  append_number(line, "mate", l.mate);
  append_duration(line, "movetime", l.movetime);
  if (l.infinite) line += " infinite";
  if (!l.search_moves.empty()) {
    line += " searchmoves";
    append_words(line, l.search_moves);
  }
  return line;
}

}  // namespace

std::string Command::to_line() const {
  switch (keyword) {
    case Keyword::Debug: return on ? "debug on" : "debug off";
    // Without a value the line ends at the name, which is the form used for options that take no
    // value.
    case Keyword::SetOption: return value ? "setoption name " + name + " value " + *value : "setoption name " + name;
    case Keyword::Position: {
      // With moves, "position startpos moves e2e4 e7e5"; a fen start puts the whole fen text
      // before " moves".
      std::string line = setup.fen ? "position fen " + *setup.fen : std::string("position startpos");
      if (!setup.moves.empty()) {
        line += " moves";
        append_words(line, setup.moves);
      }
      return line;
    }
    case Keyword::Go: return go_line(limits);
    default: return std::string(keyword_text(keyword));
  }
}

// ---- Options ----

std::string_view option_kind_text(OptionKind k) {
  // Ordered like OptionKind, and parse_option searches these five words to map a type word back to
  // its kind, so the order matters both ways.
  static constexpr std::array<std::string_view, 5> texts = {"check", "spin", "combo", "button", "string"};
  return texts[std::size_t(k)];
}

std::optional<std::string> OptionValue::to_text() const {
  switch (kind) {
    case OptionKind::Check: return std::string(flag ? "true" : "false");
    case OptionKind::Spin: return std::to_string(number);
    case OptionKind::Button: return std::nullopt;
    // Combo and string values that are empty go out as "<empty>", the same marker parse_option
    // turns back into an empty string default.
    default: return text.empty() ? std::string("<empty>") : text;
  }
}

// Returns the reason a value is refused, or nothing when it is accepted. The kind check comes
// first; after that, only spin bounds and combo choices can refuse.
std::optional<std::string> OptionSpec::accepts(const OptionValue& v) const {
  if (v.kind != kind)
    return "a " + std::string(option_kind_text(kind)) + " option takes no " + std::string(option_kind_text(v.kind)) +
           " value";
  // Only the bounds the engine declared are checked, and a missing one shows as "-". With min 1
  // and max 512, a value of 0 gives "0 is outside [1, 512]".
  if (kind == OptionKind::Spin && ((min && v.number < *min) || (max && v.number > *max)))
    return std::to_string(v.number) + " is outside [" + (min ? std::to_string(*min) : "-") + ", " +
           (max ? std::to_string(*max) : "-") + "]";
  // A combo that listed no choices accepts any text.
  if (kind == OptionKind::Combo && !vars.empty()) {
    for (const std::string& var : vars)
      if (var == v.text) return std::nullopt;
    std::string reason = quote(v.text) + " is none of ";
    for (std::size_t i = 0; i < vars.size(); ++i) reason += (i ? ", " : "") + vars[i];
    return reason;
  }
  return std::nullopt;
}

// ---- Reading lines ----

std::string_view message_kind_text(MessageKind k) {
  // Ordered like MessageKind, since the message's kind indexes this array.
  static constexpr std::array<std::string_view, 7> texts = {"id", "uciok", "readyok", "option", "info", "bestmove", "raw"};
  return texts[std::size_t(k)];
}

namespace {

// The offset is the word's byte position in the line, so rest_of can recover the original text,
// spacing included, from any word onward.
struct Word {
  std::string_view text;
  std::size_t offset;
};

// The length of the white-space character at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Bytes past the end read as 0, so a sequence cut off at the end of the line never matches and
  // nothing is read out of bounds.
  auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;
  if (c == 0xE2) {
    if (b(1) == 0x80) {
      unsigned d = b(2);
      return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
    }
    return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;
  }
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;
  return 0;
}

// Words are runs of bytes with no white space between them. An empty or all-space line gives no
// words.
std::vector<Word> split_words(std::string_view s) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = space_at(s, i)) {
      i += n;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && !space_at(s, i)) ++i;
    words.push_back({s.substr(start, i - start), start});
  }
  return words;
}

// The text from `offset` to the end, trailing white space removed.
std::string rest_of(std::string_view line, std::size_t offset) {
  std::string_view rest = line.substr(offset);
  // end stays one past the last non-space byte, so spacing inside the text is kept. For example,
  // "Foo  Bar  " becomes "Foo  Bar".
  std::size_t end = 0;
  for (std::size_t i = 0; i < rest.size();) {
    if (std::size_t n = space_at(rest, i)) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  return std::string(rest.substr(0, end));
}

bool all_digits(std::string_view s) {
  // Only ASCII digits pass, so from_chars never sees a sign or a space, and an empty string is
  // refused.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint64_t> read_unsigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  // A value too large for uint64, such as "18446744073709551616", makes from_chars fail, giving
  // nothing.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> read_u32(std::string_view s) {
  auto v = read_unsigned(s);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::uint32_t(*v);
}

template <class I>
std::optional<I> read_signed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  using U = std::make_unsigned_t<I>;
  // A negative value may reach one past the type's maximum magnitude. For int32, "-2147483648" is
  // accepted and "2147483648" is refused.
  U limit = U(std::numeric_limits<I>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  // Subtracting one before negating keeps the full minimum magnitude from overflowing: 2147483648
  // becomes -(2147483647) - 1.
  return negative ? I(-static_cast<std::int64_t>(magnitude - 1) - 1) : I(magnitude);
}

// parse_words skips any words before the first of these; that first one decides how the rest of
// the line is read.
constexpr std::array<std::string_view, 6> keywords = {"id", "info", "uciok", "option", "readyok", "bestmove"};

// These info keys end a pv, refutation or currline move list; any other word is taken as a move.
bool is_move_list_stop(std::string_view w) {
  static constexpr std::array<std::string_view, 22> stops = {
      "pv",     "cp",      "wdl",      "nps",      "time",     "mate",       "depth",      "nodes",
      "score",  "tbhits",  "sbhits",   "string",   "multipv",  "cpuload",    "seldepth",   "currmove",
      "hashfull", "currline", "lowerbound", "upperbound", "refutation", "currmovenumber"};
  for (std::string_view s : stops)
    if (w == s) return true;
  return false;
}

// Four spellings that mean no move; move_word turns each into an absent move.
bool no_move_word(std::string_view w) { return w == "(none)" || w == "0000" || w == "none" || w == "null"; }

std::optional<std::string> move_word(std::string_view w) {
  if (no_move_word(w)) return std::nullopt;
  return std::string(w);
}

// Needs a key and at least one value word. The value is the rest of the line with its inner
// spacing kept, so "id name My Engine 2" gives key "name" and value "My Engine 2".
bool parse_id(std::string_view line, const std::vector<Word>& w, std::size_t k, Message& m) {
  if (w.size() < k + 3) return false;
  m.kind = MessageKind::Id;
  m.key = std::string(w[k + 1].text);
  m.value = rest_of(line, w[k + 2].offset);
  return true;
}

// "bestmove (none)" is still a BestMove, with no best move. A third word other than "ponder", or
// "ponder" with no move after it, makes the whole line raw.
bool parse_bestmove(const std::vector<Word>& w, std::size_t k, Message& m) {
  if (w.size() < k + 2) return false;
  m.bestmove.best = move_word(w[k + 1].text);
  if (w.size() > k + 2) {
    if (w[k + 2].text != "ponder" || w.size() < k + 4) return false;
    m.bestmove.ponder = move_word(w[k + 3].text);
  }
  m.kind = MessageKind::BestMove;
  return true;
}

bool parse_option(const std::vector<Word>& w, std::size_t k, Message& m) {
  // The name is every word between "name" and the first "type", joined by single spaces, so a name
  // cannot contain the word "type".
  if (w.size() < k + 2 || w[k + 1].text != "name") return false;
  std::size_t type = k + 2;
  while (type < w.size() && w[type].text != "type") ++type;
  // Refused when there is no type word with a kind after it, or when no name words come before
  // "type".
  if (type + 1 >= w.size() || type == k + 2) return false;
  OptionSpec spec;
  for (std::size_t i = k + 2; i < type; ++i) {
    if (i > k + 2) spec.name += ' ';
    spec.name += w[i].text;
  }
  std::string_view kind = w[type + 1].text;
  std::size_t index = 0;
  while (index < 5 && option_kind_text(OptionKind(index)) != kind) ++index;
  if (index == 5) return false;
  spec.kind = OptionKind(index);
  // Groups opened by default, min, max and var.
  std::optional<std::string> def, min, max;
  std::vector<std::string> vars;
  std::string current;
  int current_key = -1;  // 0 default, 1 min, 2 max, 3 var
  // Only the first default, min and max are kept, and repeats are dropped, while every var is
  // kept. Words after the kind but before any key are ignored, and a value's words are joined with
  // single spaces.
  auto close = [&] {
    if (current_key == 0 && !def) def = current;
    if (current_key == 1 && !min) min = current;
    if (current_key == 2 && !max) max = current;
    if (current_key == 3) vars.push_back(current);
  };
  for (std::size_t i = type + 2; i < w.size(); ++i) {
    std::string_view t = w[i].text;
    int key = t == "default" ? 0 : t == "min" ? 1 : t == "max" ? 2 : t == "var" ? 3 : -1;
    if (key >= 0) {
      close();
      current_key = key;
      current.clear();
    } else if (current_key >= 0) {
      if (!current.empty()) current += ' ';
      current += t;
    }
  }
  close();
  // A check default other than "true" or "false", or a spin number that does not parse, leaves
  // that default unset. For example, "type spin default 16 min 1 max 1024" gives 16, 1 and 1024.
  switch (spec.kind) {
    case OptionKind::Check:
      if (def == "true") spec.check_default = true;
      if (def == "false") spec.check_default = false;
      break;
    case OptionKind::Spin:
      if (def) spec.spin_default = read_signed<std::int64_t>(*def);
      if (min) spec.min = read_signed<std::int64_t>(*min);
      if (max) spec.max = read_signed<std::int64_t>(*max);
      break;
    case OptionKind::Combo:
      spec.text_default = def;
      spec.vars = std::move(vars);
      break;
    case OptionKind::Button: break;
    case OptionKind::String:
      if (def) spec.text_default = *def == "<empty>" ? std::string() : *def;
      break;
  }
  m.kind = MessageKind::Option;
  m.option = std::move(spec);
  return true;
}

template <class N>
bool set_number(std::optional<N>& field, std::string_view word) {
  // Signs are refused here, so a negative value for any of these counters marks the key unknown.
  auto v = read_unsigned(word);
  if (!v) return false;
  field = N(*v);  // 32-bit fields keep the low 32 bits
  return true;
}

// Reads key and value pairs from left to right. A key that is not known, or whose value does not
// parse, goes to info.unknown, and reading resumes at the very next word, so one bad value does
// not lose the rest of the report.
void parse_info(std::string_view line, const std::vector<Word>& w, std::size_t k, Message& m) {
  Info& info = m.info;
  auto move_list = [&](std::size_t& i) {
    std::vector<std::string> list;
    while (i < w.size() && !is_move_list_stop(w[i].text)) list.emplace_back(w[i++].text);
    return list;
  };
  std::size_t i = k + 1;
  while (i < w.size()) {
    std::string_view key = w[i].text;
    bool has_next = i + 1 < w.size();
    std::string_view next = has_next ? w[i + 1].text : std::string_view();
    auto numeric = [&](auto& field) {
      if (has_next && set_number(field, next)) {
        i += 2;
      } else {
        info.unknown.emplace_back(key);
        ++i;
      }
    };
    if (key == "depth") numeric(info.depth);
    else if (key == "seldepth") numeric(info.seldepth);
    else if (key == "nodes") numeric(info.nodes);
    else if (key == "multipv") numeric(info.multipv);
    else if (key == "currmovenumber") numeric(info.currmovenumber);
    else if (key == "hashfull") numeric(info.hashfull);
    else if (key == "nps") numeric(info.nps);
    else if (key == "tbhits") numeric(info.tbhits);
    else if (key == "sbhits") numeric(info.sbhits);
    else if (key == "cpuload") numeric(info.cpuload);
    else if (key == "time") {
      auto ms = has_next ? read_unsigned(next) : std::nullopt;
      if (ms) {
        info.time = Duration::from_millis(*ms);
        i += 2;
      } else {
        info.unknown.emplace_back(key);
        ++i;
      }
    } else if (key == "score") {
      // Reads any run of "cp N", "mate N", "lowerbound" and "upperbound", and a later cp or mate
      // overwrites an earlier one. "score cp 35 lowerbound nodes 9" gives 35 centipawns with a
      // lower bound, then goes on at "nodes".
      std::size_t j = i + 1;
      while (j < w.size()) {
        std::string_view t = w[j].text;
        if (t == "cp" || t == "mate") {
          auto v = j + 1 < w.size() ? read_signed<std::int32_t>(w[j + 1].text) : std::nullopt;
          if (!v) break;
          info.score_kind = t == "cp" ? ScoreKind::Centipawns : ScoreKind::Mate;
          info.score = *v;
          j += 2;
        } else if (t == "lowerbound" || t == "upperbound") {
          info.bound = t == "lowerbound" ? Bound::Lower : Bound::Upper;
          ++j;
        } else {
          break;
        }
      }
      if (j == i + 1) info.unknown.emplace_back(key);
      // When nothing after "score" was recognised, only "score" itself is skipped, so the next
      // word is read as a key.
      i = j == i + 1 ? i + 1 : j;
    } else if (key == "pv" || key == "refutation") {
      std::size_t j = i + 1;
      auto list = move_list(j);
      // A pv or refutation with no move words before the next info key counts as unknown.
      if (list.empty()) info.unknown.emplace_back(key);
      else (key == "pv" ? info.pv : info.refutation) = std::move(list);
      i = j;
    } else if (key == "currline") {
      std::size_t j = i + 1;
      // Cleared first so a later currline on the same line does not keep an earlier cpu number.
      // Move words never parse as a number, so the first move is not taken for one.
      info.currline_cpu.reset();
      if (has_next) {
        if (auto cpu = read_u32(next)) {
          info.currline_cpu = cpu;
          ++j;
        }
      }
      info.currline = move_list(j);
      i = j;
    } else if (key == "currmove") {
      if (has_next) {
        info.currmove = std::string(next);
        i += 2;
      } else {
        info.unknown.emplace_back(key);
        ++i;
      }
    } else if (key == "string") {
      // The string runs to the end of the line, because its text may contain any info key.
      info.string = has_next ? rest_of(line, w[i + 1].offset) : std::string();
      return;
    } else if (key == "wdl") {
      std::optional<std::uint32_t> a, b, c;
      // All three numbers must be there and fit 32 bits; otherwise only "wdl" is skipped.
      if (i + 3 < w.size()) {
        a = read_u32(w[i + 1].text);
        b = read_u32(w[i + 2].text);
        c = read_u32(w[i + 3].text);
      }
      if (a && b && c) {
        info.wdl = std::array<std::uint32_t, 3>{*a, *b, *c};
        i += 4;
      } else {
        info.unknown.emplace_back(key);
        ++i;
      }
    } else {
      info.unknown.emplace_back(key);
      ++i;
    }
  }
}

Message parse_words(std::string_view line, const std::vector<Word>& w) {
  Message m;
  m.line = std::string(line);
  std::size_t k = 0;
  while (k < w.size()) {
    bool found = false;
    for (std::string_view kw : keywords) found = found || w[k].text == kw;
    if (found) break;
    ++k;
  }
  // No keyword anywhere leaves the message with only its line set.
  if (k == w.size()) return m;
  std::string_view kw = w[k].text;
  bool ok = true;
  if (kw == "id") ok = parse_id(line, w, k, m);
  else if (kw == "uciok") m.kind = MessageKind::UciOk;
  else if (kw == "readyok") m.kind = MessageKind::ReadyOk;
  else if (kw == "bestmove") ok = parse_bestmove(w, k, m);
  else if (kw == "option") ok = parse_option(w, k, m);
  else {
    m.kind = MessageKind::Info;
    parse_info(line, w, k, m);
  }
  // A failed id, bestmove or option parse starts over with a fresh message, so none of the fields
  // that were partly filled survive. Info parsing never fails.
  if (!ok) {
    Message raw;
    raw.line = std::string(line);
    return raw;
  }
  return m;
}

}  // namespace

Message parse(std::string_view line) { return parse_words(line, split_words(line)); }

// Reports a line's kind without keeping the parse. An "info" line returns at once without reading
// its fields. Any other keyword gets a full parse, so a malformed line reports the kind its
// fallback message has.
MessageKind kind_of(std::string_view line) {
  auto words = split_words(line);
  for (const Word& w : words) {
    if (w.text == "info") return MessageKind::Info;
    for (std::string_view kw : keywords)
      if (w.text == kw) return parse_words(line, words).kind;
  }
  return MessageKind::Raw;
}

// ---- Moves against a game ----

std::optional<Move> read_move(const Game& game, std::string_view text) {
  // Read against the game's current position, not its start.
  auto m = game.variant().move_from_uci(game.position(), text);
  if (!m) return std::nullopt;
  return *m;
}

// Stops at the first move that cannot be read and keeps the moves before it, so an engine's pv
// with a bad move still yields its legal opening part.
std::vector<Move> moves_of_line(const Game& game, const std::vector<std::string>& texts) {
  std::vector<Move> moves;
  if (texts.empty()) return moves;
  const Variant& rules = game.variant();
  Position pos = game.position();
  for (const std::string& t : texts) {
    auto m = rules.move_from_uci(pos, t);
    if (!m) break;
    moves.push_back(*m);
    pos = rules.play(pos, *m);  // the UCI reader answers with the legal move itself
  }
  return moves;
}

std::optional<Move> ponder_move(const BestMove& bm, const Game& game) {
  if (!bm.best || !bm.ponder) return std::nullopt;
  // Reads the pair as a line, so the ponder move is read in the position after the best move. If
  // either one is unreadable, there is nothing.
  auto line = moves_of_line(game, {*bm.best, *bm.ponder});
  if (line.size() < 2) return std::nullopt;
  return line[1];
}

// ---- Session ----

std::string_view state_text(State s) {
  // Ordered like State, since the state indexes this array.
  static constexpr std::array<std::string_view, 6> texts = {"started", "identifying", "idle", "searching", "pondering", "quitting"};
  return texts[std::size_t(s)];
}

std::string ProtocolError::text() const {
  // For example, "go cannot be sent to a searching engine", or, for an incoming line, "a idle
  // engine cannot send bestmove".
  if (command) return word + " cannot be sent to a " + std::string(state_text(state)) + " engine";
  return "a " + std::string(state_text(state)) + " engine cannot send " + word;
}

// First checks that the command is allowed in the current state; a refused command leaves the
// state unchanged. "quit" is always allowed, and each "isready" adds one pending answer.
std::optional<ProtocolError> Session::sent(const Command& c) {
  bool ok = false;
  switch (c.keyword) {
    case Keyword::Uci: ok = state == State::Started || state == State::Idle; break;
    case Keyword::Debug:
    case Keyword::IsReady: ok = state != State::Quitting; break;
    case Keyword::SetOption:
    case Keyword::UciNewGame:
    case Keyword::Position:
    case Keyword::Go: ok = state == State::Idle; break;
    case Keyword::Stop: ok = state == State::Searching || state == State::Pondering; break;
    case Keyword::PonderHit: ok = state == State::Pondering; break;
    case Keyword::Quit: ok = true; break;
  }
  if (!ok) return ProtocolError{true, state, std::string(keyword_text(c.keyword))};
  switch (c.keyword) {
    case Keyword::Uci: state = State::Identifying; break;
    case Keyword::IsReady: ++pending_ready; break;
    case Keyword::Go: state = c.limits.ponder ? State::Pondering : State::Searching; break;
    case Keyword::PonderHit: state = State::Searching; break;
    case Keyword::Quit: state = State::Quitting; break;
    default: break;
  }
  return std::nullopt;
}

// Each readyok must match a pending isready. Info and raw lines are accepted in any state, and
// uciok or bestmove return the session to idle.
std::optional<ProtocolError> Session::received(const Message& m) {
  bool ok = true;
  switch (m.kind) {
    case MessageKind::Id:
    case MessageKind::Option:
    case MessageKind::UciOk: ok = state == State::Identifying; break;
    case MessageKind::ReadyOk: ok = pending_ready > 0; break;
    case MessageKind::BestMove: ok = state == State::Searching || state == State::Pondering; break;
    default: break;
  }
  if (!ok) return ProtocolError{false, state, std::string(message_kind_text(m.kind))};
  if (m.kind == MessageKind::UciOk || m.kind == MessageKind::BestMove) state = State::Idle;
  if (m.kind == MessageKind::ReadyOk) --pending_ready;
  return std::nullopt;
}

// The view's explicit length of 3 includes the NUL byte, which a plain string literal would stop
// before. A CR, LF or NUL in the text would end or split the line sent to the engine.
bool single_line(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace varo::uci
