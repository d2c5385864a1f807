/*
 * Routes each public generator call to one slider backend's function table. The automatic choice
 * is made once, in function-local statics initialised at first use, and every later call reuses
 * it. Only perft with a forced backend looks its table up again on each call.
 */
#include "moves/generator.hpp"

#include "moves/generator_backend.hpp"

namespace varo {

namespace {

const detail::GeneratorBackend& backend_of(SliderBackend which) {
  // Going through slider_backend means a forced Pext request on a CPU without BMI2 gets the magic
  // table.
  return slider_backend(which) == SliderBackend::Pext ? detail::pext_backend() : detail::magic_backend();
}

const detail::GeneratorBackend& backend() {
  static const detail::GeneratorBackend& chosen = backend_of(slider_backend());
  return chosen;
}

}  // namespace

SliderBackend slider_backend(SliderBackend requested) {
  // Cached at the first call, so the CPU is queried only once.
  static const SliderBackend chosen = cpu_has_fast_pext() ? SliderBackend::Pext : SliderBackend::Magic;
  if (requested == SliderBackend::Auto) return chosen;
  return requested == SliderBackend::Pext && cpu_has_bmi2() ? SliderBackend::Pext : SliderBackend::Magic;
}

void legal_moves(const Position& pos, MoveList& out) {
  // Cleared first because the backend only pushes onto the list.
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
  // The single-square masks leave only moves between that exact pair, which differ at most in
  // promotion; without a promotion, nullopt matches the one move that has none.
  backend().list(pos.board(), list, bb::of(from), bb::of(to));
  for (const Move& m : list)
    if (m.promotion() == promotion) return m;
  return std::nullopt;
}

std::uint64_t perft(const Position& pos, int depth, SliderBackend which) {
  // Auto reuses the cached table, while Magic or Pext goes through backend_of on each call.
  return (which == SliderBackend::Auto ? backend() : backend_of(which)).perft(pos.board(), depth);
}

}  // namespace varo
