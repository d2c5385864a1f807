// Explanations of the rules a position or a game applies: what stands in the way of a
// castling, what an en-passant capture needs, pins, skewers, what holds a stalemated side,
// repetitions, the fifty-move count and the draws that hold. Each record is computed on
// demand from the same legality core the move generator uses (position/board.hpp), so an
// explanation never disagrees with the legal moves, and each `describe()` gives one
// English sentence built from its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.hpp"
#include "position/position.hpp"
#include "types/types.hpp"

namespace varo::explain {

using SquareCover = std::pair<Square, SquareSet>;

// One castling of one colour and everything standing in its way.
struct Castling {
  Colour colour = Colour::White;
  Wing wing = Wing::Short;
  bool right = false;
  bool rook_present = false;
  SquareSet king_in_check_by;
  // The squares the king crosses or lands on that the enemy covers, judged with the king
  // and the castling rook lifted off the board, with the units covering each.
  std::vector<SquareCover> path_attacked;
  SquareSet path_blocked;
  bool allowed = false;
  std::string describe() const;
};

enum class EpObstacleKind : std::uint8_t { Pinned, ExposesKing, InCheck };
std::string_view ep_obstacle_name(EpObstacleKind k);

struct EpObstacle {
  EpObstacleKind kind = EpObstacleKind::InCheck;
  std::optional<Square> pinner;
  SquareSet ray;
  std::optional<Square> attacker;
  // Whether the uncovered attacker stands on the rank both pawns leave.
  bool along_rank = false;
  SquareSet by;
  std::string describe() const;
};

struct EpCapture {
  Square origin = Square::A1;
  bool legal = false;
  std::optional<EpObstacle> forbidden_by;
  std::string describe() const;
};

// Nothing on offer without a target.
struct EnPassant {
  std::optional<Square> target;
  std::vector<EpCapture> captures;
  std::string describe() const;
};

struct Pin {
  Square pinned = Square::A1, pinner = Square::A1, king = Square::A1;
  SquareSet ray;  // between pinner and king, exclusive
  std::string describe() const;
};

struct Skewer {
  Square attacker = Square::A1, front = Square::A1, behind = Square::A1;
  SquareSet ray;  // between attacker and the unit behind, exclusive
  std::string describe() const;
};

enum class StuckKind : std::uint8_t { Pinned, Blocked, NoMoves };
std::string_view stuck_name(StuckKind k);

struct Stuck {
  StuckKind kind = StuckKind::Blocked;
  std::optional<Square> pinner;
  SquareSet ray;
  std::string describe() const;
};

struct StalemateDetail {
  Square king = Square::A1;
  std::vector<SquareCover> escape_squares;
  std::vector<std::pair<Square, Stuck>> stuck_units;
  std::string describe() const;
};

Castling castling(const Position& pos, Colour colour, Wing wing);
EnPassant en_passant_status(const Position& pos);
// Absolute pins on `colour`'s units, by pinned square.
std::vector<Pin> pins(const Position& pos, Colour colour);
// Skewers on `colour`'s units, the more valuable unit in front, by front square.
std::vector<Skewer> skewers(const Position& pos, Colour colour);
// Where the unit on `s` could go with pins and checks ignored; empty for an empty square.
SquareSet pseudo_moves(const Position& pos, Square s);
// For a side to move that is not in check and has no legal move.
StalemateDetail stalemate_detail(const Position& pos);

// ---- history: repetitions, the fifty-move count, draws ----

enum class Difference : std::uint8_t { CastlingRights, EnPassant, SideToMove };
std::string_view difference_name(Difference d);

struct NearMiss {
  std::uint32_t ply = 0;
  std::vector<Difference> differs;
  std::string describe() const;
};

struct Repetition {
  std::vector<std::uint32_t> plies;
  std::vector<NearMiss> near_misses;
  std::uint32_t count = 1;
  std::string describe() const;
};

enum class ResetKind : std::uint8_t { Capture, PawnMove };
std::string_view reset_name(ResetKind k);

struct Reset {
  std::uint32_t ply = 0;
  ResetKind kind = ResetKind::PawnMove;
  std::string describe() const;
};

struct FiftyMove {
  std::uint32_t clock = 0;
  std::uint32_t plies_to_claim = 100;
  std::uint32_t plies_to_automatic = 150;
  std::optional<Reset> last_reset;
  std::string describe() const;
};

enum class AutomaticKind : std::uint8_t { Stalemate, InsufficientMaterial, FivefoldRepetition, SeventyFiveMoves };
std::string_view automatic_name(AutomaticKind k);

struct AutomaticDraw {
  AutomaticKind kind = AutomaticKind::Stalemate;
  std::optional<StalemateDetail> stalemate;
  std::optional<std::string> material;
  std::optional<Repetition> repetition;
  std::optional<FiftyMove> fifty_move;
  std::string describe() const;
};

struct ClaimableDraw {
  DrawClaim kind = DrawClaim::ThreefoldRepetition;
  std::optional<Repetition> repetition;
  std::optional<FiftyMove> fifty_move;
  std::string describe() const;
};

struct DrawStatus {
  std::vector<AutomaticDraw> automatic;
  std::vector<ClaimableDraw> claimable;
  std::string describe() const;
};

Repetition repetition_status(const Game& game);
FiftyMove fifty_move_status(const Game& game);
DrawStatus draw_status(const Game& game);
// The claims the game would hold after `mv`; empty when `mv` is not legal.
std::vector<ClaimableDraw> claims_after(const Game& game, const Move& mv);

}  // namespace varo::explain
