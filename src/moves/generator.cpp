#include "moves/generator.hpp"

#include "moves/generator_backend.hpp"

namespace varo {

namespace {

const detail::GeneratorBackend& backend() {
  static const detail::GeneratorBackend& chosen = cpu_has_bmi2() ? detail::pext_backend() : detail::magic_backend();
  return chosen;
}

}  // namespace

void legal_moves(const Position& pos, MoveList& out) {
  out.clear();
  backend().list(pos.board(), out, ~Bitboard(0), ~Bitboard(0));
}

void legal_moves(const Position& pos, MoveList& out, SquareSet from, SquareSet to) {
  out.clear();
  backend().list(pos.board(), out, from.bits, to.bits);
}

bool has_legal_move(const Position& pos) { return backend().any(pos.board()); }

std::optional<Move> find_legal_move(const Position& pos, Square from, Square to, std::optional<Role> promotion) {
  MoveList list;
  backend().list(pos.board(), list, bb::of(from), bb::of(to));
  for (const Move& m : list)
    if (m.promotion() == promotion) return m;
  return std::nullopt;
}

std::uint64_t perft(const Position& pos, int depth, SliderBackend which) {
  const detail::GeneratorBackend& b =
      which == SliderBackend::Auto ? backend()
      : which == SliderBackend::Pext && cpu_has_bmi2() ? detail::pext_backend()
                                                       : detail::magic_backend();
  return b.perft(pos.board(), depth);
}

}  // namespace varo
