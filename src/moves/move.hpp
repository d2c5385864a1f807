// The Move value and the fixed-capacity move list.
#pragma once

#include <cstdint>
#include <optional>

#include "types/types.hpp"

namespace varo {

// Four bytes: promotion role (NONE_BYTE for none), origin, destination, flags.
// Castling is the king taking its own rook: origin is the king's square, destination the
// rook's. Flags: bit 0 capture, bit 1 en passant, bit 2 castling; the others stay zero.
// Equality looks at origin, destination and promotion only.
struct Move {
  static constexpr std::uint8_t CAPTURE = 1;
  static constexpr std::uint8_t EN_PASSANT = 2;
  static constexpr std::uint8_t CASTLING = 4;

  std::uint8_t promotion_byte = NONE_BYTE;
  Square origin = Square::A1;
  Square destination = Square::A1;
  std::uint8_t flags = 0;

  constexpr Move() = default;
  constexpr Move(Square from, Square to, std::optional<Role> promo = std::nullopt, std::uint8_t f = 0)
      : promotion_byte(promo ? std::uint8_t(*promo) : NONE_BYTE), origin(from), destination(to), flags(f) {}

  constexpr std::optional<Role> promotion() const {
    if (promotion_byte == NONE_BYTE) return std::nullopt;
    return Role(promotion_byte);
  }
  constexpr bool is_capture() const { return flags & CAPTURE; }
  constexpr bool is_en_passant() const { return flags & EN_PASSANT; }
  constexpr bool is_castling() const { return flags & CASTLING; }

  constexpr bool operator==(const Move& o) const {
    return origin == o.origin && destination == o.destination && promotion_byte == o.promotion_byte;
  }
};

enum class MoveKind : std::uint8_t { Quiet, Capture, EnPassant, Castling, Promotion };

// Castling, else en passant, else promotion, else capture, else quiet.
constexpr MoveKind kind_of(const Move& m) {
  if (m.is_castling()) return MoveKind::Castling;
  if (m.is_en_passant()) return MoveKind::EnPassant;
  if (m.promotion()) return MoveKind::Promotion;
  if (m.is_capture()) return MoveKind::Capture;
  return MoveKind::Quiet;
}

// A stack list of moves. Reachable positions have at most 218 legal moves, but FEN can
// describe up to 15 queens a side; 512 slots hold every position FEN can describe
// (15 queens x 27 + king and castlings < 512), so no list is ever cut short.
class MoveList {
 public:
  static constexpr int CAPACITY = 512;

  MoveList() {}

  // Returns false, leaving the list unchanged, when it is full.
  bool push(const Move& m) {
    if (size_ >= CAPACITY) return false;
    moves_[size_++] = m;
    return true;
  }
  void clear() { size_ = 0; }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Move& operator[](int i) const { return moves_[i]; }
  Move& operator[](int i) { return moves_[i]; }
  const Move* begin() const { return moves_; }
  const Move* end() const { return moves_ + size_; }
  Move* begin() { return moves_; }
  Move* end() { return moves_ + size_; }

 private:
  int size_ = 0;
  // Left uninitialised: filling the slots would cost more than generating the moves.
  union {
    Move moves_[CAPACITY];
  };
};

}  // namespace varo
