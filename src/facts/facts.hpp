// Position facts: every group of facts about one position, computed completely and
// eagerly, plus the annotated moves when a caller asks for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "facts/groups.hpp"
#include "facts/record.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"

namespace varo {
class Variant;
class Game;
}  // namespace varo

namespace varo::facts {

// The caller's move lists: the side to move's legal moves, the other side's after a null
// move, and the replies the tactics pass tries after each candidate move.
struct MoveScratch {
  MoveList own, other, replies;
};

// The facts of `pos` under `variant`, with the history group of a bare position. When
// `sink` is given it receives the side to move's annotated moves.
Facts compute(const Position& pos, const Variant& variant, MoveScratch& scratch, AnnotatedMoves* sink = nullptr);
// The facts of a game's current position, its history group read from the game.
Facts facts_of(const Game& game);
// The facts of `positions.back()` under `variant`, its history group read from the plies
// before it: positions p0 .. pn (never empty), the n moves between them, and the
// repetition key of every position.
Facts facts_of(const Variant& variant, std::span<const Position> positions, std::span<const Move> moves,
               std::span<const std::uint64_t> keys, MoveScratch& scratch);

// Five lines for a human reader.
std::string summary(const Facts& facts);
// Squares in ascending order, space-separated; an em dash for none.
std::string listed(SquareSet squares);

}  // namespace varo::facts
