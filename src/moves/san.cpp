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

// Origins of the legal moves onto `to` by units of the side to move of role `role` standing
// in `from_mask`, castling aside; pawns reaching the last rank count only when `promotes`,
// and only pawns may promote. Only units on a leap or line to `to` are looked at, and
// their legality is settled from the checkers and pins the position holds; en passant,
// which can uncover a check along the rank, goes to the generator.
[[gnu::always_inline]] inline Bitboard legal_origins(const Position& pos, Role role, Square to, Bitboard from_mask,
                                                     bool promotes) {
  const Board& b = pos.board();
  const Colour us = b.side;
  const Bitboard occ = b.occupied(), theirs = b.pieces(~us);
  if (bb::has(b.pieces(us), to)) return 0;
  Bitboard candidates = b.pieces(us, role) & from_mask;
  if (role == Role::Pawn) {
    const bool last_rank = rank_of(to) == (us == Colour::White ? Rank::R8 : Rank::R1);
    if (last_rank != promotes) return 0;
    Bitboard reach = 0;
    if (bb::has(theirs, to)) {
      reach = pawn_attacks(~us, to);
    } else {
      if (pos.ep_square() == to) {
        Bitboard legal = 0;
        for (Bitboard c = pawn_attacks(~us, to) & candidates; c;) {
          Square from = bb::pop(c);
          if (find_legal_move(pos, from, to, std::nullopt)) legal |= bb::of(from);
        }
        return legal;  // no push lands there: the double-stepped pawn stands in front
      }
      // A pawn never stands on its first rank, so nothing pushes onto ranks 1-2 (7-8 for Black).
      const int back = us == Colour::White ? -8 : 8;
      const int rel = us == Colour::White ? int(rank_of(to)) : 7 - int(rank_of(to));
      const Square one = Square(int(to) + back);
      if (rel < 2) {
      } else if (bb::has(occ, one)) {
        reach = bb::of(one);
      } else if (rel == 3) {
        reach = bb::of(Square(int(to) + 2 * back));
      }
    }
    candidates &= reach;
  } else {
    if (promotes) return 0;
    switch (role) {
      case Role::Knight: candidates &= knight_attacks(to); break;
      case Role::Bishop: candidates &= bishop_rays(to); break;
      case Role::Rook: candidates &= rook_rays(to); break;
      case Role::Queen: candidates &= rook_rays(to) | bishop_rays(to); break;
      default: {
        if (!(candidates & king_attacks(to))) return 0;
        return b.attacked(to, occ ^ candidates, ~us) ? 0 : candidates;
      }
    }
    if (role != Role::Knight)
      for (Bitboard c = candidates; c;) {
        Square from = bb::pop(c);
        if (between(from, to) & occ) candidates ^= bb::of(from);
      }
  }
  if (!candidates) return 0;
  // Elsewhere than the king: onto the one checker or between it and the king; nowhere in
  // double check. A pinned unit stays on its pin line.
  const Bitboard checkers = pos.checkers().bits;
  const Square king = b.king(us);
  if (checkers && (bb::many(checkers) || !bb::has(checkers | between(king, bb::lowest(checkers)), to))) return 0;
  for (Bitboard pinned = candidates & pos.pinned().bits; pinned;) {
    Square from = bb::pop(pinned);
    if (!bb::has(line(king, from), to)) candidates ^= bb::of(from);
  }
  return candidates;
}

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
      Bitboard rivals = legal_origins(pos, role, m.destination, ~bb::of(m.origin), false);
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

SanAnswer resolve_san(const Position& pos, Role role, Bitboard from_mask, Square to, std::uint8_t promotion) {
  using Err = MoveParseError;
  const Bitboard origins = legal_origins(pos, role, to, from_mask, promotion != NONE_BYTE);
  if (!origins) return SanAnswer::of(Err::NoSuchMove);
  if (bb::many(origins)) return SanAnswer::of(Err::Ambiguous);
  const Board& b = pos.board();
  std::uint8_t flags = bb::has(b.pieces(~b.side), to) ? Move::CAPTURE : 0;
  if (role == Role::Pawn && pos.ep_square() == to) flags = Move::CAPTURE | Move::EN_PASSANT;
  Move m(bb::lowest(origins), to, std::nullopt, flags);
  m.promotion_byte = promotion;
  return SanAnswer::of(m);
}

}  // namespace varo
