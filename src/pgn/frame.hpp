// One open line of the move tree while the reader is in movetext.
#pragma once

#include <array>
#include <cstdint>

#include "moves/move.hpp"
#include "pgn/game.hpp"
#include "position/position.hpp"

namespace varo::pgn::read {

// One open line of the move tree while reading movetext.
struct Frame {
  Frame(const Position& start) : now(start), mark(start) {}

  // The position after the frame's last move, played along in place: a position just
  // written is slow to copy, and the reader never reads or hands out these positions'
  // hashes or clocks, so their update is skipped. The position before the last move,
  // wanted only when a variation opens, is played again from `mark`, a copy taken every
  // few moves, through the moves played since.
  Position now;
  Position mark;
  struct Played {
    Square from, to;
    std::uint8_t promotion;  // the role, or NONE_BYTE
    Role role;
  };
  static constexpr std::uint8_t MARK_EVERY = 8;
  std::array<Played, MARK_EVERY> since{};
  std::uint8_t played = 0;  // moves in `since`, from `mark` to `now`
  bool has_previous = false;
  NodeId last = NONE;   // the frame's last node, for sinks that keep nodes
  LineId line = 0;      // the line being filled
  Tree::Text pending;   // a comment before the line's first move

  const Position& position() const { return now; }
  // The position before the frame's last move; precondition: has_previous.
  Position previous() const {
    Position p = mark;
    for (std::uint8_t i = 0; i + 1 < played; ++i) {
      const Played& m = since[i];
      p.play_bare(m.from, m.to, m.promotion == NONE_BYTE ? std::nullopt : std::optional<Role>(Role(m.promotion)),
                  m.role);
    }
    return p;
  }
  void play(const Move& m) { play(m, now.board().role_at(m.origin)); }
  // The same when the moving unit's role is known already; inlined into the per-move path.
  [[gnu::always_inline]] void play(const Move& m, Role role) {
    if (played == MARK_EVERY) {
      mark = now;
      played = 0;
    }
    since[played++] = {m.origin, m.destination, m.promotion_byte, role};
    now.play_bare(m.origin, m.destination, m.promotion(), role);
    has_previous = true;
  }
};

}  // namespace varo::pgn::read
