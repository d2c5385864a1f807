// The board layer of a position: where the units stand, the side to move, castling rights,
// the en-passant file and the incremental Zobrist hash, with the make-move primitives the
// move generator copies and applies. Clocks live one layer up, in Position.
#pragma once

#include <cstdint>
#include <optional>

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

struct Board {
  Bitboard roles[ROLE_NB] = {};
  Bitboard colours[COLOUR_NB] = {};
  std::uint64_t hash = 0;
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

  // ---- make-move primitives, for moves already known to be legal ----

  // A unit of role R moves from `from` to `to`, capturing what stands there; neither
  // castling, en passant nor promotion.
  template <Colour Us, Role R, bool Hash>
  void move_unit(Square from, Square to) {
    Bitboard ft = bb::of(from) | bb::of(to);
    begin_move<Hash>();
    capture<~Us, Hash>(to);
    roles[index(R)] ^= ft;
    colours[index(Us)] ^= ft;
    if constexpr (Hash) hash ^= zobrist::unit(Us, R, from) ^ zobrist::unit(Us, R, to);
    if constexpr (R == Role::Pawn) {
      if ((index(from) ^ index(to)) == 16) {
        ep_file = std::uint8_t(file_of(from));
        if constexpr (Hash) hash ^= zobrist::en_passant(file_of(from));
      }
    }
    if constexpr (R == Role::King) clear_rights<Hash>(Us);
    if (castling.any()) clear_rights_touching<Hash>(from, to);
    end_move<Hash>();
  }

  // The same for a role known only at run time: a few predictable tests instead of a jump
  // through a table of the six instances.
  template <Colour Us, bool Hash>
  void move_unit(Square from, Square to, Role r) {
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
    bool is_short = index(file_of(rook_from)) > index(file_of(king_from));
    Rank r = back_rank(Us);
    Square king_to = make_square(is_short ? File::G : File::C, r);
    Square rook_to = make_square(is_short ? File::F : File::D, r);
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

  // Plays a legal move whose kind is read from the board: a king onto its own rook castles,
  // a pawn onto the en-passant square captures en passant. Keeps the hash.
  void play(Square from, Square to, std::optional<Role> promotion);

  // Passes the turn: the side flips and the en-passant file is cleared.
  void pass() {
    begin_move<true>();
    end_move<true>();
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
