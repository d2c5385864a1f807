// The board layer of a position: where the units stand, the side to move, castling rights,
// the en-passant file, the incremental Zobrist hash and the checkers and pinned units of the
// side to move, with the make-move primitives the move generator copies and applies.
// Clocks live one layer up, in Position.
//
// The legality core lives here, once for every caller: the attack test (`attackers_to`),
// the checkers and pins a board holds for its side to move (`update_checks`), and the castling rule
// (`castling_path`, `may_castle`).
#pragma once

#include <cstdint>
#include <optional>

#include "bitboard/attacks.hpp"
#include "bitboard/bitboard.hpp"
#include "zobrist/keys.hpp"

namespace varo {

enum class Wing : std::uint8_t { Short, Long };

// Four castling slots, each the castling rook's file or NONE_BYTE:
// White short, White long, Black short, Black long.
struct CastlingRights {
  std::uint8_t files[4] = {NONE_BYTE, NONE_BYTE, NONE_BYTE, NONE_BYTE};

  static constexpr int slot(Colour c, Wing w) { return index(c) * 2 + int(w); }
  constexpr std::optional<File> get(Colour c, Wing w) const {
    std::uint8_t f = files[slot(c, w)];
    if (f == NONE_BYTE) return std::nullopt;
    return File(f);
  }
  constexpr bool has(Colour c, Wing w) const { return files[slot(c, w)] != NONE_BYTE; }
  constexpr bool any() const { return (files[0] & files[1] & files[2] & files[3]) != NONE_BYTE; }
  constexpr bool any(Colour c) const { return (files[slot(c, Wing::Short)] & files[slot(c, Wing::Long)]) != NONE_BYTE; }
  constexpr bool operator==(const CastlingRights&) const = default;

  // The FEN castling field: "-", "KQkq"-style letters when every rook stands on its standard
  // file (h for short, a for long), else rook file letters in slot order.
  std::string to_fen_field() const;
};

constexpr Rank back_rank(Colour c) { return c == Colour::White ? Rank::R1 : Rank::R8; }

// The wing of a castling by the king on `king` with the rook on `rook`: short when the
// rook stands on a higher file.
constexpr Wing castling_wing(Square king, Square rook) {
  return index(file_of(rook)) > index(file_of(king)) ? Wing::Short : Wing::Long;
}
// Where castling puts the king (file g short, c long) and the rook (f short, d long).
constexpr Square castled_king(Colour c, Wing w) { return make_square(w == Wing::Short ? File::G : File::C, back_rank(c)); }
constexpr Square castled_rook(Colour c, Wing w) { return make_square(w == Wing::Short ? File::F : File::D, back_rank(c)); }

// One castling's geometry, the same in classic chess and Chess960.
struct CastlingPath {
  Square king_from, king_to, rook_from, rook_to;
  // The squares both units pass or land on, their own squares aside: all must be empty.
  Bitboard must_be_empty;
  // The squares the king crosses or lands on, its own square aside (empty when it already
  // stands on its destination).
  Bitboard king_crosses;
  // What must not be attacked, judged with the king and the castling rook lifted off the
  // board: the squares the king crosses and its destination, even when it stands there
  // already (the rook may be all that shields it along the back rank).
  Bitboard must_be_safe;
  // The occupancy the attacks on `must_be_safe` are judged with.
  Bitboard lifted(Bitboard occ) const { return occ & ~bb::of(king_from) & ~bb::of(rook_from); }
};

// Slider attacks through the magic tables; the generator's BMI2 copy brings its own.
struct MagicSliders {
  static Bitboard rook(Square s, Bitboard occ) { return rook_attacks(s, occ); }
  static Bitboard bishop(Square s, Bitboard occ) { return bishop_attacks(s, occ); }
};

struct Board {
  Bitboard roles[ROLE_NB] = {};
  Bitboard colours[COLOUR_NB] = {};
  std::uint64_t hash = 0;
  // The units giving check to the side to move, and the side to move's units pinned to
  // its king, as update_checks() last set them.
  Bitboard checkers = 0;
  Bitboard pinned = 0;
  CastlingRights castling;
  Colour side = Colour::White;
  std::uint8_t ep_file = NONE_BYTE;

  Bitboard occupied() const { return colours[0] | colours[1]; }
  Bitboard pieces(Colour c, Role r) const { return colours[index(c)] & roles[index(r)]; }
  Bitboard pieces(Colour c) const { return colours[index(c)]; }
  Bitboard pieces(Role r) const { return roles[index(r)]; }
  Square king(Colour c) const { return bb::lowest(pieces(c, Role::King)); }

  // The role of the unit on `s`; precondition: `s` is occupied.
  Role role_at(Square s) const {
    Bitboard b = bb::of(s);
    for (int r = 0; r < ROLE_NB - 1; ++r)
      if (roles[r] & b) return Role(r);
    return Role::King;
  }

  // The square a pawn passed over on the previous ply, when the board holds an en-passant file.
  std::optional<Square> ep_square() const {
    if (ep_file == NONE_BYTE) return std::nullopt;
    return make_square(File(ep_file), side == Colour::White ? Rank::R6 : Rank::R3);
  }

  // The hash computed from scratch; equals `hash` on every consistent board.
  std::uint64_t compute_hash() const;

  // ---- the legality core ----

  // The attack test: the units of `by` attacking `s` when the board holds `occ` (a unit
  // lifted off the board is one missing from `occ`; mask the answer with `occ` when it may
  // be one of `by`'s). Pins play no part. With `AnyOne`, only whether there is an attacker
  // counts: the answer is some of them, found with as few slider lookups as may be.
  template <class Sliders = MagicSliders, bool AnyOne = false>
  [[gnu::always_inline]] Bitboard attackers_to(Square s, Bitboard occ, Colour by) const {
    const Bitboard found = ((pawn_attacks(~by, s) & roles[index(Role::Pawn)]) | (king_attacks(s) & roles[index(Role::King)])) &
                           colours[index(by)];
    if (AnyOne && found) return found;
    return found | attackers_to_but_pawns_and_king<Sliders, AnyOne>(s, occ, by);
  }
  // The knights, bishops, rooks and queens among them: what is left to ask of each square
  // once a whole set of squares has been cleared of pawn and king attacks at once.
  template <class Sliders = MagicSliders, bool AnyOne = false>
  [[gnu::always_inline]] Bitboard attackers_to_but_pawns_and_king(Square s, Bitboard occ, Colour by) const {
    const Bitboard theirs = colours[index(by)], queens = roles[index(Role::Queen)];
    Bitboard found = knight_attacks(s) & roles[index(Role::Knight)] & theirs;
    if (AnyOne && found) return found;
    found |= Sliders::rook(s, occ) & (roles[index(Role::Rook)] | queens) & theirs;
    if (AnyOne && found) return found;
    return found | (Sliders::bishop(s, occ) & (roles[index(Role::Bishop)] | queens) & theirs);
  }
  // Whether any unit of `by` attacks `s` when the board holds `occ`.
  template <class Sliders = MagicSliders>
  [[gnu::always_inline]] bool attacked(Square s, Bitboard occ, Colour by) const {
    return attackers_to<Sliders, true>(s, occ, by) != 0;
  }

  // attacked() settled from the empty-board rays of `s` and the units between, without a
  // slider lookup: for a single square, the cheaper test when the lookups miss the cache.
  bool attacked_by_rays(Square s, Bitboard occ, Colour by) const {
    const Bitboard theirs = colours[index(by)], queens = roles[index(Role::Queen)];
    if (((pawn_attacks(~by, s) & roles[index(Role::Pawn)]) | (king_attacks(s) & roles[index(Role::King)]) |
         (knight_attacks(s) & roles[index(Role::Knight)])) &
        theirs)
      return true;
    Bitboard snipers = ((rook_rays(s) & (roles[index(Role::Rook)] | queens)) |
                        (bishop_rays(s) & (roles[index(Role::Bishop)] | queens))) &
                       theirs;
    while (snipers)
      if (!(between(s, bb::pop(snipers)) & occ)) return true;
    return false;
  }

  struct Checks {
    Bitboard checkers, pinned;
  };
  // The checkers and pinned units of the side to move, worked out afresh: leapers by table,
  // and the enemy sliders seen from the king through the enemy's own units only, which
  // check with nothing of ours between and pin the one unit of ours between.
  template <class Sliders = MagicSliders>
  [[gnu::always_inline]] Checks find_checks() const {
    const Colour us = side;
    const Square k = king(us);
    const Bitboard ours = pieces(us), theirs = pieces(~us), queens = roles[index(Role::Queen)];
    Checks c{((pawn_attacks(us, k) & roles[index(Role::Pawn)]) | (knight_attacks(k) & roles[index(Role::Knight)])) &
                 theirs,
             0};
    Bitboard snipers = ((Sliders::rook(k, theirs) & (roles[index(Role::Rook)] | queens)) |
                        (Sliders::bishop(k, theirs) & (roles[index(Role::Bishop)] | queens))) &
                       theirs;
    while (snipers) {
      const Square s = bb::pop(snipers);
      const Bitboard blockers = between(k, s) & ours;
      if (!blockers) c.checkers |= bb::of(s);
      else if (!bb::many(blockers)) c.pinned |= blockers;
    }
    return c;
  }
  // The same answer from the empty-board rays of the king: every enemy slider on them is
  // judged by the units between, with nothing of ours and theirs between a checker, and
  // one unit of ours alone between a pin. No slider lookup: a move's own checks are settled
  // from small tables that stay in cache, where the lookups of find_checks miss it.
  [[gnu::always_inline]] Checks find_checks_by_rays() const {
    const Colour us = side;
    const Square k = king(us);
    const Bitboard occ = occupied(), ours = pieces(us), theirs = pieces(~us), queens = roles[index(Role::Queen)];
    Checks c{((pawn_attacks(us, k) & roles[index(Role::Pawn)]) | (knight_attacks(k) & roles[index(Role::Knight)])) &
                 theirs,
             0};
    Bitboard snipers = ((rook_rays(k) & (roles[index(Role::Rook)] | queens)) |
                        (bishop_rays(k) & (roles[index(Role::Bishop)] | queens))) &
                       theirs;
    // Without a branch on what lies between: how many snipers there are is already hard
    // enough to foresee.
    while (snipers) {
      const Square s = bb::pop(snipers);
      const Bitboard blockers = between(k, s) & occ;
      c.checkers |= bb::of(s) & -Bitboard(blockers == 0);
      c.pinned |= blockers & ours & -Bitboard(!bb::many(blockers));
    }
    return c;
  }
  // Stores the checkers and pinned units in `checkers` and `pinned`; every position does
  // after each move.
  [[gnu::always_inline]] void update_checks() {
    const Checks c = find_checks_by_rays();
    checkers = c.checkers;
    pinned = c.pinned;
  }

  // The geometry of `c`'s castling on wing `w`, or nothing without that right.
  std::optional<CastlingPath> castling_path(Colour c, Wing w) const {
    const std::uint8_t f = castling.files[CastlingRights::slot(c, w)];
    if (f == NONE_BYTE) return std::nullopt;
    CastlingPath p;
    p.king_from = king(c);
    p.rook_from = make_square(File(f), back_rank(c));
    p.king_to = castled_king(c, w);
    p.rook_to = castled_rook(c, w);
    p.king_crosses = p.king_to == p.king_from ? 0 : between(p.king_from, p.king_to) | bb::of(p.king_to);
    p.must_be_empty = (p.king_crosses | between(p.king_from, p.rook_from) | bb::of(p.rook_to)) &
                      ~bb::of(p.king_from) & ~bb::of(p.rook_from);
    p.must_be_safe = p.king_crosses | bb::of(p.king_to);
    return p;
  }

  // The castling rule: the side to move holds the right, is not in check (`checkers_now`,
  // the board's `checkers` but for the generator's own boards), both units' paths are
  // empty, and the enemy attacks none of `must_be_safe` with king and rook lifted off.
  template <class Sliders = MagicSliders>
  [[gnu::always_inline]] bool may_castle(Wing w, Bitboard checkers_now) const {
    if (checkers_now) return false;
    const auto p = castling_path(side, w);
    if (!p) return false;
    const Bitboard occ = occupied();
    if (p->must_be_empty & occ) return false;
    const Bitboard lifted = p->lifted(occ);
    for (Bitboard s = p->must_be_safe; s;)
      if (attacked<Sliders>(bb::pop(s), lifted, ~side)) return false;
    return true;
  }

  // ---- make-move primitives, for moves already known to be legal ----
  // Each leaves `checkers` and `pinned` for the caller to refresh with update_checks().

  // A unit of role `r` moves from `from` to `to`, capturing what stands there; neither
  // castling, en passant nor promotion. Inlined, so a caller with a constant role pays
  // for none of the tests.
  template <Colour Us, bool Hash>
  [[gnu::always_inline]] void move_unit(Square from, Square to, Role r) {
    if constexpr (!Hash) {
      // Without a hash, the same move with as few branches as may be: what a move changes
      // depends on its role and on what it captures, which no branch predictor foresees.
      const Bitboard taken = bb::of(to), ft = bb::of(from) | taken;
      const bool double_step = (r == Role::Pawn) & ((index(from) ^ index(to)) == 16);
      ep_file = std::uint8_t(NONE_BYTE ^ ((NONE_BYTE ^ std::uint8_t(file_of(from))) & -std::uint8_t(double_step)));
      colours[index(~Us)] &= ~taken;
      for (int i = 0; i < ROLE_NB - 1; ++i) roles[i] &= ~taken;
      roles[index(r)] ^= ft;
      colours[index(Us)] ^= ft;
      if (castling.any()) clear_rights_unhashed(Us, from, to, r == Role::King);
      side = ~side;
      return;
    }
    Bitboard ft = bb::of(from) | bb::of(to);
    begin_move<Hash>();
    capture<~Us, Hash>(to);
    roles[index(r)] ^= ft;
    colours[index(Us)] ^= ft;
    if constexpr (Hash) hash ^= zobrist::unit(Us, r, from) ^ zobrist::unit(Us, r, to);
    if (r == Role::Pawn && (index(from) ^ index(to)) == 16) {
      ep_file = std::uint8_t(file_of(from));
      if constexpr (Hash) hash ^= zobrist::en_passant(file_of(from));
    }
    if (r == Role::King) clear_rights<Hash>(Us);
    if (castling.any()) clear_rights_touching<Hash>(from, to);
    end_move<Hash>();
  }

  template <Colour Us, bool Hash>
  void promote(Square from, Square to, Role promotion) {
    begin_move<Hash>();
    capture<~Us, Hash>(to);
    roles[index(Role::Pawn)] ^= bb::of(from);
    roles[index(promotion)] ^= bb::of(to);
    colours[index(Us)] ^= bb::of(from) | bb::of(to);
    if constexpr (Hash) hash ^= zobrist::unit(Us, Role::Pawn, from) ^ zobrist::unit(Us, promotion, to);
    if (castling.any()) clear_rights_touching<Hash>(from, to);
    end_move<Hash>();
  }

  template <Colour Us, bool Hash>
  void en_passant(Square from, Square to) {
    Square taken = make_square(file_of(to), rank_of(from));
    Bitboard ft = bb::of(from) | bb::of(to);
    begin_move<Hash>();
    roles[index(Role::Pawn)] ^= ft | bb::of(taken);
    colours[index(Us)] ^= ft;
    colours[index(~Us)] ^= bb::of(taken);
    if constexpr (Hash)
      hash ^= zobrist::unit(Us, Role::Pawn, from) ^ zobrist::unit(Us, Role::Pawn, to) ^
              zobrist::unit(~Us, Role::Pawn, taken);
    end_move<Hash>();
  }

  // The king takes its own rook: king to file g or c, rook to file f or d.
  template <Colour Us, bool Hash>
  void castle(Square king_from, Square rook_from) {
    const Wing w = castling_wing(king_from, rook_from);
    const Square king_to = castled_king(Us, w), rook_to = castled_rook(Us, w);
    begin_move<Hash>();
    roles[index(Role::King)] ^= bb::of(king_from) ^ bb::of(king_to);
    roles[index(Role::Rook)] ^= bb::of(rook_from) ^ bb::of(rook_to);
    colours[index(Us)] ^= bb::of(king_from) ^ bb::of(king_to) ^ bb::of(rook_from) ^ bb::of(rook_to);
    if constexpr (Hash)
      hash ^= zobrist::unit(Us, Role::King, king_from) ^ zobrist::unit(Us, Role::King, king_to) ^
              zobrist::unit(Us, Role::Rook, rook_from) ^ zobrist::unit(Us, Role::Rook, rook_to);
    clear_rights<Hash>(Us);
    end_move<Hash>();
  }

 private:
  template <bool Hash>
  void begin_move() {
    if (ep_file != NONE_BYTE) {
      if constexpr (Hash) hash ^= zobrist::en_passant(File(ep_file));
      ep_file = NONE_BYTE;
    }
  }
  template <bool Hash>
  void end_move() {
    side = ~side;
    if constexpr (Hash) hash ^= zobrist::side();
  }

  template <Colour Them, bool Hash>
  void capture(Square s) {
    Bitboard b = bb::of(s);
    if constexpr (!Hash) {
      // Without a hash to update the captured role need not be found: the square is
      // cleared from every role a capture can take, without a branch on what stood there.
      colours[index(Them)] &= ~b;
      for (int r = 0; r < ROLE_NB - 1; ++r) roles[r] &= ~b;
      return;
    }
    if (!(colours[index(Them)] & b)) return;
    colours[index(Them)] ^= b;
    for (int r = 0; r < ROLE_NB - 1; ++r) {
      if (roles[r] & b) {
        roles[r] ^= b;
        if constexpr (Hash) hash ^= zobrist::unit(Them, Role(r), s);
        return;
      }
    }
  }

  template <bool Hash>
  void clear_slot(int slot) {
    if (castling.files[slot] == NONE_BYTE) return;
    if constexpr (Hash) hash ^= zobrist::castling(Colour(slot >> 1), File(castling.files[slot]));
    castling.files[slot] = NONE_BYTE;
  }

  template <bool Hash>
  void clear_rights(Colour c) {
    clear_slot<Hash>(CastlingRights::slot(c, Wing::Short));
    clear_slot<Hash>(CastlingRights::slot(c, Wing::Long));
  }

  // clear_rights and clear_rights_touching together, without a hash and without a branch:
  // `us` moves from `from` to `to`, its king when `king_moves`.
  [[gnu::always_inline]] void clear_rights_unhashed(Colour us, Square from, Square to, bool king_moves) {
    for (int slot = 0; slot < 4; ++slot) {
      const std::uint8_t f = castling.files[slot];
      const Square rook = make_square(File(f & 7), back_rank(Colour(slot >> 1)));
      const bool gone = (rook == from) | (rook == to) | (king_moves & ((slot >> 1) == index(us)));
      castling.files[slot] = gone ? NONE_BYTE : f;
    }
  }

  // A right is lost when its rook leaves its square or is captured there.
  template <bool Hash>
  void clear_rights_touching(Square from, Square to) {
    if (!((bb::of(from) | bb::of(to)) & (bb::RANK_1 | bb::RANK_8))) return;  // castling rooks stand there
    for (int slot = 0; slot < 4; ++slot) {
      std::uint8_t f = castling.files[slot];
      if (f == NONE_BYTE) continue;
      Square rook = make_square(File(f), back_rank(Colour(slot >> 1)));
      if (rook == from || rook == to) clear_slot<Hash>(slot);
    }
  }
};

}  // namespace varo
