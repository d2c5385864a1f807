// Explanations that need a game's history: repetitions, the fifty-move count and the
// draws that hold, automatically or by the claim of the player to move.
#include "explain/english.hpp"
#include "explain/explain.hpp"
#include "moves/generator.hpp"

namespace varo::explain {
namespace {

// Only n == 1 takes the singular, so 0 reads "0 plies".
std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Compares only unit placement; side to move, castling rights and en passant are judged separately
// by repetition_status.
bool same_placement(const Board& a, const Board& b) {
  for (int r = 0; r < ROLE_NB; ++r)
    if (a.roles[r] != b.roles[r]) return false;
  return a.colours[0] == b.colours[0] && a.colours[1] == b.colours[1];
}

// The target of the en-passant captures the position really offers, if any.
std::optional<Square> usable_ep(const Position& pos) {
  // A target that no pawn may legally take yields nullopt, so two positions that differ only in
  // such a target still count as the same.
  const EnPassant ep = en_passant_status(pos);
  for (const auto& c : ep.captures)
    if (c.legal) return ep.target;
  return std::nullopt;
}

std::string_view difference_phrase(Difference d) {
  switch (d) {
    case Difference::CastlingRights: return "the castlings still available differ";
    case Difference::EnPassant: return "the en-passant capture on offer differs";
    case Difference::SideToMove: return "the side to move differs";
  }
  return "";
}

// The name of a dead-material configuration under which no mate can ever happen.
std::optional<std::string> dead_material(const Board& b) {
  // Any pawn, rook or queen on either side rules out every dead configuration below.
  if (b.pieces(Role::Pawn) | b.pieces(Role::Rook) | b.pieces(Role::Queen)) return std::nullopt;
  const int knights = bb::count(b.pieces(Role::Knight));
  const Bitboard bishops = b.pieces(Role::Bishop);
  constexpr Bitboard DARK = 0xAA55AA55AA55AA55ULL;
  if (knights == 1 && !bishops) return "kn_v_k";
  // Two or more knights, or a knight together with any bishop, gives no name.
  if (knights) return std::nullopt;
  if (!bishops) return "k_v_k";
  if (!bb::many(bishops)) return "kb_v_k";
  // The bishops of both sides counted together all lie inside DARK or all outside it, which means
  // they share one square colour.
  if (!(bishops & DARK) || !(bishops & ~DARK)) return "kb_v_kb_same_colour";
  return std::nullopt;
}

}  // namespace

std::string_view difference_name(Difference d) {
  switch (d) {
    case Difference::CastlingRights: return "castling_rights";
    case Difference::EnPassant: return "en_passant";
    case Difference::SideToMove: return "side_to_move";
  }
  return "";
}

std::string_view reset_name(ResetKind k) { return k == ResetKind::Capture ? "capture" : "pawn_move"; }

std::string_view automatic_name(AutomaticKind k) {
  switch (k) {
    case AutomaticKind::Stalemate: return "stalemate";
    case AutomaticKind::InsufficientMaterial: return "insufficient_material";
    case AutomaticKind::FivefoldRepetition: return "fivefold_repetition";
    case AutomaticKind::SeventyFiveMoves: return "seventy_five_moves";
  }
  return "";
}

Repetition repetition_status(const Game& game) {
  const auto& positions = game.positions();
  const Position& now = positions.back();
  const auto ep_now = usable_ep(now);
  Repetition r;
  // Every stored position is scanned, the current one included, and it always matches itself, so
  // count is at least 1.
  for (std::uint32_t ply = 0; ply < positions.size(); ++ply) {
    const Position& p = positions[ply];
    if (!same_placement(p.board(), now.board())) continue;
    NearMiss miss{ply, {}};
    if (p.castling_rights() != now.castling_rights()) miss.differs.push_back(Difference::CastlingRights);
    // usable_ep is compared rather than the raw target, so an en-passant square that no pawn can
    // use makes no difference.
    if (usable_ep(p) != ep_now) miss.differs.push_back(Difference::EnPassant);
    if (p.side_to_move() != now.side_to_move()) miss.differs.push_back(Difference::SideToMove);
    if (miss.differs.empty())
      r.plies.push_back(ply);
    else
      r.near_misses.push_back(std::move(miss));
  }
  // The count is the number of exact matches; identical positions at plies 0, 4 and 8, with ply 8
  // current, give a count of 3.
  r.count = std::uint32_t(r.plies.size());
  return r;
}

FiftyMove fifty_move_status(const Game& game) {
  const auto& positions = game.positions();
  FiftyMove f;
  f.clock = positions.back().halfmove_clock();
  // Both distances clamp at 0; a clock of 30 gives 70 plies to a claim and 120 to the automatic
  // draw.
  f.plies_to_claim = f.clock >= 100 ? 0 : 100 - f.clock;
  f.plies_to_automatic = f.clock >= 150 ? 0 : 150 - f.clock;
  // A move resets the count when the position after it starts the clock again; whether it
  // took a unit is read from the boards, never from the flags a move carries.
  for (std::size_t ply = positions.size() - 1; ply >= 1; --ply) {
    if (positions[ply].halfmove_clock() != 0) continue;
    const Colour mover = positions[ply - 1].side_to_move();
    // A capture is recognised when the mover's opponent holds fewer units after the move than
    // before it.
    const bool took = bb::count(positions[ply].board().pieces(~mover)) <
                      bb::count(positions[ply - 1].board().pieces(~mover));
    f.last_reset = Reset{std::uint32_t(ply), took ? ResetKind::Capture : ResetKind::PawnMove};
    break;
  }
  return f;
}

DrawStatus draw_status(const Game& game) {
  const Position& now = game.position();
  DrawStatus s;
  const bool can_move = has_legal_move(now);
  if (!can_move && now.in_check()) return s;  // checkmate: the game is won, nothing is drawn
  // The stalemate record is added only when the side to move is not in check, because a checkmate
  // returned on the line above.
  if (!can_move) s.automatic.push_back({AutomaticKind::Stalemate, stalemate_detail(now), {}, {}, {}});
  if (auto material = dead_material(now.board()))
    s.automatic.push_back({AutomaticKind::InsufficientMaterial, {}, material, {}, {}});
  const Repetition rep = repetition_status(game);
  const FiftyMove fifty = fifty_move_status(game);
  if (rep.count >= 5) s.automatic.push_back({AutomaticKind::FivefoldRepetition, {}, {}, rep, {}});
  if (fifty.clock >= 150) s.automatic.push_back({AutomaticKind::SeventyFiveMoves, {}, {}, {}, fifty});
  // A side with no legal move has nothing to claim: the game has ended (as Game::claims says).
  if (can_move) {
    // The threshold is at least three, so a fivefold repetition is listed here as well as among
    // the automatic draws.
    if (rep.count >= 3) s.claimable.push_back({DrawClaim::ThreefoldRepetition, rep, {}});
    if (fifty.clock >= 100) s.claimable.push_back({DrawClaim::FiftyMoves, {}, fifty});
  }
  return s;
}

std::vector<ClaimableDraw> claims_after(const Game& game, const Move& mv) {
  // The move is played on a copy, so the caller's game is never changed.
  Game copy = game;
  if (!copy.play(mv)) return {};
  return draw_status(copy).claimable;
}

std::string NearMiss::describe() const {
  std::vector<std::string> phrases;
  // Each difference becomes one English phrase, and the phrases are joined into a single list.
  for (Difference d : differs) phrases.emplace_back(difference_phrase(d));
  return "The placement at ply " + std::to_string(ply) + " is not a repetition of this position: " +
         english_list(phrases) + ".";
}

std::string Repetition::describe() const {
  std::string out = "This position has stood " + counted(count, "time", "times");
  if (!plies.empty()) {
    std::vector<std::string> numbers;
    for (auto p : plies) numbers.push_back(std::to_string(p));
    // Ply numbers are listed only when there are exact matches, and the word switches between
    // "ply" and "plies" with their count.
    out += std::string(", at ") + (plies.size() == 1 ? "ply " : "plies ") + english_list(numbers);
  }
  out += "; three occurrences let the player to move claim a draw, and five draw the game with no claim.";
  if (!near_misses.empty())
    out += " " + counted(std::uint32_t(near_misses.size()), "earlier ply", "earlier plies") +
           " of the same placement " + (near_misses.size() == 1 ? "does" : "do") + " not count.";
  return out;
}

std::string FiftyMove::describe() const {
  std::string out = "The halfmove clock stands at " + std::to_string(clock) + ": " +
                    counted(plies_to_claim, "ply", "plies") + " until the player to move may claim a draw, " +
                    counted(plies_to_automatic, "ply", "plies") + " until the game is drawn with no claim.";
  if (last_reset) out += " " + last_reset->describe();
  return out;
}

std::string Reset::describe() const {
  return "The move at ply " + std::to_string(ply) + (kind == ResetKind::Capture ? " took a unit" : " advanced a pawn") +
         ", which set the clock to 0.";
}

std::string AutomaticDraw::describe() const {
  switch (kind) {
    case AutomaticKind::Stalemate:
      return "The side to move is not in check and has no legal move, which is stalemate: a draw.";
    case AutomaticKind::InsufficientMaterial:
      return "Neither side has material that could ever deliver mate, so the game is drawn.";
    case AutomaticKind::FivefoldRepetition:
      return "The position has stood five times, which draws the game with no claim.";
    case AutomaticKind::SeventyFiveMoves:
      return "Seventy-five moves have passed with no capture and no pawn move, which draws the game with no claim.";
  }
  return "";
}

std::string ClaimableDraw::describe() const {
  return kind == DrawClaim::ThreefoldRepetition
             ? "The position has stood three times, so the player to move may claim a draw."
             : "Fifty moves have passed with no capture and no pawn move, so the player to move may claim a draw.";
}

std::string DrawStatus::describe() const {
  // The sentence is chosen only by which of the two lists are non-empty; their contents are never
  // read.
  if (!automatic.empty() && !claimable.empty())
    return "The game is drawn already, and the player to move could claim a draw as well.";
  if (!automatic.empty()) return "The game is drawn already.";
  if (!claimable.empty()) return "The player to move may claim a draw.";
  return "No draw condition holds in this position.";
}

}  // namespace varo::explain
