#include "moves/san.hpp"

#include <array>

#include "moves/generator.hpp"

namespace varo {

namespace {

bool is_short_castling(const Move& m) { return castling_wing(m.origin, m.destination) == Wing::Short; }

constexpr int file_letter(char c) {
  c = ascii_lower(c);
  return c >= 'a' && c <= 'h' ? c - 'a' : -1;
}

// The role a SAN text's first byte names: a piece letter, else a pawn (by a table, as the
// letters come in no predictable order).
constexpr auto ROLE_OF_LETTER = [] {
  std::array<Role, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = san_piece_from_char(char(c)).value_or(Role::Pawn);
  return t;
}();

}  // namespace

std::string move_to_san(const Position& pos, const Move& m) {
  std::string out;
  if (m.is_castling()) {
    out = is_short_castling(m) ? "O-O" : "O-O-O";
  } else {
    Role role = pos.board().role_at(m.origin);
    if (role == Role::Pawn) {
      if (m.is_capture()) {
        out += file_char(file_of(m.origin));
        out += 'x';
      }
    } else {
      out += piece_char(Colour::White, role);
      // Rivals: other units of the role that may legally go to the destination.
      Bitboard rivals = san_detail::legal_origins(pos, role, m.destination, ~bb::of(m.origin), false);
      if (rivals) {
        if (!(rivals & bb::file(file_of(m.origin)))) out += file_char(file_of(m.origin));
        else if (!(rivals & bb::rank(rank_of(m.origin)))) out += rank_char(rank_of(m.origin));
        else out += square_name(m.origin);
      }
      if (m.is_capture()) out += 'x';
    }
    out += square_name(m.destination);
    if (auto p = m.promotion()) {
      out += '=';
      out += piece_char(Colour::White, *p);
    }
  }
  Position next = pos.after(m.origin, m.destination, m.promotion());
  if (next.in_check()) out += has_legal_move(next) ? '+' : '#';
  return out;
}

SanAnswer read_san(const Position& pos, std::string_view text) {
  using Err = MoveParseError;
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?'))
    text.remove_suffix(1);
  if (text.empty()) return SanAnswer::of(Err::Malformed);

  const char first = text.front();
  if (first == 'O' || first == '0' || first == 'o') {
    bool castle_short = text == "O-O" || text == "0-0" || text == "o-o";
    bool castle_long = text == "O-O-O" || text == "0-0-0" || text == "o-o-o";
    if (castle_short || castle_long) {
      // The castling rule of the generator, settled for this one move.
      const Wing w = castle_short ? Wing::Short : Wing::Long;
      const Board& b = pos.board();
      if (!b.may_castle(w, b.checkers)) return SanAnswer::of(Err::NoSuchMove);
      const auto path = b.castling_path(b.side, w);
      return SanAnswer::of(Move(path->king_from, path->rook_from, std::nullopt, Move::CASTLING));
    }
  }

  const Role role = ROLE_OF_LETTER[static_cast<unsigned char>(first)];
  if (role != Role::Pawn) text.remove_prefix(1);

  // "=" and a letter end the text; an "=" anywhere else is left among the characters below,
  // where it makes the text malformed.
  std::optional<Role> promotion;
  if (text.size() >= 2 && text[text.size() - 2] == '=') {
    promotion = promotion_from_char(text.back());
    if (!promotion) return SanAnswer::of(Err::Malformed);
    text.remove_suffix(2);
  }

  // Square name last; before it at most one file letter and one rank digit, in any order.
  // Any other byte, non-ASCII ones included, makes the text malformed.
  char kept[4];
  std::size_t n = 0;
  for (char c : text) {
    if (c == '-' || c == 'x') continue;
    if (n == sizeof kept) return SanAnswer::of(Err::Malformed);
    kept[n++] = c;
  }
  if (n < 2) return SanAnswer::of(Err::Malformed);
  const int to_file = file_letter(kept[n - 2]);
  const char to_rank = kept[n - 1];
  if (to_file < 0 || to_rank < '1' || to_rank > '8') return SanAnswer::of(Err::Malformed);
  const Square to = make_square(File(to_file), Rank(to_rank - '1'));
  Bitboard from_mask = ~Bitboard(0);
  bool file_seen = false, rank_seen = false;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    char c = kept[i];
    if (int f = file_letter(c); f >= 0 && !file_seen) {
      file_seen = true;
      from_mask &= bb::file(File(f));
    } else if (c >= '1' && c <= '8' && !rank_seen) {
      rank_seen = true;
      from_mask &= bb::rank(Rank(c - '1'));
    } else {
      return SanAnswer::of(Err::Malformed);
    }
  }

  return resolve_san(pos, role, from_mask, to, promotion ? std::uint8_t(*promotion) : NONE_BYTE);
}

}  // namespace varo
