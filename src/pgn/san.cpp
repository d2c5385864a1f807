/*
 * Resolves a SAN move text against a position without generating every move, and packs the move or
 * the error into one SanAnswer. Check and annotation marks are stripped and castling texts go
 * whole to move_from_san; then the piece letter, any promotion and the destination square are
 * parsed, and disambiguating letters narrow the origin squares. Origins are found by looking back
 * from the destination, and each one is checked against pins and checks, with en passant left to
 * find_legal_move. A second legal origin makes the text ambiguous.
 */
#include "pgn/san.hpp"

#include "moves/generator.hpp"
#include "moves/san.hpp"

namespace varo::pgn {

namespace {

constexpr int file_letter(char c) {
  c = ascii_lower(c);
  return c >= 'a' && c <= 'h' ? c - 'a' : -1;
}

// Promotion byte in bits 0-7, origin in 8-15, destination in 16-23, flags from bit 24; an error
// sits from bit 32 on as its value plus one, so any error value, the first included, is nonzero
// there.
SanAnswer pack(const Move& m) {
  return SanAnswer(m.promotion_byte) | SanAnswer(std::uint8_t(m.origin)) << 8 |
         SanAnswer(std::uint8_t(m.destination)) << 16 | SanAnswer(m.flags) << 24;
}

SanAnswer pack(MoveParseError e) { return SanAnswer(std::uint8_t(e) + 1) << 32; }

SanAnswer pack(const Expected<Move, MoveParseError>& r) { return r ? pack(*r) : pack(r.error()); }

}  // namespace

SanAnswer resolve_san_packed(const Position& pos, std::string_view text) {
  using Err = MoveParseError;
  // "Nf3+!?" becomes "Nf3"; stripping everything leaves nothing, which is malformed.
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?'))
    text.remove_suffix(1);
  if (text.empty()) return pack(Err::Malformed);
  char first = text.front();
  // Texts starting with O, 0 or o are castling or nothing, and move_from_san tells which.
  if (first == 'O' || first == '0' || first == 'o') return pack(move_from_san(pos, text));  // castling, or malformed

  Role role = Role::Pawn;
  switch (first) {
    case 'N': role = Role::Knight; break;
    case 'B': role = Role::Bishop; break;
    case 'R': role = Role::Rook; break;
    case 'Q': role = Role::Queen; break;
    case 'K': role = Role::King; break;
    default: break;
  }
  // Only upper-case letters name pieces, so in "bxc3" the 'b' stays and is read as a file.
  if (role != Role::Pawn) text.remove_prefix(1);

  std::optional<Role> promotion;
  if (auto eq = text.find('='); eq != std::string_view::npos) {
    // '=' must be followed by exactly one letter: in "e8=Q" it sits at index 2 of a size-4 text.
    if (eq + 2 != text.size()) return pack(Err::Malformed);
    switch (ascii_lower(text[eq + 1])) {
      case 'n': promotion = Role::Knight; break;
      case 'b': promotion = Role::Bishop; break;
      case 'r': promotion = Role::Rook; break;
      case 'q': promotion = Role::Queen; break;
      default: return pack(Err::Malformed);
    }
    text = text.substr(0, eq);
  }

  // Square name last; before it at most one file letter and one rank digit, in any order.
  char kept[4];
  // Separators are dropped first; "Nb1xd2" leaves "b1d2", four kept characters, and a fifth is
  // malformed.
  std::size_t n = 0;
  for (char c : text) {
    if (c == '-' || c == 'x') continue;
    if (n == sizeof kept) return pack(Err::Malformed);
    kept[n++] = c;
  }
  if (n < 2) return pack(Err::Malformed);
  int to_file = file_letter(kept[n - 2]);
  char to_rank = kept[n - 1];
  if (to_file < 0 || to_rank < '1' || to_rank > '8') return pack(Err::Malformed);
  const Square to = make_square(File(to_file), Rank(to_rank - '1'));

  const Board& b = pos.board();
  const Colour us = b.side;
  Bitboard from_mask = b.pieces(us, role);
  bool file_seen = false, rank_seen = false;
  // Only the characters before the square disambiguate; in "Rad1" the 'a' keeps rooks on file a.
  for (std::size_t i = 0; i + 2 < n; ++i) {
    char c = kept[i];
    if (int f = file_letter(c); f >= 0 && !file_seen) {
      file_seen = true;
      from_mask &= bb::file(File(f));
    } else if (c >= '1' && c <= '8' && !rank_seen) {
      rank_seen = true;
      from_mask &= bb::rank(Rank(c - '1'));
    } else {
      return pack(Err::Malformed);
    }
  }

  const Bitboard occ = b.occupied();
  const Bitboard theirs = b.pieces(~us);
  if (bb::has(b.pieces(us), to)) return pack(Err::NoSuchMove);

  Bitboard candidates;
  // En passant is the one move whose legality the pins and checks below do not settle.
  bool slow = false;
  if (role == Role::Pawn) {
    const bool last_rank = rank_of(to) == (us == Colour::White ? Rank::R8 : Rank::R1);
    if (last_rank != promotion.has_value()) return pack(Err::NoSuchMove);
    const int back = us == Colour::White ? -8 : 8;
    candidates = 0;
    if (bb::has(theirs, to)) {
      // Pawns of ours that attack the destination are found as the squares an opposing pawn there
      // would attack.
      candidates = pawn_attacks(~us, to);
    } else {
      auto ep = pos.ep_square();
      if (ep && *ep == to) {
        candidates = pawn_attacks(~us, to);
        slow = true;  // en passant can uncover a check along the rank
      }
      // A pawn never stands on its first rank, so nothing pushes onto ranks 1-2 (7-8 for Black).
      const int rel = us == Colour::White ? int(rank_of(to)) : 7 - int(rank_of(to));
      // The square one step behind the destination: for White going to e4, it is e3.
      Square one = Square(int(to) + back);
      if (rel < 2) {
      } else if (bb::has(occ, one)) {
        // An occupied square behind stops a double push too; only our own pawn there can make the
        // single push.
        if (bb::has(b.pieces(us, Role::Pawn), one)) candidates |= bb::of(one);
      } else if (rank_of(to) == (us == Colour::White ? Rank::R4 : Rank::R5)) {
        candidates |= bb::of(Square(int(to) + 2 * back));
      }
    }
    // from_mask holds only our pawns, so a double-push origin with no pawn on it is dropped here.
    candidates &= from_mask;
  } else {
    if (promotion) return pack(Err::NoSuchMove);
    switch (role) {
      case Role::Knight: candidates = knight_attacks(to); break;
      case Role::Bishop: candidates = bishop_attacks(to, occ); break;
      case Role::Rook: candidates = rook_attacks(to, occ); break;
      case Role::Queen: candidates = queen_attacks(to, occ); break;
      default: candidates = king_attacks(to); break;
    }
    candidates &= from_mask;
  }
  if (!candidates) return pack(Err::NoSuchMove);

  std::optional<Move> found;
  const Square king = b.king(us);
  const Bitboard pinned = pos.pinned().bits;
  const Bitboard checkers = pos.checkers().bits;
  // Where a unit other than the king may land: anywhere, or onto the one checker or
  // between it and the king; nowhere in double check.
  Bitboard targets = ~Bitboard(0);
  // In double check no other unit can help; in single check it must capture the checker or block.
  if (checkers) targets = bb::many(checkers) ? 0 : checkers | between(king, bb::lowest(checkers));
  // En passant lands on an empty square, so it gets no flag here; find_legal_move builds that move
  // itself.
  const std::uint8_t flags = bb::has(theirs, to) ? Move::CAPTURE : 0;
  for (Bitboard c = candidates; c;) {
    Square from = bb::pop(c);
    std::optional<Move> legal;
    if (slow) {
      legal = find_legal_move(pos, from, to, promotion);
    } else if (role == Role::King) {
      // The king's origin is removed from the occupancy so a slider checking it along a line still
      // covers the square it steps back to.
      if (!(pos.attackers_to(to, occ ^ bb::of(from)) & theirs)) legal = Move(from, to, std::nullopt, flags);
    } else if (bb::has(targets, to) && (!bb::has(pinned, from) || bb::has(line(king, from), to))) {
      legal = Move(from, to, promotion, flags);
    }
    if (!legal) continue;
    // Two legal origins, such as two knights that both reach the square, make the text ambiguous.
    if (found) return pack(Err::Ambiguous);
    found = legal;
  }
  if (!found) return pack(Err::NoSuchMove);
  return pack(*found);
}

}  // namespace varo::pgn
