/*
 * Validates boards into positions and computes what a board implies: the FEN castling field, the
 * XOR hash, the Chess960 start arrays and null moves. build is the one gate. chess960_start and
 * null_moved both hand their boards to it, and it stores the hash and, through update_checks, the
 * checkers and pins. after and after_unhashed read the moving role off the board and pass it to
 * the inline move code in the header.
 */
#include "position/position.hpp"


namespace varo {

// The letters KQkq are used only when every held right uses a rook on the a or h file; one rook on
// any other file switches all rights to file letters. Slots run White short, White long, Black
// short, Black long, and the output keeps that order.
std::string CastlingRights::to_fen_field() const {
  if (!any()) return "-";
  bool standard = true;
  for (int slot = 0; slot < 4; ++slot) {
    std::uint8_t want = (slot & 1) ? 0 : 7;  // long rooks on a, short rooks on h
    if (files[slot] != NONE_BYTE && files[slot] != want) standard = false;
  }
  std::string out;
  for (int slot = 0; slot < 4; ++slot) {
    if (files[slot] == NONE_BYTE) continue;
    char c = standard ? ((slot & 1) ? 'q' : 'k') : char('a' + files[slot]);
    if (slot < 2) c = char(c - 'a' + 'A');
    out += c;
  }
  return out;
}

// XOR of one key per unit, per castling right, for the en-passant file and for Black to move.
// Visiting order therefore does not matter, and XORing the same key again removes it.
std::uint64_t Board::compute_hash() const {
  std::uint64_t h = 0;
  for (int c = 0; c < COLOUR_NB; ++c)
    for (int r = 0; r < ROLE_NB; ++r)
      for (Bitboard b = colours[c] & roles[r]; b;) h ^= zobrist::unit(Colour(c), Role(r), bb::pop(b));
  for (int slot = 0; slot < 4; ++slot)
    if (castling.files[slot] != NONE_BYTE) h ^= zobrist::castling(Colour(slot >> 1), File(castling.files[slot]));
  if (ep_file != NONE_BYTE) h ^= zobrist::en_passant(File(ep_file));
  if (side == Colour::Black) h ^= zobrist::side();
  return h;
}


Expected<Position, FenError> Position::build(const Board& board, Clocks clocks) {
  const Board& b = board;
  // Castling rights: a rook of that colour on its back rank, the king on the same rank,
  // short rooks above the king's file and long rooks below it.
  for (Colour c : {Colour::White, Colour::Black}) {
    if (!b.castling.any(c)) continue;
    Bitboard rank = bb::rank(back_rank(c));
    Bitboard kings = b.pieces(c, Role::King) & rank;
    if (!kings) return Unexpected{FenError::Castling};
    int king_file = index(file_of(bb::lowest(kings)));
    for (Wing w : {Wing::Short, Wing::Long}) {
      auto f = b.castling.get(c, w);
      if (!f) continue;
      Square rook = make_square(*f, back_rank(c));
      if (!bb::has(b.pieces(c, Role::Rook), rook)) return Unexpected{FenError::Castling};
      // A short rook must stand above the king's file and a long rook below it; a rook on the
      // king's own file fails both tests.
      if (w == Wing::Short ? index(*f) <= king_file : index(*f) >= king_file) return Unexpected{FenError::Castling};
    }
  }
  // En passant: the passed-over square and the origin empty, the double-stepped pawn there.
  Colour us = b.side, them = ~b.side;
  std::optional<Square> ep_from, ep_pawn;
  if (auto ep = b.ep_square()) {
    File f = file_of(*ep);
    // With White to move, Black just stepped from rank 7 to rank 5 over rank 6; with Black to
    // move, White stepped from rank 2 to 4 over 3.
    ep_from = make_square(f, us == Colour::White ? Rank::R7 : Rank::R2);
    ep_pawn = make_square(f, us == Colour::White ? Rank::R5 : Rank::R4);
    Bitboard occ = b.occupied();
    if (bb::has(occ, *ep) || bb::has(occ, *ep_from) || !bb::has(b.pieces(them, Role::Pawn), *ep_pawn))
      return Unexpected{FenError::EnPassant};
  }
  // Units: one king each, at most 16 units and 8 pawns, no pawn on a back rank, role and
  // colour sets consistent.
  Bitboard all_roles = 0;
  for (int r = 0; r < ROLE_NB; ++r) {
    if (all_roles & b.roles[r]) return Unexpected{FenError::IllegalPosition};
    all_roles |= b.roles[r];
  }
  if ((b.colours[0] & b.colours[1]) || all_roles != b.occupied()) return Unexpected{FenError::IllegalPosition};
  for (Colour c : {Colour::White, Colour::Black}) {
    if (bb::count(b.pieces(c, Role::King)) != 1 || bb::count(b.pieces(c)) > 16 ||
        bb::count(b.pieces(c, Role::Pawn)) > 8)
      return Unexpected{FenError::IllegalPosition};
  }
  if (b.pieces(Role::Pawn) & (bb::RANK_1 | bb::RANK_8)) return Unexpected{FenError::IllegalPosition};

  Position p;
  p.board_ = board;
  p.board_.hash = board.compute_hash();
  p.clocks_ = clocks;
  // The side that just moved must not have its king attacked by the side to move.
  if (b.attacked(b.king(them), b.occupied(), us)) return Unexpected{FenError::IllegalPosition};
  p.board_.update_checks();
  if (ep_from && p.board_.checkers) {
    Square k = b.king(us);
    // Under check the en-passant file stands only if each checker is the double-stepped pawn, or a
    // piece whose line to our king runs through that pawn's origin, which is a check the step
    // uncovered.
    for (Bitboard c = p.board_.checkers; c;) {
      Square s = bb::pop(c);
      if (s != *ep_pawn && !bb::has(between(s, k), *ep_from)) return Unexpected{FenError::EnPassant};
    }
  }
  return p;
}

Position Position::chess960_start(unsigned n) {
  n %= 960;
  Role back[8];
  bool taken[8] = {};
  auto place = [&](int file, Role r) {
    back[file] = r;
    taken[file] = true;
  };
  // The k-th empty file from file a upwards.
  auto nth_empty = [&](unsigned k) {
    for (int f = 0; f < 8; ++f)
      if (!taken[f] && k-- == 0) return f;
    return -1;
  };
  // For n = 518: the light bishop goes on file 2*2+1 = f and the dark bishop on 2*1 = c. The queen
  // goes on empty file number 2 of a b d e g h, which is d.
  place(int(2 * (n % 4) + 1), Role::Bishop);    // light squares: b, d, f, h
  place(int(2 * ((n / 4) % 4)), Role::Bishop);  // dark squares: a, c, e, g
  place(nth_empty((n / 16) % 6), Role::Queen);
  static constexpr int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  // KNIGHTS holds the ten index pairs into the five files still empty, and n / 96 runs from 0 to
  // 9. For 518 the pair is {1, 3}, which picks b and g out of a b e g h.
  const int* kn = KNIGHTS[n / 96];
  // Both indices are resolved before either knight is placed, so both count over the same five
  // empty files.
  int first = nth_empty(unsigned(kn[0]));
  int second = nth_empty(unsigned(kn[1]));
  place(first, Role::Knight);
  place(second, Role::Knight);
  // The last three empty files take rook, king, rook in that order, so the king always stands
  // between the rooks as build requires; 518 ends as R N B Q K B N R.
  int rook_a = nth_empty(0);
  place(rook_a, Role::Rook);
  place(nth_empty(0), Role::King);
  int rook_h = nth_empty(0);
  place(rook_h, Role::Rook);

  Board b;
  for (int f = 0; f < 8; ++f) {
    b.roles[index(back[f])] |= bb::of(Square(f)) | bb::of(Square(56 + f));
    b.roles[index(Role::Pawn)] |= bb::of(Square(8 + f)) | bb::of(Square(48 + f));
  }
  b.colours[0] = 0xFFFFULL;
  b.colours[1] = 0xFFFFULL << 48;
  b.castling = CastlingRights{{std::uint8_t(rook_h), std::uint8_t(rook_a), std::uint8_t(rook_h), std::uint8_t(rook_a)}};
  return *build(b, Clocks{});
}

const Position& Position::standard_start() {
  static const Position start = chess960_start(518);
  return start;
}

Position Position::after(Square from, Square to, std::optional<Role> promotion) const {
  return after_as<true>(from, to, promotion, board_.role_at(from));
}

Position Position::after_unhashed(Square from, Square to, std::optional<Role> promotion) const {
  return after_as<false>(from, to, promotion, board_.role_at(from));
}

// Hash, checkers and pins are derived values and are left out, so positions that differ only in a
// stale hash compare equal.
bool Position::operator==(const Position& o) const {
  const Board& a = board_;
  const Board& b = o.board_;
  for (int r = 0; r < ROLE_NB; ++r)
    if (a.roles[r] != b.roles[r]) return false;
  return a.colours[0] == b.colours[0] && a.colours[1] == b.colours[1] && a.side == b.side &&
         a.castling == b.castling && a.ep_file == b.ep_file &&
         clocks_.halfmove_clock == o.clocks_.halfmove_clock && clocks_.fullmove_number == o.clocks_.fullmove_number &&
         clocks_.known == o.clocks_.known;
}

std::optional<Position> Position::null_moved() const {
  if (in_check()) return std::nullopt;
  Board b = board_;
  b.side = ~b.side;
  b.ep_file = NONE_BYTE;
  // build recomputes the hash, checkers and pins for the new side to move; any failure becomes
  // nullopt.
  auto built = build(b, clocks_);
  if (!built) return std::nullopt;
  return *built;
}

}  // namespace varo
