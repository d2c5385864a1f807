// The lines of PGN input and a byte position in the current one: line numbers and
// character columns, whitespace, words, and the way back to the next game after an error.
// It knows the format's characters and nothing of chess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pgn/source.hpp"
#include "pgn/text.hpp"

namespace varo::pgn::read {

class Scanner {
 public:
  explicit Scanner(Source s) : source_(std::move(s)) {}

  Source& source() { return source_; }
  // Whether the input stopped rather than ended (see Source::stop).
  bool stopped() const { return source_.stop() != Source::Stop::None; }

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

  // Lines up to the first that starts with "[" right after a blank line, the way back to
  // the next game after a malformed one.
  void skip_to_next_game() {
    bool previous_blank = false;
    while (next_line()) {
      if (!line.empty() && line.front() == '[' && previous_blank) return;
      previous_blank = blank();
    }
  }

  // Moves to byte `p` of the line that starts at `start` and is line `number`: a byte of
  // the current line, or of a whole line in source().ahead() that is not skipped ("%"),
  // where a reader that passed over the lines between by itself goes on.
  void resume_at(const char* start, std::uint64_t at_number, const char* p) {
    if (start != line.data()) {
      source_.skip_to(start);
      number = at_number - 1;
      next_line();
    }
    pos = std::size_t(p - start);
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
    if (b < 0x80) return text::ASCII_CLASS[b] == text::Ascii::Space;
    auto c = text::decode(line, i, latin1());
    return text::is_space(c.cp) ? c.size : 0;
  }

  // ASCII whitespace, nearly all there is, is passed here; the rest goes to space_at.
  [[gnu::always_inline]] void skip_spaces() {
    const std::size_t n = line.size();
    while (pos < n) {
      const auto b = static_cast<unsigned char>(line[pos]);
      if (b >= 0x80) return skip_wide_spaces();
      if (text::ASCII_CLASS[b] != text::Ascii::Space) return;
      ++pos;
    }
  }

  // Whether the line holds only whitespace before byte `end`.
  bool blank_before(std::size_t end) const {
    for (std::size_t i = 0; i < end;) {
      std::size_t n = space_at(i);
      if (!n) return false;
      i += n;
    }
    return true;
  }
  bool blank() const { return blank_before(line.size()); }

  // The byte after the run of word characters from byte `i`.
  std::size_t word_end(std::size_t i) const {
    const std::size_t n = line.size();
    while (i < n) {
      auto b = static_cast<unsigned char>(line[i]);
      if (b < 0x80) {
        if (text::ASCII_CLASS[b] != text::Ascii::Word) break;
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
  [[gnu::noinline]] void skip_wide_spaces() {
    while (pos < line.size()) {
      std::size_t n = space_at(pos);
      if (!n) return;
      pos += n;
    }
  }

  Source source_;
  mutable bool classified_ = true;  // the empty line before the first is ASCII
  mutable bool ascii_ = true;
  mutable bool latin1_ = false;
};

}  // namespace varo::pgn::read
