// The words of movetext: move numbers, results, glyph suffixes, numeric glyphs and moves,
// taken apart without the position they are played in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bitboard/bitboard.hpp"
#include "pgn/text.hpp"
#include "types/types.hpp"

namespace varo::pgn::read {

inline bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The byte after the move number that opens `w`: its longest prefix of digits and ".".
inline std::size_t number_end(std::string_view w) {
  std::size_t k = 0;
  while (k < w.size() && is_number_char(w[k])) ++k;
  return k;
}

// The start of the "!"/"?" suffix of `w[from, ...)`.
inline std::size_t glyph_suffix(std::string_view w, std::size_t from) {
  std::size_t e = w.size();
  while (e > from && (w[e - 1] == '!' || w[e - 1] == '?')) --e;
  return e;
}

// Where a castling written with zeros ("0-0", "0-0-0", then one "+" or "#" at most) starts
// in `w`, a word without its glyph suffix: at its start or right after a move number ending
// in "." ("12.0-0"). npos when `w` is no such castling.
inline std::size_t zero_castling(std::string_view w) {
  std::string_view core = w;
  if (!core.empty() && (core.back() == '+' || core.back() == '#')) core.remove_suffix(1);
  for (std::string_view castle : {std::string_view("0-0-0"), std::string_view("0-0")}) {
    if (!core.ends_with(castle)) continue;
    const std::size_t at = core.size() - castle.size();
    if (at == 0 || (w[at - 1] == '.' && number_end(w) >= at)) return at;
    return std::string_view::npos;
  }
  return std::string_view::npos;
}

// The number of a numeric glyph (what follows "$"): digits with an optional leading "+",
// at most 65535.
inline std::optional<std::uint16_t> nag_number(std::string_view w) {
  std::size_t i = !w.empty() && w[0] == '+';
  if (i == w.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9') return std::nullopt;
    if ((value = value * 10 + std::uint32_t(w[i] - '0')) > 65535) return std::nullopt;
  }
  return std::uint16_t(value);
}

// "!" 1, "?" 2, "!!" 3, "??" 4, "!?" 5, "?!" 6, scanned greedily in pairs from the left.
inline void glyphs(std::string_view s, std::vector<std::uint16_t>& out) {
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

// A move word of the common shape, taken apart as the line is scanned.
struct SanParts {
  Role role;
  Square to;
  std::uint8_t promotion;  // the role, or NONE_BYTE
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
  // The piece letters by a table, any other byte a pawn: a switch on the letter would jump
  // through a table of its own, and that jump no predictor foresees.
  static constexpr auto ROLE_OF = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(std::uint8_t(Role::Pawn));
    t['N'] = std::uint8_t(Role::Knight);
    t['B'] = std::uint8_t(Role::Bishop);
    t['R'] = std::uint8_t(Role::Rook);
    t['Q'] = std::uint8_t(Role::Queen);
    t['K'] = std::uint8_t(Role::King);
    return t;
  }();
  // What the bytes of a move's head are; one lookup each.
  enum : std::uint8_t { FILE_LETTER = 1, RANK_DIGIT = 2, TAKES = 4 };
  static constexpr auto HEAD_CLASS = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'h'; ++c) t[c] = FILE_LETTER;
    for (int c = '1'; c <= '8'; ++c) t[c] = RANK_DIGIT;
    t['x'] = TAKES;
    return t;
  }();
  const auto head = [&](std::size_t at) { return HEAD_CLASS[static_cast<unsigned char>(p[at])]; };
  // Nearly every move has one of four heads, told apart from the classes of its first four
  // bytes (after the piece letter, if any) by one lookup, not by branches no predictor
  // foresees: "f3", "xf3", "bf3" or "1f3", "bxf3" or "1xf3". The table gives where the
  // destination is written, or GENERAL for any other head, which the general scan below
  // reads the same way, as it does a word with too few bytes left on the line to look.
  constexpr std::uint8_t GENERAL = 3;
  static constexpr auto HEAD_SHAPE = [] {
    std::array<std::uint8_t, 1 << 12> t{};
    for (unsigned key = 0; key < t.size(); ++key) {
      const unsigned c0 = key & 7, c1 = key >> 3 & 7, c2 = key >> 6 & 7, c3 = key >> 9 & 7;
      if ((c0 & FILE_LETTER) && (c1 & RANK_DIGIT)) t[key] = 0;
      else if ((c1 & FILE_LETTER) && (c2 & RANK_DIGIT) && c0) t[key] = 1;
      else if ((c0 & (FILE_LETTER | RANK_DIGIT)) && (c1 & TAKES) && (c2 & FILE_LETTER) && (c3 & RANK_DIGIT)) t[key] = 2;
      else t[key] = GENERAL;
    }
    return t;
  }();
  // The origin hint a head's first byte gives: a file letter's file, a rank digit's rank;
  // every square for anything else ("x").
  static constexpr auto HINT_MASK = [] {
    std::array<Bitboard, 256> t{};
    t.fill(~Bitboard(0));
    for (int c = 0; c < 8; ++c) {
      t['a' + c] = bb::file(File(c));
      t['1' + c] = bb::rank(Rank(c));
    }
    return t;
  }();
  const Role role = Role(ROLE_OF[static_cast<unsigned char>(p[i])]);
  i += role != Role::Pawn;
  Bitboard mask = ~Bitboard(0);
  std::size_t dest = n;  // where the destination square is written
  if (n - i >= 4) {
    const std::uint8_t shape = HEAD_SHAPE[head(i) | head(i + 1) << 3 | head(i + 2) << 6 | head(i + 3) << 9];
    if (shape != GENERAL) dest = i + shape;
  }
  // A head goes on past the destination ("e2e4"): the general scan reads it.
  if (dest != n && dest + 2 < n && head(dest + 2)) dest = n;
  unsigned char to_file, to_rank;
  if (dest != n) {
    mask = HINT_MASK[static_cast<unsigned char>(p[i])] | -Bitboard(dest == i);
    to_file = p[dest];
    to_rank = p[dest + 1];
    i = dest + 2;
  } else {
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
    to_file = kept[k - 2];
    to_rank = kept[k - 1];
  }
  std::uint8_t promotion = NONE_BYTE;
  if (i < n && p[i] == '=') {
    if (i + 1 == n) return false;
    switch (p[i + 1]) {
      case 'N': promotion = std::uint8_t(Role::Knight); break;
      case 'B': promotion = std::uint8_t(Role::Bishop); break;
      case 'R': promotion = std::uint8_t(Role::Rook); break;
      case 'Q': promotion = std::uint8_t(Role::Queen); break;
      default: return false;
    }
    i += 2;
  }
  if (i < n && (p[i] == '+' || p[i] == '#')) ++i;
  if (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || text::ASCII_CLASS[c] == text::Ascii::Word) return false;
  }
  out.role = role;
  out.to = make_square(File(to_file - 'a'), Rank(to_rank - '1'));
  out.promotion = promotion;
  out.from_mask = mask;
  out.end = i;
  return true;
}

}  // namespace varo::pgn::read
