// A position: the board layer (placement, side, castling rights, en-passant file, hash,
// checkers, pinned units) plus the library's clocks. Positions are immutable values;
// playing a move returns a new one.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "bitboard/attacks.hpp"
#include "error/error.hpp"
#include "error/expected.hpp"
#include "position/board.hpp"

namespace varo {

struct Clocks {
  std::uint32_t halfmove_clock = 0;
  std::uint32_t fullmove_number = 1;
  bool known = true;
};

class Position {
 public:
  // Checks `board` against the invariants every position keeps and computes its hash,
  // checkers and pinned units. Fails with FenError::Castling for a castling right without
  // its king and rook, FenError::EnPassant for an en-passant file no double step can have
  // made, and FenError::IllegalPosition for anything else.
  static Expected<Position, FenError> build(const Board& board, Clocks clocks);

  // The Chess960 start with Scharnagl number `n` mod 960 (518 is the classic array): both
  // sides mirror each other and hold both castling rights; White to move, clocks 0 and 1.
  static Position chess960_start(unsigned n);
  // The classic start, chess960_start(518).
  static const Position& standard_start();

  const Board& board() const { return board_; }
  SquareSet by_role(Role r) const { return SquareSet(board_.pieces(r)); }
  SquareSet by_colour(Colour c) const { return SquareSet(board_.pieces(c)); }
  SquareSet by_piece(Role r, Colour c) const { return SquareSet(board_.pieces(c, r)); }
  SquareSet occupied() const { return SquareSet(board_.occupied()); }
  Colour side_to_move() const { return board_.side; }
  const CastlingRights& castling_rights() const { return board_.castling; }
  std::optional<File> ep_file() const {
    if (board_.ep_file == NONE_BYTE) return std::nullopt;
    return File(board_.ep_file);
  }
  // The square the double-stepping pawn passed over (rank 6 with White to move, else rank 3).
  std::optional<Square> ep_square() const { return board_.ep_square(); }
  // The board hash: placement, side, castling rights and en-passant file.
  std::uint64_t hash() const { return board_.hash; }
  SquareSet checkers() const { return SquareSet(board_.checkers); }
  SquareSet pinned() const { return SquareSet(board_.pinned); }
  bool in_check() const { return board_.checkers != 0; }
  std::uint32_t halfmove_clock() const { return clocks_.halfmove_clock; }
  std::uint32_t fullmove_number() const { return clocks_.fullmove_number; }
  bool clocks_known() const { return clocks_.known; }
  const Clocks& clocks() const { return clocks_; }

  std::optional<Role> role_at(Square s) const {
    if (!bb::has(board_.occupied(), s)) return std::nullopt;
    return board_.role_at(s);
  }
  std::optional<Colour> colour_at(Square s) const {
    if (bb::has(board_.pieces(Colour::White), s)) return Colour::White;
    if (bb::has(board_.pieces(Colour::Black), s)) return Colour::Black;
    return std::nullopt;
  }
  Square king_of(Colour c) const { return board_.king(c); }

  // Units of `c` attacking `s` with the current occupancy, pins ignored.
  SquareSet attackers(Square s, Colour c) const {
    return SquareSet(board_.attackers_to(s, board_.occupied(), c));
  }

  // The position after a legal move (origin, destination, promotion; castling as the king
  // taking its own rook). Clocks: the halfmove clock restarts on a pawn move or a capture,
  // the move number grows after Black's move; both saturate instead of wrapping.
  Position after(Square from, Square to, std::optional<Role> promotion) const;

  // after() without the hash update: hash() of the result is stale. Only for callers that
  // keep positions to themselves and never read the hash, such as the PGN reader.
  Position after_unhashed(Square from, Square to, std::optional<Role> promotion) const;
  // The same when the caller knows the moving unit's role; inlined, for the readers that
  // play a move per word.
  Position after_unhashed(Square from, Square to, std::optional<Role> promotion, Role role) const {
    return after_as<false>(from, to, promotion, role);
  }
  // after_unhashed() played on this position itself, and without the clocks either: hash(),
  // halfmove_clock() and fullmove_number() of the result are stale. For a holder that moves
  // one position along and reads neither (the PGN reader): copying a position just written
  // costs more than the move.
  [[gnu::always_inline]] void play_bare(Square from, Square to, std::optional<Role> promotion, Role role) {
    play_in_place<false, false>(from, to, promotion, role);
  }

  // The same placement and castling rights with the other side to move and no en-passant
  // file, clocks unchanged; nothing when the side to move is in check.
  std::optional<Position> null_moved() const;

  // Placement, side, castling rights, en-passant file and all three clock fields.
  bool operator==(const Position& o) const;

 private:
  template <bool Hash>
  [[gnu::always_inline]] Position after_as(Square from, Square to, std::optional<Role> promotion, Role role) const;
  template <bool Hash, bool Clocks = true>
  [[gnu::always_inline]] void play_in_place(Square from, Square to, std::optional<Role> promotion, Role role);

  Board board_;
  Clocks clocks_;
};

namespace detail {

// `r` is the role on `from`. Inlined into after() and after_unhashed(), the hot callers.
template <Colour Us, bool Hash>
[[gnu::always_inline]] inline void play_as(Board& b, Square from, Square to, std::optional<Role> promotion, Role r) {
  if constexpr (!Hash) {
    // One branch, nearly always not taken, sends castling, promotion and en passant on.
    const Square ep = make_square(File(b.ep_file & 7), Us == Colour::White ? Rank::R6 : Rank::R3);
    const bool onto_own = bb::has(b.pieces(Us), to), promotes = promotion.has_value();
    const bool special = onto_own | promotes | ((r == Role::Pawn) & (b.ep_file != NONE_BYTE) & (to == ep));
    if (!special) return b.move_unit<Us, Hash>(from, to, r);
  }
  if (bb::has(b.pieces(Us), to)) return b.castle<Us, Hash>(from, to);
  if (r == Role::Pawn) {
    if (promotion) return b.promote<Us, Hash>(from, to, *promotion);
    if (b.ep_square() == to) return b.en_passant<Us, Hash>(from, to);
  }
  b.move_unit<Us, Hash>(from, to, r);
}

inline std::uint32_t saturating_increment(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

}  // namespace detail

template <bool Hash, bool Clocks>
[[gnu::always_inline]] inline void Position::play_in_place(Square from, Square to, std::optional<Role> promotion,
                                                           Role role) {
  const Colour mover = board_.side;
  const bool resets = (role == Role::Pawn) | bb::has(board_.pieces(~mover), to);
  if (mover == Colour::White) detail::play_as<Colour::White, Hash>(board_, from, to, promotion, role);
  else detail::play_as<Colour::Black, Hash>(board_, from, to, promotion, role);
  board_.update_checks();
  if constexpr (!Clocks) return;
  clocks_.halfmove_clock = resets ? 0 : detail::saturating_increment(clocks_.halfmove_clock);
  if (mover == Colour::Black) clocks_.fullmove_number = detail::saturating_increment(clocks_.fullmove_number);
}

template <bool Hash>
[[gnu::always_inline]] inline Position Position::after_as(Square from, Square to, std::optional<Role> promotion,
                                                          Role role) const {
  Position next = *this;
  next.play_in_place<Hash>(from, to, promotion, role);
  return next;
}

}  // namespace varo
