/*
 * Keeps a game's history as parallel vectors: every position reached, its repetition key and a
 * running count of that key, plus the moves between them, so positions_ always holds exactly one
 * entry more than moves_. The constructor pushes the start position, play and play_legal append
 * through push, and undo pops all four vectors together. Each change ends in refresh_claims, so
 * the draw claims always describe the last position.
 */
#include "game/game.hpp"

#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "zobrist/repetition.hpp"

namespace varo {

Game::Game(const Variant& rules, const Position& start) : rules_(&rules) {
  push(start, repetition_key(start));
}

Game Game::seeded(const Variant& rules, const Position& start) { return Game(rules, start); }

Game Game::fresh(const Variant& rules, std::uint64_t seed) { return Game(rules, rules.start_position(seed)); }

Expected<Game, FenError> Game::from_fen(const Variant& rules, std::string_view fen) {
  auto pos = parse_fen(fen);
  if (!pos) return Unexpected{pos.error()};
  // validate yields a value only when it refuses the position; its specific error is dropped and
  // reported as IllegalPosition.
  if (rules.validate(*pos)) return Unexpected{FenError::IllegalPosition};
  return Game(rules, *pos);
}

Expected<Game, PositionError> Game::from_position(const Variant& rules, const Position& start) {
  if (auto e = rules.validate(start)) return Unexpected{*e};
  return Game(rules, start);
}

void Game::push(const Position& next, std::uint64_t key) {
  // A position can only recur since the last capture or pawn move, with the same side to
  // move: look back that far, two plies at a time, for the latest equal key.
  std::size_t n = keys_.size();
  // Example: with 6 keys stored and a halfmove clock of 4, keys_[4] and keys_[2] are compared; a
  // match at keys_[2] whose count is 2 makes this one 3.
  std::size_t reach = std::min<std::size_t>(n, next.halfmove_clock());
  std::uint32_t count = 1;
  for (std::size_t back = 2; back <= reach; back += 2) {
    if (keys_[n - back] == key) {
      // The counts are running totals, so the nearest match already includes every earlier
      // occurrence.
      count = occurrences_[n - back] + 1;
      break;
    }
  }
  positions_.push_back(next);
  keys_.push_back(key);
  occurrences_.push_back(count);
  refresh_claims();
}

void Game::refresh_claims() {
  const Position& pos = positions_.back();
  // Because of the short-circuit below, the generator is asked for a legal move only when some
  // claim is set.
  claims_ = {pos.halfmove_clock() >= 100, occurrences_.back() >= 3};
  // Checkmate and stalemate end the game: nothing is left to claim.
  if (claims_.size() && !has_legal_move(pos)) claims_ = {};
}

bool Game::play(const Move& m) {
  auto legal = rules_->is_legal(position(), m);
  // Both layers of the variant's answer must hold a value; the move stored is the variant's, so it
  // carries the legal flags.
  if (!legal || !*legal) return false;
  play_legal(**legal);
  return true;
}

void Game::play_legal(const Move& legal) {
  Position next = rules_->play(position(), legal);
  moves_.push_back(legal);
  push(next, repetition_key(next));
}

std::optional<Move> Game::undo() {
  if (moves_.empty()) return std::nullopt;
  Move last = moves_.back();
  moves_.pop_back();
  // The start position is never popped: a non-empty moves_ means at least two positions are held.
  positions_.pop_back();
  keys_.pop_back();
  occurrences_.pop_back();
  refresh_claims();
  return last;
}

std::optional<Outcome> Game::outcome() const {
  auto o = position_outcome(position());
  // Checkmate and stalemate take precedence over fivefold repetition; any other outcome of the
  // position comes after it.
  if (o && (*o == Outcome::WhiteCheckmates || *o == Outcome::BlackCheckmates || *o == Outcome::Stalemate)) return o;
  if (repetitions() >= 5) return Outcome::FivefoldRepetition;
  return o;
}

}  // namespace varo
