// One open line of the move tree while the reader is in movetext.
#pragma once

#include <cstdint>
#include <new>

#include "moves/move.hpp"
#include "pgn/game.hpp"
#include "position/position.hpp"

namespace varo::pgn::read {

// One open line of the move tree while reading movetext.
struct Frame {
  Frame(const Position& start) : positions{start, start} {}

  // The position after the frame's last move, and the one before it (absent until the
  // frame has a move). Two slots, so a move writes one position instead of copying two.
  Position positions[2];
  std::uint8_t current = 0;
  bool has_previous = false;
  NodeId last = NONE;   // the frame's last node, for sinks that keep nodes
  LineId line = 0;      // the line being filled
  Tree::Text pending;   // a comment before the line's first move

  const Position& position() const { return positions[current]; }
  const Position& previous() const { return positions[current ^ 1]; }
  void play(const Move& m) {
    // Built in its slot: assigning a returned position would copy it once more.
    // The reader never reads or hands out these positions' hashes: the update is skipped.
    ::new (static_cast<void*>(&positions[current ^ 1]))
        Position(positions[current].after_unhashed(m.origin, m.destination, m.promotion()));
    current ^= 1;
    has_previous = true;
  }
  // The same when the moving unit's role is known already; inlined into the per-move path.
  [[gnu::always_inline]] void play(const Move& m, Role role) {
    ::new (static_cast<void*>(&positions[current ^ 1]))
        Position(positions[current].after_unhashed(m.origin, m.destination, m.promotion(), role));
    current ^= 1;
    has_previous = true;
  }
};

}  // namespace varo::pgn::read
