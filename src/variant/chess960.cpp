#include "variant/chess960.hpp"

namespace varo {

Position chess960_start(unsigned n) {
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
  place(int(2 * (n % 4) + 1), Role::Bishop);      // light squares: b, d, f, h
  place(int(2 * ((n / 4) % 4)), Role::Bishop);    // dark squares: a, c, e, g
  place(nth_empty((n / 16) % 6), Role::Queen);
  static constexpr int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  const int* kn = KNIGHTS[n / 96];
  int first = nth_empty(unsigned(kn[0]));
  int second = nth_empty(unsigned(kn[1]));
  place(first, Role::Knight);
  place(second, Role::Knight);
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
  return *Position::build(b, Clocks{});
}

Position Chess960Variant::start_position(std::uint64_t seed) const { return chess960_start(unsigned(seed % 960)); }

const std::shared_ptr<const Variant>& chess960_variant() {
  static const std::shared_ptr<const Variant> instance = std::make_shared<const Chess960Variant>();
  return instance;
}

}  // namespace varo
