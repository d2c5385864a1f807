// The history group: what the plies of a game say about its current position.
#include <algorithm>
#include <stdexcept>

#include "facts/groups.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

// How many recent plies the window counts look at.
constexpr std::size_t WINDOW = 8;

// White's material less Black's, kings apart.
int balance(const Position& pos) {
  int sum = 0;
  for (int r = 0; r < ROLE_NB; ++r)
    sum += UNIT_VALUE[r] * (pos.by_piece(Role(r), Colour::White).count() - pos.by_piece(Role(r), Colour::Black).count());
  return sum;
}

// The unit move `m` takes in `before`: the enemy unit on its destination, or the pawn an
// en-passant capture removes. Read from the board, so a move without its flags still
// counts as what it did, and castling (the king onto its own rook) takes nothing.
std::optional<Role> victim_of(const Position& before, const Move& m) {
  const Colour mover = before.side_to_move();
  if (before.colour_at(m.destination) == ~mover) return before.role_at(m.destination);
  const bool pawn_steps_aside =
      before.role_at(m.origin) == Role::Pawn && file_of(m.origin) != file_of(m.destination);
  if (!pawn_steps_aside) return std::nullopt;
  const Square passed = make_square(file_of(m.destination), rank_of(m.origin));
  if (before.colour_at(passed) != ~mover) return std::nullopt;
  return before.role_at(passed);
}

}  // namespace

HistoryFacts bare_history(const Position& pos) {
  HistoryFacts h;
  h.halfmove_clock = pos.halfmove_clock();
  h.halfmove_known = pos.clocks_known();
  return h;
}

HistoryFacts history_facts(std::span<const Position> positions, std::span<const Move> moves) {
  if (positions.empty()) throw std::logic_error("a history holds its start");
  if (moves.size() + 1 != positions.size()) throw std::logic_error("a history holds one move between positions");
  const std::size_t n = moves.size();
  const Position& now = positions.back();
  HistoryFacts h = bare_history(now);
  h.known = true;

  // Move i (1-based) leads from positions[i - 1] to positions[i].
  const auto captures = [&](std::size_t i) { return victim_of(positions[i - 1], moves[i - 1]).has_value(); };
  const std::size_t window = std::min(WINDOW, n);
  int capture_count = 0, check_count = 0;
  for (std::size_t i = n - window + 1; i <= n; ++i) {
    capture_count += captures(i);
    check_count += positions[i].in_check();
  }
  h.captures_in_last_8 = saturate8(capture_count);
  h.checks_in_last_8 = saturate8(check_count);

  std::size_t quiet = n;
  for (std::size_t i = n; i >= 1; --i)
    if (captures(i) || positions[i].in_check()) {
      quiet = n - i;
      break;
    }
  h.quiet_plies = u32(quiet);
  h.material_trend = balance(now) - balance(positions[n > WINDOW ? n - WINDOW : 0]);

  if (n >= 1) {
    const Position& before = positions[n - 1];
    h.last_move_mover = before.role_at(moves[n - 1].origin);
    h.last_move_victim = victim_of(before, moves[n - 1]);
  }
  return h;
}

}  // namespace varo::facts
