#include "pgn/read.hpp"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "moves/san.hpp"
#include "pgn/consumers.hpp"
#include "pgn/frame.hpp"
#include "pgn/scanner.hpp"
#include "pgn/skim.hpp"
#include "pgn/text.hpp"
#include "pgn/words.hpp"

namespace varo::pgn::read {

namespace {

template <class Output>
struct ConsumerOf;
template <>
struct ConsumerOf<Game> {
  using type = TreeBuilder;
};
template <>
struct ConsumerOf<MainLine> {
  using type = MainlineBuilder;
};
template <>
struct ConsumerOf<Checked> {
  using type = Counter;
};
template <>
struct ConsumerOf<Tags> {
  using type = TagCollector;
};

// Bytes of movetext with a handler of their own; any other ASCII byte starts a word.
constexpr std::array<bool, 128> MOVETEXT_MARK = [] {
  std::array<bool, 128> t{};
  for (unsigned char c : std::string_view(" \t\n\v\f\r<>\x1a{;()$[]}")) t[c] = true;
  return t;
}();

bool starts_san(unsigned char c) {
  return (c >= 'a' && c <= 'h') || c == 'N' || c == 'B' || c == 'R' || c == 'Q' || c == 'K';
}

ErrorKind kind_of(MoveParseError e) {
  return e == MoveParseError::NoSuchMove  ? ErrorKind::NoSuchMove
         : e == MoveParseError::Ambiguous ? ErrorKind::AmbiguousMove
                                          : ErrorKind::MalformedMovetext;
}

}  // namespace

// Reads games token by token: the scanner finds each token, a handler per kind of token
// does the chess (frames, moves) and hands the consumer what it keeps.
template <class Output>
class Machine {
 public:
  Machine(Source source, bool skip_errors) : scanner_(std::move(source)), skip_errors_(skip_errors) {}

  PgnError error;
  std::uint64_t game_start = 0;  // offset of the first byte of the last game begun
  std::uint64_t game_start_line = 0;  // the line (from 1) of that byte
  // Plain stretches of input are read straight from the source's buffer, across lines:
  // a Tags reader's whole games, the other readers' moves and move numbers.
  bool from_buffer = true;

  Source& source() { return scanner_.source(); }

  Status next(Output& out) {
    if (finished_) return Status::End;
    consumer_.bind(out);
    try {
      for (;;) {
        if (recover_pending_) {
          recover_pending_ = false;
          recover();
        }
        switch (read_game()) {
          case Step::Game: return Status::Game;
          case Step::Go:
          case Step::Phantom: continue;
          case Step::Stopped: return stopped();
          case Step::Failed:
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
  using Consumer = typename ConsumerOf<Output>::type;

  // A handler's answer: go on with the next token, or how the game ended.
  enum class Step : std::uint8_t {
    Go,
    Game,     // a game was read
    Failed,   // `error` says why
    Phantom,  // only comments, glyphs or stray marks: no game
    Stopped,  // the input ran out or stopped
  };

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
      case Source::Stop::PullFailed:
        finished_ = true;
        return Status::PullFailed;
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

  void recover() {
    if (resume_here_) {
      resume_here_ = false;
      scanner_.pos = 0;
      return;
    }
    scanner_.skip_to_next_game();
  }

  Step fail(ErrorKind kind, std::uint64_t line, std::uint64_t column, std::string text = {}) {
    error = PgnError{kind, line, column, std::move(text), 0};
    return Step::Failed;
  }
  Step fail_at(ErrorKind kind, std::size_t at, std::string text = {}) {
    return fail(kind, scanner_.number, scanner_.column(at), std::move(text));
  }

  // Past a line's end: the next line, or the game ends with the input.
  Step next_line() {
    if (scanner_.next_line()) return Step::Go;
    if (scanner_.stopped()) return Step::Stopped;
    return end_game(scanner_.number, 1);
  }

  Step read_game();
  Step read_tags();
  Step read_tag();
  bool tags_buffered();
  void take_tag(std::string_view name, std::string_view value, std::size_t open);
  Step set_up();
  Step movetext();
  Step skim();
  Step skim_comment(std::size_t at);
  Step skim_buffered();
  const char* buffered_limit();
  void movetext_buffered();
  template <class Take>
  Step brace_comment(std::size_t at, Take&& take);

  // Token handlers, one per kind of token; each starts at byte `at` of the line.
  Step comment(std::size_t at);
  Step open_variation(std::size_t at);
  Step close_variation(std::size_t at);
  Step nag(std::size_t at);
  Step tag_in_movetext(std::size_t at);
  Step word(std::size_t at);
  Step full_word(std::size_t at);
  bool common_move(std::string_view text, std::size_t at, std::size_t& end);
  bool common_castling(std::string_view text, std::size_t at, std::size_t& end);
  Step play_word(std::size_t at, std::string_view w, std::size_t san_start, std::size_t san_end);
  Step result(GameResult r, std::size_t end);
  Step end_game(std::uint64_t line, std::uint64_t column);

  Scanner scanner_;
  Consumer consumer_;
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

  // The input offsets of the end of the source's buffer, and of the end of the last whole
  // line in it, when last looked at.
  std::uint64_t buffered_end_ = ~std::uint64_t(0), buffered_limit_ = 0;
};

template <class Output>
typename Machine<Output>::Step Machine<Output>::read_game() {
  Scanner& sc = scanner_;
  game_started_ = false;
  for (;;) {
    sc.skip_spaces();
    if (!sc.at_eol()) break;
    if (!sc.next_line()) return Step::Stopped;
  }
  game_started_ = true;
  game_start = sc.source().offset_of(sc.line.data() + sc.pos);
  game_start_line = sc.number;
  consumer_.begin();
  if constexpr (std::is_same_v<Output, Tags>) consumer_.out().offset = game_start;
  variant_tag_.reset();
  fen_tag_.reset();
  setup_line_ = setup_column_ = 0;
  tag_result_ = GameResult::Undecided;
  any_tag_ = any_move_ = result_token_ = false;

  if constexpr (std::is_same_v<Output, Tags>) {
    if (from_buffer) {
      if (Step s = skim_buffered(); s != Step::Go) return s;
      consumer_.begin();  // read again, the usual way
      any_tag_ = any_move_ = result_token_ = false;
    }
  }
  if (Step s = read_tags(); s != Step::Go) return s;
  if constexpr (std::is_same_v<Output, Tags>) {
    return skim();
  } else {
    if (Step s = set_up(); s != Step::Go) return s;
    return movetext();
  }
}

// Movetext passed over to the end of the game, which comes where the checking reader finds
// it: at a result, at a "[" opening a line, at the end of the input. Comments are skipped
// as that reader skips them; moves, numbers, glyphs and variations are not looked at.
template <class Output>
typename Machine<Output>::Step Machine<Output>::skim() {
  Scanner& sc = scanner_;
  for (;;) {
    if (sc.at_eol()) {
      if (Step s = next_line(); s != Step::Go) return s;
      continue;
    }
    if (any_move_) {
      // Past the bytes that cannot end the game, to the next mark, or to the start of the
      // word that holds it: every byte passed is ASCII and starts no result.
      const char* d = sc.line.data();
      const std::size_t n = sc.line.size();
      std::size_t i = next_skim_mark(d, sc.pos, n);
      if (i == n) {
        sc.pos = n;
        continue;
      }
      if (d[i] == '-' || d[i] == '*') {
        while (i > sc.pos && text::ASCII_CLASS[static_cast<unsigned char>(d[i - 1])] == text::Ascii::Word) --i;
      }
      sc.pos = i;
    }
    const std::size_t at = sc.pos;
    const auto b = sc.peek();
    switch (b) {
      case '{':
      case ';':
        if (Step s = skim_comment(at); s != Step::Go) return s;
        continue;
      case '[':
        if (!sc.blank_before(at)) return fail_at(ErrorKind::MalformedMovetext, at, "[");
        return end_game(sc.number, sc.column(at));
      case ']':
      case '}': return fail_at(ErrorKind::MalformedMovetext, at, std::string(1, char(b)));
      default:
        if (b < 0x80 && text::ASCII_CLASS[b] == text::Ascii::Word) {
          const std::size_t end = sc.word_end(at);
          sc.pos = end;
          if (b == '1' || b == '0' || b == '*') {
            if (auto r = parse_result(sc.line.substr(at, end - at))) return result(*r, end);
          }
          // Move numbers alone do not make a game; anything else is taken for a move.
          for (std::size_t i = at; i < end && !any_move_; ++i) any_move_ = !is_number_char(sc.line[i]);
        } else if (std::size_t n = b < 0x80 ? 0 : sc.space_at(at)) {
          sc.pos += n;
        } else if (b >= 0x80) {
          sc.pos = sc.word_end(at);
          any_move_ = true;
        } else {
          ++sc.pos;  // whitespace and marks: "(", ")", "$", "<", ">"
        }
    }
  }
}

namespace {

// The bytes of a tag line read from the buffer, by kind: whitespace within a line, a tag
// name's ASCII characters, and those that end a plain tag value ("\"", and "\\", a line
// feed or a byte past ASCII, which the usual way reads).
enum TagByte : std::uint8_t { BLANK = 1, NAME = 2, VALUE_STOP = 4 };
constexpr std::array<std::uint8_t, 256> TAG_BYTE = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    if (c != '\n' && text::ASCII_CLASS[std::size_t(c)] == text::Ascii::Space) t[std::size_t(c)] |= BLANK;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') t[std::size_t(c)] |= NAME;
  }
  for (unsigned char c : std::string_view("\"\\\n")) t[c] |= VALUE_STOP;
  for (int c = 0x80; c < 256; ++c) t[std::size_t(c)] |= VALUE_STOP;
  return t;
}();

inline bool tag_byte(const char* p, TagByte kind) { return TAG_BYTE[static_cast<unsigned char>(*p)] & kind; }

// The first byte from `q` on that ends a plain tag value (VALUE_STOP); there is one, a line
// feed, before `limit`. Sixteen bytes at a time where they lie before `limit`.
inline const char* value_stop(const char* q, const char* limit) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), newline = _mm_set1_epi8('\n');
  for (; q + 16 <= limit; q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i stops =
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, newline)));
    if (const unsigned bits = unsigned(_mm_movemask_epi8(stops)) | unsigned(_mm_movemask_epi8(v)))
      return q + __builtin_ctz(bits);
  }
#endif
  while (!tag_byte(q, VALUE_STOP)) ++q;
  return q;
}

// Past the ASCII whitespace from `p` on, line feeds excepted.
inline const char* skip_blanks(const char* p) {
  while (tag_byte(p, BLANK)) ++p;
  return p;
}

// A plain tag pair "[name "value"]" whose "[" is at `p`, on a line that ends before
// `limit`: an ASCII name, a value of ASCII without escapes, ASCII whitespace around them.
struct PlainTag {
  std::string_view name, value;
  const char* end;  // the byte after its "]"
};
inline bool plain_tag(const char* p, const char* limit, PlainTag& out) {
  const char* q = skip_blanks(p + 1);
  const char* name = q;
  while (tag_byte(q, NAME)) ++q;
  out.name = std::string_view(name, std::size_t(q - name));
  q = skip_blanks(q);
  if (out.name.empty() || *q != '"') return false;
  const char* value = ++q;
  q = value_stop(q, limit);
  if (*q != '"') return false;
  out.value = std::string_view(value, std::size_t(q - value));
  q = skip_blanks(q + 1);
  if (*q != ']') return false;
  out.end = q + 1;
  return true;
}

}  // namespace

// The end of the region of the source's buffer a reader may read straight from: the
// current line and the whole lines after it, each ending in a line feed, the last one just
// before the answer; null when no whole line follows the current one. Found once for each
// filling of the buffer (as an offset in the input, as the buffer's bytes move when it is
// filled).
template <class Output>
const char* Machine<Output>::buffered_limit() {
  Source& source = scanner_.source();
  const std::string_view ahead = source.ahead();
  const std::uint64_t ahead_at = source.offset_of(ahead.data()), end_at = ahead_at + ahead.size();
  if (end_at != buffered_end_) {
    buffered_end_ = end_at;
    const std::size_t last = ahead.rfind('\n');
    buffered_limit_ = last == std::string_view::npos ? 0 : source.offset_of(ahead.data() + last + 1);
  }
  if (buffered_limit_ <= ahead_at) return nullptr;
  return ahead.data() + (buffered_limit_ - ahead_at);
}

// A whole game of a tag reader read straight from the source's buffer, tags and skimmed
// movetext, without handing out its lines one by one: the usual way of the reader for the
// plain games that are nearly all there is (ASCII outside comments and tag values, no
// escaped quotes, no errors), and for these it reads exactly as read_tags and skim do.
// Anything else, and a game that runs past the whole lines in the buffer, answers Go
// before the scanner has moved: the game is then read again the usual way.
template <class Output>
typename Machine<Output>::Step Machine<Output>::skim_buffered() {
  Scanner& sc = scanner_;
  const char* const limit = buffered_limit();
  if (!limit) return Step::Go;
  const char* ls = sc.line.data();  // the start of the line read, line number `n`
  std::uint64_t n = sc.number;
  const char* p = ls + sc.pos;
  // A line feed at `p` passed: false when the next line is not one to read here.
  auto next_line = [&] {
    ls = p + 1;
    ++n;
    p = ls;
    return ls < limit && *ls != '%';
  };

  if (*p == '[') {
    for (;;) {
      PlainTag tag;
      if (!plain_tag(p, limit, tag)) return Step::Go;
      consumer_.out().add_in(sc.line.data(), tag.name, tag.value);
      any_tag_ = true;
      p = skip_blanks(tag.end);
      if (*p == '[') continue;
      if (*p != '\n') break;
      // The lines after it: blank ones end the tags, the first other one goes on.
      bool blank = false;
      for (;;) {
        if (!next_line()) return Step::Go;
        p = skip_blanks(p);
        if (*p != '\n') break;
        blank = true;
      }
      if (blank || *p != '[') break;
    }
  }

  for (;;) {
    if (any_move_) {
      // To the next mark, or to the start of the word that holds it: every byte passed is
      // ASCII, starts no result and opens no line with "%" or "[".
      const char* const from = p;
      p = next_lines_skim_mark(p, limit, n, ls);
      if (p == limit) return Step::Go;
      if (*p == '%' && p[-1] == '\n') return Step::Go;
      if (*p == '-' || *p == '*' || *p == '%') {
        while (p > from && text::ASCII_CLASS[static_cast<unsigned char>(p[-1])] == text::Ascii::Word) --p;
      }
    }
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x80) return Step::Go;
    switch (b) {
      case '\n':
        if (!next_line()) return Step::Go;
        continue;
      case ';':
        p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(limit - p)));
        continue;
      case '{':
        for (;;) {
          const char* end = static_cast<const char*>(std::memchr(p, '\n', std::size_t(limit - p)));
          if (const void* close = std::memchr(p, '}', std::size_t(end - p))) {
            p = static_cast<const char*>(close) + 1;
            break;
          }
          p = end;
          // A tag line in a comment may end the game with an error: the usual way decides.
          if (!next_line() || *p == '[') return Step::Go;
        }
        continue;
      case '[':
        for (const char* k = ls; k < p; ++k)
          if (static_cast<unsigned char>(*k) >= 0x80 || text::ASCII_CLASS[static_cast<unsigned char>(*k)] != text::Ascii::Space)
            return Step::Go;
        sc.resume_at(ls, n, p);
        return end_game(n, 0);
      case ']':
      case '}': return Step::Go;
      default:
        if (text::ASCII_CLASS[b] == text::Ascii::Word) {
          const char* end = p + 1;
          while (static_cast<unsigned char>(*end) < 0x80 && text::ASCII_CLASS[static_cast<unsigned char>(*end)] == text::Ascii::Word) ++end;
          if (static_cast<unsigned char>(*end) >= 0x80) return Step::Go;
          if (b == '1' || b == '0' || b == '*') {
            if (auto r = parse_result(std::string_view(p, std::size_t(end - p)))) {
              // On past the whitespace after the game, which read_game would pass line by
              // line, to where the next game starts.
              for (p = end;;) {
                p = skip_blanks(p);
                if (*p != '\n' || p + 1 >= limit || p[1] == '%') break;
                ls = ++p;
                ++n;
              }
              sc.resume_at(ls, n, p);
              result_token_ = true;
              consumer_.result(*r);
              return end_game(n, 0);
            }
          }
          for (const char* k = p; k < end && !any_move_; ++k) any_move_ = !is_number_char(*k);
          p = end;
        } else {
          ++p;  // whitespace and marks: "(", ")", "$", "<", ">"
        }
    }
  }
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::skim_comment(std::size_t at) {
  Scanner& sc = scanner_;
  if (sc.line[at] == ';') {
    sc.pos = sc.line.size();
    return Step::Go;
  }
  sc.pos = at + 1;
  return brace_comment(at, [](std::string_view) {});
}

// The text of the comment whose "{" is byte `at`, read from `pos` on, handed to `take` a
// piece per line, and pos past its "}". A comment still open at a blank line followed by a
// tag line was never closed: the error names the "{", and the next game starts there.
template <class Output>
template <class Take>
typename Machine<Output>::Step Machine<Output>::brace_comment(std::size_t at, Take&& take) {
  Scanner& sc = scanner_;
  const std::uint64_t line = sc.number, column = sc.column(at);
  bool previous_blank = false;
  for (;;) {
    std::string_view rest = sc.line.substr(sc.pos);
    if (auto close = static_cast<const char*>(std::memchr(rest.data(), '}', rest.size()))) {
      std::size_t n = std::size_t(close - rest.data());
      take(rest.substr(0, n));
      sc.pos += n + 1;
      return Step::Go;
    }
    take(rest);
    if (!sc.next_line()) {
      if (sc.stopped()) return Step::Stopped;
      return fail(ErrorKind::UnterminatedComment, line, column);
    }
    if (previous_blank && !sc.line.empty() && sc.line.front() == '[') {
      resume_here_ = true;
      return fail(ErrorKind::UnterminatedComment, line, column);
    }
    previous_blank = sc.blank();
  }
}

// Tag pairs up to the first character of movetext. A blank line after a tag ends them, so
// a game without movetext stays apart from the next one.
template <class Output>
typename Machine<Output>::Step Machine<Output>::read_tags() {
  Scanner& sc = scanner_;
  while (!sc.at_eol() && sc.peek() == '[') {
    if (!(from_buffer && tags_buffered()) && read_tag() == Step::Failed) return Step::Failed;
    any_tag_ = true;
    sc.skip_spaces();
    bool blank = false;
    while (sc.at_eol()) {
      if (!sc.next_line()) {
        if (sc.stopped()) return Step::Stopped;
        break;
      }
      blank |= sc.blank();
      sc.skip_spaces();
    }
    if (blank || sc.ended) break;
  }
  return Step::Go;
}

// The plain tag pairs from the scanner's position on, a "[" (ASCII names other than FEN and
// Variant, ASCII values without escapes, one or more to a line), read straight from the
// source's buffer across lines as long as no blank or escaped line comes between. True when
// it read one or more, the scanner then right after the last one's "]"; false when it read
// none, the scanner unmoved, and read_tag reads the next one.
template <class Output>
bool Machine<Output>::tags_buffered() {
  Scanner& sc = scanner_;
  const char* const limit = buffered_limit();
  if (!limit) return false;
  const char* ls = sc.line.data();  // the start of line number `n`
  std::uint64_t n = sc.number;
  const char* p = ls + sc.pos;
  const char* read_ls = nullptr;  // where the last tag read ends: on line `read_n` at `read_end`
  const char* read_end = nullptr;
  std::uint64_t read_n = 0;
  for (;;) {
    PlainTag tag;
    if (!plain_tag(p, limit, tag) || tag.name == "FEN" || tag.name == "Variant") break;
    take_tag(tag.name, tag.value, 0);
    read_ls = ls;
    read_n = n;
    read_end = tag.end;
    // The next tag: on this line, or opening the next one.
    p = skip_blanks(tag.end);
    if (*p == '[') continue;
    if (*p != '\n' || p + 1 == limit) break;
    const char* next = skip_blanks(p + 1);
    if (*next != '[') break;
    ls = p + 1;
    ++n;
    p = next;
  }
  if (!read_end) return false;
  sc.resume_at(read_ls, read_n, read_end);
  return true;
}

// A tag pair read, its "[" at byte `open` of the line when it names the start position.
template <class Output>
void Machine<Output>::take_tag(std::string_view name, std::string_view value, std::size_t open) {
  Scanner& sc = scanner_;
  // Compared as views: the string's own comparison with a literal calls strlen and memcmp.
  const bool is_fen = name == "FEN", is_variant = name == "Variant";
  if ((is_fen || is_variant) && setup_line_ == 0) {
    setup_line_ = sc.number;
    setup_column_ = sc.column(open);
  }
  if (is_fen) fen_tag_.emplace(value);
  else if (is_variant) variant_tag_.emplace(value);
  else if (name == "Result") {
    auto r = parse_result(value);
    tag_result_ = r ? *r : GameResult::Undecided;
  }
  consumer_.tag(name, value);
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::read_tag() {
  Scanner& sc = scanner_;
  const std::size_t open = sc.pos;
  auto malformed = [&] { return fail_at(ErrorKind::MalformedTagPair, open); };
  ++sc.pos;
  sc.skip_spaces();
  std::size_t name_start = sc.pos;
  bool name_ascii = true;
  // ASCII name bytes by table; a byte past ASCII goes on below.
  while (!sc.at_eol() && tag_byte(sc.line.data() + sc.pos, NAME)) ++sc.pos;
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
  const char* const line_end = sc.line.data() + sc.line.size();
  // Most values are ASCII without escapes, found in one pass up to the closing quote; past
  // a byte beyond ASCII, the rest of the value is a view as well on a UTF-8 line.
  const char* value_end = from;
  while (value_end < line_end && !tag_byte(value_end, VALUE_STOP)) ++value_end;
  bool plain = value_end < line_end && *value_end == '"';
  if (!plain && value_end < line_end && *value_end != '\\') {
    const auto* quote = static_cast<const char*>(std::memchr(value_end, '"', std::size_t(line_end - value_end)));
    plain = quote && !std::memchr(value_end, '\\', std::size_t(quote - value_end)) && !sc.latin1();
    if (plain) value_end = quote;
  }
  if (plain) {
    value = std::string_view(from, std::size_t(value_end - from));
    sc.pos += value.size() + 1;
  } else {
    value_.clear();
    for (;;) {
      if (sc.at_eol()) return fail_at(ErrorKind::UnterminatedTagValue, open);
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
      if (sc.at_eol()) return fail_at(ErrorKind::UnterminatedTagValue, open);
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
  take_tag(name_text, value, open);
  return Step::Go;
}

// The variant and start position the tags name; an error is reported at the first FEN or
// Variant tag.
template <class Output>
typename Machine<Output>::Step Machine<Output>::set_up() {
  auto setup = setup_from(variant_tag_ ? &*variant_tag_ : nullptr, fen_tag_ ? &*fen_tag_ : nullptr);
  if (!setup) {
    error = setup.error();
    error.line = setup_line_;
    error.column = setup_column_;
    return Step::Failed;
  }
  consumer_.setup(*setup);
  frames_.clear();
  frames_.emplace_back(setup->start);
  return Step::Go;
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::movetext() {
  Scanner& sc = scanner_;
  for (;;) {
    if (from_buffer) movetext_buffered();
    if (sc.at_eol()) {
      if (Step s = next_line(); s != Step::Go) return s;
      continue;
    }
    const std::size_t at = sc.pos;
    const auto b = sc.peek();
    // Spaces and word starts, nearly every byte seen here, go first.
    if (b == ' ') {
      ++sc.pos;
      continue;
    }
    Step s;
    if (b < 0x80 && !MOVETEXT_MARK[b]) {
      s = word(at);
    } else {
      switch (b) {
        case '{':
        case ';': s = comment(at); break;
        case '(': s = open_variation(at); break;
        case ')': s = close_variation(at); break;
        case '$': s = nag(at); break;
        case '[': s = tag_in_movetext(at); break;
        case ']':
        case '}': s = fail_at(ErrorKind::MalformedMovetext, at, std::string(1, char(b))); break;
        default:
          if (b < 0x80) {  // whitespace, "<", ">" and a DOS end-of-file mark are skipped
            ++sc.pos;
            continue;
          }
          if (std::size_t n = sc.space_at(at)) {
            sc.pos += n;
            continue;
          }
          s = word(at);
      }
    }
    if (s != Step::Go) return s;
  }
}

namespace {

// How the buffered movetext loop takes each byte.
enum class Plain : std::uint8_t { Other, Blank, LineFeed, Number, SanStart, Castling };
constexpr std::array<Plain, 256> PLAIN = [] {
  std::array<Plain, 256> t{};
  for (unsigned char c : std::string_view(" \t\r\v\f")) t[c] = Plain::Blank;
  t['\n'] = Plain::LineFeed;
  for (unsigned char c : std::string_view("0123456789.")) t[c] = Plain::Number;
  for (unsigned char c : std::string_view("abcdefghNBRQK")) t[c] = Plain::SanStart;
  t['O'] = Plain::Castling;
  return t;
}();

}  // namespace

// The plain stretch of movetext from the scanner's position on, read straight from the
// source's buffer across lines: whitespace, move numbers, and moves that common_move or
// common_castling settle. The scanner is left at the first thing of any other kind
// (comments, variations, glyphs, results, the next game, whatever is not ASCII, an escaped
// line, a move they do not settle, the end of the whole lines buffered), which the usual
// way reads as if it had come to it token by token.
template <class Output>
void Machine<Output>::movetext_buffered() {
  Scanner& sc = scanner_;
  const char* const limit = buffered_limit();
  if (!limit) return;
  const char* ls = sc.line.data();  // the start of line number `n`
  std::uint64_t n = sc.number;
  const char* p = ls + sc.pos;
  const char* const from = p;
  for (;;) {
    const char* word = p;
    switch (PLAIN[static_cast<unsigned char>(*p)]) {
      case Plain::Blank: ++p; continue;
      case Plain::LineFeed:
        if (p + 1 == limit || p[1] == '%') goto stop;
        ls = ++p;
        ++n;
        continue;
      case Plain::Number: {
        // A move number alone, or before the move it numbers ("12.Nf3").
        const char* q = p + 1;
        while (PLAIN[static_cast<unsigned char>(*q)] == Plain::Number) ++q;
        const Plain next = PLAIN[static_cast<unsigned char>(*q)];
        if (next == Plain::Blank || next == Plain::LineFeed) {
          p = q;
          continue;
        }
        if (next != Plain::SanStart && next != Plain::Castling) goto stop;
        p = q;
        break;
      }
      case Plain::SanStart:
      case Plain::Castling: break;
      default: goto stop;
    }
    const std::string_view text(p, std::size_t(limit - p));
    std::size_t end;
    if (!(*p == 'O' ? common_castling(text, 0, end) : common_move(text, 0, end))) {
      p = word;
      goto stop;
    }
    p += end;
  }
stop:
  if (p != from) sc.resume_at(ls, n, p);
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::comment(std::size_t at) {
  Scanner& sc = scanner_;
  const bool rest_of_line = sc.line[at] == ';';
  sc.pos = at + 1;
  bool joins = false;
  std::string* out = consumer_.comment(frames_.back(), frames_.size() == 1, &joins);
  // A comment joining earlier text is set off by one space before its first word, so an
  // empty comment adds nothing: a comment never ends with a space.
  bool at_start = !joins;
  auto take = [&](std::string_view piece) {
    if (out) text::append_collapsed(*out, piece, sc.latin1(), &at_start);
  };
  if (rest_of_line) {
    take(sc.line.substr(sc.pos));
    sc.pos = sc.line.size();
  } else if (Step s = brace_comment(at, take); s != Step::Go) {
    return s;
  }
  consumer_.comment_done();
  return Step::Go;
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::open_variation(std::size_t at) {
  Frame& top = frames_.back();
  if (!top.has_previous) return fail_at(ErrorKind::VariationOfNoMove, at);
  Frame child(top.previous());
  consumer_.open(top, child);
  frames_.push_back(std::move(child));
  scanner_.pos = at + 1;
  return Step::Go;
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::close_variation(std::size_t at) {
  if (frames_.size() == 1) return fail_at(ErrorKind::NoVariationToClose, at);
  consumer_.close(frames_.back());
  frames_.pop_back();
  scanner_.pos = at + 1;
  return Step::Go;
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::nag(std::size_t at) {
  Scanner& sc = scanner_;
  const std::size_t end = sc.word_end(at + 1);
  const std::string_view w = sc.line.substr(at + 1, end - at - 1);
  sc.pos = end;
  const auto number = nag_number(w);
  if (!number) return fail_at(ErrorKind::MalformedMovetext, at, sc.utf8(w));
  Frame& top = frames_.back();
  if (top.has_previous) {
    nags_.assign(1, *number);
    consumer_.nags(top, nags_);
  }
  return Step::Go;
}

// Only a "[" opening its line starts the next game's tags.
template <class Output>
typename Machine<Output>::Step Machine<Output>::tag_in_movetext(std::size_t at) {
  if (!scanner_.blank_before(at)) return fail_at(ErrorKind::MalformedMovetext, at, "[");
  return end_game(scanner_.number, scanner_.column(at));
}

// Most words are move numbers, or moves of the common shape, alone or after their number
// ("12.Nf3"): numbers are skipped and moves resolved from their parts without a second
// scan. A word that way does not settle, errors included, is read in full.
template <class Output>
[[gnu::always_inline]] inline typename Machine<Output>::Step Machine<Output>::word(std::size_t at) {
  Scanner& sc = scanner_;
  std::size_t san_start = at;
  unsigned char c = sc.peek();
  if (is_number_char(char(c))) {
    const std::size_t n = sc.line.size();
    std::size_t i = at + 1;
    while (i < n && is_number_char(sc.line[i])) ++i;
    c = i < n ? static_cast<unsigned char>(sc.line[i]) : 0;
    if (i == n || (c < 0x80 && text::ASCII_CLASS[c] != text::Ascii::Word)) {
      sc.pos = i;  // a move number
      return Step::Go;
    }
    san_start = i;
  }
  std::size_t end;
  if ((starts_san(c) && common_move(sc.line, san_start, end)) || (c == 'O' && common_castling(sc.line, san_start, end))) {
    sc.pos = end;
    return Step::Go;
  }
  return full_word(at);
}

// A word read in full: a result, a move number, glyphs, or a move of any shape.
template <class Output>
[[gnu::noinline]] typename Machine<Output>::Step Machine<Output>::full_word(std::size_t at) {
  Scanner& sc = scanner_;
  const std::size_t end = sc.word_end(at);
  // Built directly: both ends lie within the line, so substr's check is not needed.
  const std::string_view w(sc.line.data() + at, end - at);
  sc.pos = end;
  if (auto r = parse_result(w)) return result(*r, end);
  std::size_t k = number_end(w);
  if (k == w.size()) return Step::Go;  // a move number
  const std::size_t e = glyph_suffix(w, k);
  // "0-0" and "0-0-0" are castling, not a move number and a stray "-0".
  if (k > 0 && w[k - 1] == '0') {
    if (std::size_t castle = zero_castling(w.substr(0, e)); castle != std::string_view::npos) k = castle;
  }
  nags_.clear();
  if (e < w.size()) glyphs(w.substr(e), nags_);
  if (e == k) {  // a glyph standing alone
    Frame& top = frames_.back();
    if (top.has_previous) consumer_.nags(top, nags_);
    return Step::Go;
  }
  return play_word(at, w, k, e);
}

// A move word of the common shape at byte `at` of `text`, resolved and played, `end` set
// past it; false when the word is not of that shape or does not name one legal move, and
// the full reading must decide.
template <class Output>
[[gnu::always_inline]] inline bool Machine<Output>::common_move(std::string_view text, std::size_t at,
                                                                std::size_t& end) {
  SanParts parts;
  if (!split_san(text, at, parts)) return false;
  Frame& top = frames_.back();
  const Position& pos = top.position();
  const Bitboard origins =
      san_detail::legal_origins(pos, parts.role, parts.to, parts.from_mask, parts.promotion != NONE_BYTE);
  // No legal move or several: the full reading says which. The move's flags are worked out
  // only for a consumer that keeps them.
  if (!origins || bb::many(origins)) return false;
  end = parts.end;
  const Move m = san_detail::move_with_flags(pos, parts.role, bb::lowest(origins), parts.to, parts.promotion);
  top.play(m, parts.role);
  any_move_ = true;
  nags_.clear();
  consumer_.move(top, frames_.size() - 1, m, std::string_view(text.data() + at, end - at), nags_);
  return true;
}

// A castling written "O-O" or "O-O-O" at byte `at` of `text`, with one "+" or "#" at most,
// checked and played, `end` set past it; false for any other word or a castling the rule
// forbids, which the full reading then decides (glyphs, zeros, errors). Kept out of line:
// inlined, it crowds the registers of the loops that read moves.
template <class Output>
[[gnu::noinline]] bool Machine<Output>::common_castling(std::string_view text, std::size_t at, std::size_t& end) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  auto is = [&](std::size_t i, char c) { return i < n && p[i] == c; };
  if (!(is(at + 1, '-') && is(at + 2, 'O'))) return false;
  end = at + 3;
  const bool castle_long = is(end, '-') && is(end + 1, 'O');
  if (castle_long) end += 2;
  if (is(end, '+') || is(end, '#')) ++end;
  if (end < n) {
    const auto c = static_cast<unsigned char>(p[end]);
    if (c >= 0x80 || text::ASCII_CLASS[c] == text::Ascii::Word) return false;
  }
  Frame& top = frames_.back();
  const Board& b = top.position().board();
  const Wing w = castle_long ? Wing::Long : Wing::Short;
  if (!b.may_castle(w, b.checkers)) return false;
  const auto path = b.castling_path(b.side, w);
  const Move m(path->king_from, path->rook_from, std::nullopt, Move::CASTLING);
  top.play(m, Role::King);
  any_move_ = true;
  nags_.clear();
  consumer_.move(top, frames_.size() - 1, m, std::string_view(text.data() + at, end - at), nags_);
  return true;
}

// The move `w[san_start, san_end)` of the word `w` at `at`, its glyphs in nags_.
template <class Output>
typename Machine<Output>::Step Machine<Output>::play_word(std::size_t at, std::string_view w, std::size_t san_start,
                                                         std::size_t san_end) {
  Frame& top = frames_.back();
  const std::string_view san = w.substr(san_start, san_end - san_start);
  const SanAnswer answer = read_san(top.position(), san);
  if (!answer.ok()) return fail_at(kind_of(answer.error()), at, scanner_.utf8(w));
  const Move m = answer.move();
  top.play(m);
  any_move_ = true;
  consumer_.move(top, frames_.size() - 1, m, san, nags_);
  return Step::Go;
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::result(GameResult r, std::size_t end) {
  result_token_ = true;
  consumer_.result(r);
  return end_game(scanner_.number, scanner_.column(end));
}

template <class Output>
typename Machine<Output>::Step Machine<Output>::end_game(std::uint64_t line, std::uint64_t column) {
  if (frames_.size() > 1) return fail(ErrorKind::UnterminatedVariation, line, column);
  if (!any_tag_ && !any_move_ && !result_token_) return Step::Phantom;
  if (!result_token_) consumer_.result(tag_result_);
  return Step::Game;
}

// ---- the readers ----

template <class Output>
BasicReader<Output>::BasicReader(Source source, bool skip_errors)
    : machine_(std::make_unique<Machine<Output>>(std::move(source), skip_errors)) {}
template <class Output>
BasicReader<Output>::BasicReader(BasicReader&&) noexcept = default;
template <class Output>
BasicReader<Output>& BasicReader<Output>::operator=(BasicReader&&) noexcept = default;
template <class Output>
BasicReader<Output>::~BasicReader() = default;
template <class Output>
Status BasicReader<Output>::next(Output& out) {
  return machine_->next(out);
}
template <class Output>
const PgnError& BasicReader<Output>::error() const {
  return machine_->error;
}
template <class Output>
Source& BasicReader<Output>::source() {
  return machine_->source();
}
template <class Output>
std::uint64_t BasicReader<Output>::game_start() const {
  return machine_->game_start;
}
template <class Output>
std::uint64_t BasicReader<Output>::game_start_line() const {
  return machine_->game_start_line;
}
template <class Output>
void BasicReader<Output>::read_by_lines() {
  machine_->from_buffer = false;
}

template class BasicReader<Game>;
template class BasicReader<MainLine>;
template class BasicReader<Checked>;
template class BasicReader<Tags>;

Count count_games(Source source) {
  Checker c(std::move(source), true);
  Checked nothing;
  Count out;
  for (;;) {
    Status s = c.next(nothing);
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
