// A game: a variant, a start position and the moves played from it, with every position
// reached and its repetition key. The one place where rules that need history live.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "error/expected.hpp"
#include "moves/move.hpp"
#include "position/position.hpp"
#include "variant/rules.hpp"

namespace varo {

enum class DrawClaim : std::uint8_t { FiftyMoves, ThreefoldRepetition };

constexpr std::string_view draw_claim_text(DrawClaim c) {
  return c == DrawClaim::FiftyMoves ? "fifty_moves" : "threefold_repetition";
}

// The claims of one position, in their fixed order.
struct DrawClaims {
  bool fifty_moves = false;
  bool threefold_repetition = false;
  int size() const { return int(fifty_moves) + int(threefold_repetition); }
  bool operator==(const DrawClaims&) const = default;
};

class Game {
 public:
  // From `start` under `rules`, with no moves; the position is not validated here.
  static Game seeded(const Variant& rules, const Position& start);
  // From the variant's start position for `seed`.
  static Game fresh(const Variant& rules, std::uint64_t seed);
  // Reads the FEN; a position the variant refuses is "not a legal position".
  static Expected<Game, FenError> from_fen(const Variant& rules, std::string_view fen);
  // A position the variant refuses is reported as the variant's position error.
  static Expected<Game, PositionError> from_position(const Variant& rules, const Position& start);

  const Variant& variant() const { return *rules_; }
  const Position& position() const { return positions_.back(); }
  const Position& start_position() const { return positions_.front(); }
  const std::vector<Position>& positions() const { return positions_; }
  const std::vector<std::uint64_t>& keys() const { return keys_; }
  const std::vector<Move>& moves() const { return moves_; }
  std::size_t ply() const { return moves_.size(); }
  const DrawClaims& claims() const { return claims_; }
  CastlingStyle castling_output() const { return castling_output_; }
  void set_castling_output(CastlingStyle style) { castling_output_ = style; }

  // Plays `m` when the variant finds it legal here, storing the legal move with its flags;
  // false (and no change) otherwise.
  bool play(const Move& m);
  // Plays a move already known to be legal here (from the variant's is_legal, its legal
  // list or a notation reader).
  void play_legal(const Move& legal);
  // Takes back the last move and returns it; nothing when no move has been played.
  std::optional<Move> undo();

  // Checkmate and stalemate first, then fivefold repetition, then the variant's other endings.
  std::optional<Outcome> outcome() const;
  // How often the current repetition key occurs in the game (at least 1).
  int repetitions() const { return occurrences_.back(); }

 private:
  Game(const Variant& rules, const Position& start);
  void push(const Position& next, std::uint64_t key);
  void refresh_claims();

  std::vector<Position> positions_;
  std::vector<std::uint64_t> keys_;
  std::vector<Move> moves_;
  // occurrences_[i]: how often keys_[i] occurs in keys_[0..i], so repetition counts never
  // rescan the history.
  std::vector<std::uint32_t> occurrences_;
  DrawClaims claims_;
  const Variant* rules_;  // one of the process-wide variants
  CastlingStyle castling_output_ = CastlingStyle::KingToRook;
};

}  // namespace varo
