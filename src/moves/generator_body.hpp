// The legal move generator, perft and their visitors, written once for two slider backends.
//
// This file is included twice, each time inside its own namespace, by generator_magic.cpp
// and generator_pext.cpp, after they define `rook_att(Square, Bitboard)` and
// `bishop_att(Square, Bitboard)`. The PEXT copy is compiled for BMI2, so the two copies
// must not share symbols; that is why it has no include guard and includes nothing.
//
// generate<Us>(board, visitor) reports legal moves grouped by role (pawns, en passant,
// knights, bishops, rooks, queens, king with its castlings), origins ascending and each
// unit's destinations as a set. Checks and pins are the ones a position's board holds;
// only perft's own boards, made without them, have them worked out once per node. In check
// the targets are the check ray, in double check only the king moves, and only king moves,
// en passant and castling need the attack test.

// The attack test of position/board.hpp reads its sliders through this backend's lookups.
struct Sliders {
  static Bitboard rook(Square s, Bitboard occ) { return rook_att(s, occ); }
  static Bitboard bishop(Square s, Bitboard occ) { return bishop_att(s, occ); }
};

// `b` is restrict-qualified: no visitor writes to the board it reads (counts, move lists and
// child boards are elsewhere), so the board's fields stay in registers across the
// visitor's stores.
template <Colour Us, class V>
inline void generate(const Board& __restrict b, V& v) {
  constexpr Colour Them = ~Us;
  constexpr int UP = bb::up<Us>();
  const Bitboard us = b.pieces(Us);
  const Bitboard them = b.pieces(Them);
  const Bitboard occ = us | them;
  const Square ksq = b.king(Us);
  const Bitboard from_mask = v.from_mask();
  const Bitboard to_mask = v.to_mask();
  // The board's own side is Us: said here so the legality core's reads of it fold away
  // (checked where assertions are on, as in the fuzz-replay build).
  assert(b.side == Us);
  if (b.side != Us) __builtin_unreachable();
  // The checks a position holds; perft's own boards, made without them, work them out.
  // Plain names rather than a structured binding, which the lambdas below could not capture
  // under clang 14.
  const Board::Checks checks = V::FRESH_BOARDS ? b.template find_checks<Sliders>() : Board::Checks{b.checkers, b.pinned};
  const Bitboard checkers = checks.checkers, pinned = checks.pinned;

  if (!bb::many(checkers)) {
    const Bitboard checkmask = checkers ? between(ksq, bb::lowest(checkers)) | checkers : ~Bitboard(0);
    const Bitboard tmask = checkmask & ~us & to_mask;
    const Bitboard rank7 = bb::relative_rank<Us>(Rank::R7);
    const Bitboard rank3 = bb::relative_rank<Us>(Rank::R3);
    const Bitboard empty = ~occ;
    const Bitboard pawns = b.pieces(Us, Role::Pawn) & from_mask;

    // Pawns one by one: pushes and captures as one ascending set per pawn.
    auto one_pawn = [&](Square from) {
      Bitboard fb = bb::of(from);
      Bitboard push1 = bb::shift<UP>(fb) & empty;
      Bitboard push2 = bb::shift<UP>(push1 & rank3) & empty;
      Bitboard t = (push1 | push2 | (pawn_attacks(Us, from) & them)) & tmask;
      if (pinned & fb) t &= line(ksq, from);
      if (fb & rank7) v.promotions(from, t);
      else v.template moves<Role::Pawn>(from, t);
    };
    if constexpr (V::BULK) {
      constexpr int LEFT = Us == Colour::White ? bb::NORTH_WEST : bb::SOUTH_WEST;
      constexpr int RIGHT = Us == Colour::White ? bb::NORTH_EAST : bb::SOUTH_EAST;
      Bitboard free = pawns & ~pinned;
      Bitboard low = free & ~rank7, high = free & rank7;
      Bitboard push1 = bb::shift<UP>(low) & empty;
      Bitboard push2 = bb::shift<UP>(push1 & rank3) & empty;
      v.add(bb::count(push1 & tmask) + bb::count(push2 & tmask) +
            bb::count(bb::shift<LEFT>(low) & them & tmask) + bb::count(bb::shift<RIGHT>(low) & them & tmask));
      if (high) {
        Bitboard promo = (bb::shift<UP>(high) & empty & tmask);
        v.add(4 * (bb::count(promo) + bb::count(bb::shift<LEFT>(high) & them & tmask) +
                   bb::count(bb::shift<RIGHT>(high) & them & tmask)));
      }
      for (Bitboard p = pawns & pinned; p;) one_pawn(bb::pop(p));
    } else {
      for (Bitboard p = pawns; p;) one_pawn(bb::pop(p));
    }

    if (b.ep_file != NONE_BYTE) {
      const Square to = make_square(File(b.ep_file), Us == Colour::White ? Rank::R6 : Rank::R3);
      const Square taken = make_square(File(b.ep_file), Us == Colour::White ? Rank::R5 : Rank::R4);
      // In check the capture must take the checker or land on the check ray.
      if ((to_mask & bb::of(to)) && (!checkers || ((checkers & bb::of(taken)) || (checkmask & bb::of(to))))) {
        for (Bitboard c = pawn_attacks(Them, to) & pawns; c;) {
          Square from = bb::pop(c);
          // Both pawns leave their squares at once, which may uncover the king to a
          // slider; any other check is the one the check ray above already answers.
          Bitboard o = occ ^ bb::of(from) ^ bb::of(taken) ^ bb::of(to);
          if (b.template attackers_to_but_pawns_and_king<Sliders, true>(ksq, o, Them)) continue;
          v.en_passant(from, to);
        }
      }
    }
    if constexpr (V::EARLY_EXIT) if (v.done()) return;

    for (Bitboard p = b.pieces(Us, Role::Knight) & ~pinned & from_mask; p;) {
      Square from = bb::pop(p);
      v.template moves<Role::Knight>(from, knight_attacks(from) & tmask);
    }
    auto sliders = [&]<Role R>(Bitboard units) {
      for (; units;) {
        Square from = bb::pop(units);
        Bitboard t;
        if constexpr (R == Role::Bishop) t = bishop_att(from, occ);
        else if constexpr (R == Role::Rook) t = rook_att(from, occ);
        else t = bishop_att(from, occ) | rook_att(from, occ);
        t &= tmask;
        if (pinned & bb::of(from)) t &= line(ksq, from);
        v.template moves<R>(from, t);
      }
    };
    sliders.template operator()<Role::Bishop>(b.pieces(Us, Role::Bishop) & from_mask);
    sliders.template operator()<Role::Rook>(b.pieces(Us, Role::Rook) & from_mask);
    sliders.template operator()<Role::Queen>(b.pieces(Us, Role::Queen) & from_mask);
    if constexpr (V::EARLY_EXIT) if (v.done()) return;
  }

  if (!(from_mask & bb::of(ksq))) return;
  const Bitboard without_king = occ ^ bb::of(ksq);
  Bitboard t = king_attacks(ksq) & ~us & to_mask &
               ~bb::pawn_attacks<Them>(b.pieces(Them, Role::Pawn)) & ~king_attacks(b.king(Them));
  Bitboard legal = 0;
  while (t) {
    Square s = bb::pop(t);
    if (!b.template attackers_to_but_pawns_and_king<Sliders, true>(s, without_king, Them)) legal |= bb::of(s);
  }
  v.template moves<Role::King>(ksq, legal);

  if (checkers || !b.castling.any(Us)) return;
  for (Wing w : {Wing::Short, Wing::Long}) {
    const std::uint8_t f = b.castling.files[CastlingRights::slot(Us, w)];
    if (f == NONE_BYTE) continue;
    const Square rook = make_square(File(f), back_rank(Us));
    if ((to_mask & bb::of(rook)) && b.template may_castle<Sliders>(w, checkers)) v.castling(ksq, rook);
  }
}

// ---- visitors ----

// Fills a MoveList in the generator's order, with each move's flags.
struct ListVisitor {
  static constexpr bool FRESH_BOARDS = false;
  static constexpr bool BULK = false;
  static constexpr bool EARLY_EXIT = false;
  const Board& b;
  MoveList& out;
  Bitboard from_bits;
  Bitboard to_bits;
  Bitboard from_mask() const { return from_bits; }
  Bitboard to_mask() const { return to_bits; }
  void add(int) {}
  bool done() const { return false; }

  template <Role R>
  void moves(Square from, Bitboard to) {
    Bitboard them = b.pieces(~b.side);
    while (to) {
      Square s = bb::pop(to);
      out.push(Move(from, s, std::nullopt, bb::has(them, s) ? Move::CAPTURE : 0));
    }
  }
  void promotions(Square from, Bitboard to) {
    Bitboard them = b.pieces(~b.side);
    while (to) {
      Square s = bb::pop(to);
      std::uint8_t f = bb::has(them, s) ? Move::CAPTURE : 0;
      for (Role r : {Role::Knight, Role::Bishop, Role::Rook, Role::Queen}) out.push(Move(from, s, r, f));
    }
  }
  void en_passant(Square from, Square to) { out.push(Move(from, to, std::nullopt, Move::CAPTURE | Move::EN_PASSANT)); }
  // Castlings sit among the king's moves at their rook squares, in ascending order.
  void castling(Square king, Square rook) {
    if (!out.push(Move(king, rook, std::nullopt, Move::CASTLING))) return;
    int i = out.size() - 1;
    while (i > 0 && out[i - 1].origin == king && index(out[i - 1].destination) > index(rook)) {
      std::swap(out[i - 1], out[i]);
      --i;
    }
  }
};

// Counts the legal moves of perft's leaves, pawns in bulk.
struct CountVisitor {
  static constexpr bool FRESH_BOARDS = true;
  static constexpr bool BULK = true;
  static constexpr bool EARLY_EXIT = false;
  std::uint64_t n = 0;
  static constexpr Bitboard from_mask() { return ~Bitboard(0); }
  static constexpr Bitboard to_mask() { return ~Bitboard(0); }
  void add(int k) { n += unsigned(k); }
  bool done() const { return false; }
  template <Role R>
  void moves(Square, Bitboard to) { n += unsigned(bb::count(to)); }
  void promotions(Square, Bitboard to) { n += 4 * unsigned(bb::count(to)); }
  void en_passant(Square, Square) { ++n; }
  void castling(Square, Square) { ++n; }
};

// Stops at the first legal move group that has one.
struct AnyVisitor : CountVisitor {
  static constexpr bool FRESH_BOARDS = false;
  static constexpr bool EARLY_EXIT = true;
  bool done() const { return n != 0; }
};

template <Colour Us>
std::uint64_t perft_node(const Board& b, int depth);

// Plays every legal move on a copy of the board and counts the subtree below it.
template <Colour Us>
struct PerftVisitor {
  static constexpr bool FRESH_BOARDS = true;
  static constexpr bool BULK = false;
  static constexpr bool EARLY_EXIT = false;
  const Board& b;
  int depth;
  std::uint64_t n = 0;
  static constexpr Bitboard from_mask() { return ~Bitboard(0); }
  static constexpr Bitboard to_mask() { return ~Bitboard(0); }
  void add(int) {}
  bool done() const { return false; }

  template <Role R>
  void moves(Square from, Bitboard to) {
    while (to) {
      Board c = b;
      c.template move_unit<Us, false>(from, bb::pop(to), R);
      n += perft_node<~Us>(c, depth - 1);
    }
  }
  void promotions(Square from, Bitboard to) {
    while (to) {
      Square s = bb::pop(to);
      for (Role r : {Role::Knight, Role::Bishop, Role::Rook, Role::Queen}) {
        Board c = b;
        c.template promote<Us, false>(from, s, r);
        n += perft_node<~Us>(c, depth - 1);
      }
    }
  }
  void en_passant(Square from, Square to) {
    Board c = b;
    c.template en_passant<Us, false>(from, to);
    n += perft_node<~Us>(c, depth - 1);
  }
  void castling(Square king, Square rook) {
    Board c = b;
    c.template castle<Us, false>(king, rook);
    n += perft_node<~Us>(c, depth - 1);
  }
};

// Leaves are counted, not visited: at depth 1 the node's legal moves are only counted.
template <Colour Us>
std::uint64_t perft_node(const Board& b, int depth) {
  if (depth <= 1) {
    CountVisitor v;
    generate<Us>(b, v);
    return v.n;
  }
  PerftVisitor<Us> v{b, depth};
  generate<Us>(b, v);
  return v.n;
}

// ---- entry points, through the backend table ----

inline void list_moves(const Board& b, MoveList& out, Bitboard from, Bitboard to) {
  ListVisitor v{b, out, from, to};
  if (b.side == Colour::White) generate<Colour::White>(b, v);
  else generate<Colour::Black>(b, v);
}

inline bool any_move(const Board& b) {
  AnyVisitor v;
  if (b.side == Colour::White) generate<Colour::White>(b, v);
  else generate<Colour::Black>(b, v);
  return v.n != 0;
}

inline std::uint64_t perft(const Board& b, int depth) {
  if (depth <= 0) return 1;
  return b.side == Colour::White ? perft_node<Colour::White>(b, depth) : perft_node<Colour::Black>(b, depth);
}

inline constexpr GeneratorBackend BACKEND = {list_moves, any_move, perft};
