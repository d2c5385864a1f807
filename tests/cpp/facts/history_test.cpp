// The history group: a bare position's form, what the plies of a game add, and the two
// repetition flags the facts of a game carry.
#include <stdexcept>
#include <string>
#include <vector>

#include "check.hpp"
#include "fen/fen.hpp"
#include "fields.hpp"
#include "game/game.hpp"
#include "support.hpp"
#include "walks.hpp"

using namespace facts_check;

namespace {

// The full six-field form of the standard start, so games built from it carry a known halfmove
// clock.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Plays the UCI moves in order from the given FEN and aborts the run on any move that fails to
// parse or play, so a mistyped table entry stops the checks instead of quietly testing a shorter
// game.
Game game_of(std::string_view fen, std::initializer_list<const char*> uci) {
  Game game = *Game::from_fen(classic(), fen);
  for (const char* text : uci) {
    auto m = classic().move_from_uci(game.position(), text);
    if (!m || !game.play(*m)) {
      std::fprintf(stderr, "bad test move %s\n", text);
      std::abort();
    }
  }
  return game;
}

// One expected history: captures and checks count over the last eight plies, quiet is the number
// of plies since the latest capture or check, and trend is White's material balance now minus
// eight plies back; for example the capturing promotion gives 5 for the rook plus 8 for the pawn
// turned queen, 13.
struct Played {
  const char* what;
  const char* fen;
  std::initializer_list<const char*> moves;
  int captures, checks, quiet, trend;
  std::optional<Role> victim, mover;
};

const Played PLAYED[] = {
    {"no move yet", START, {}, 0, 0, 0, 0, std::nullopt, std::nullopt},
    {"a pawn takes a pawn", START, {"e2e4", "d7d5", "e4d5"}, 1, 0, 0, 1, Role::Pawn, Role::Pawn},
    {"the queen takes back", START, {"e2e4", "d7d5", "e4d5", "d8d5"}, 2, 0, 0, 0, Role::Pawn, Role::Queen},
    {"a quiet move after the captures", START, {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3"}, 2, 0, 1, 0, std::nullopt,
     Role::Knight},
    {"the last move gave check", START, {"e2e4", "f7f6", "d1h5"}, 0, 1, 0, 0, std::nullopt, Role::Queen},
    {"a move after the check", START, {"e2e4", "f7f6", "d1h5", "g7g6"}, 0, 1, 1, 0, std::nullopt, Role::Pawn},
    {"nothing forcing yet: every ply is quiet", START, {"g1f3", "g8f6"}, 0, 0, 2, 0, std::nullopt, Role::Knight},
    {"en passant", START, {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6"}, 1, 0, 0, 1, Role::Pawn, Role::Pawn},
    {"castling is the king's move and takes nothing", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1"}, 0, 0, 1, 0,
     std::nullopt, Role::King},
    {"a promotion that takes and checks", "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7b8q"}, 1, 1, 0, 13, Role::Rook,
     Role::Pawn},
    // Ten plies: the capture on ply 3 is still in the window of the last eight, and the
    // balance is compared with the position after ply 2.
    {"ten plies", START, {"e2e4", "d7d5", "e4d5", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8"}, 1, 0, 7, 1,
     std::nullopt, Role::Knight},
    // Eleven: the capture has left the window and so has the balance before it.
    {"eleven plies", START,
     {"e2e4", "d7d5", "e4d5", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8", "f3g1"}, 0, 0, 8, 0,
     std::nullopt, Role::Knight},
};

}  // namespace

// Each case starts from a default record and sets only the fields it names, so every other field
// must also come out at its default, because field_differences compares every field of the group.
TEST(history_of_played_games) {
  for (const Played& t : PLAYED) {
    const Game game = game_of(t.fen, t.moves);
    const HistoryFacts h = history_facts(game.positions(), game.moves());
    HistoryFacts want;
    want.known = true;
    want.halfmove_clock = game.position().halfmove_clock();
    want.halfmove_known = true;
    want.captures_in_last_8 = u8(t.captures);
    want.checks_in_last_8 = u8(t.checks);
    want.quiet_plies = u32(t.quiet);
    want.material_trend = t.trend;
    want.last_move_victim = t.victim;
    want.last_move_mover = t.mover;
    for (const std::string& d : field_differences(want, h))
      check::fail(__FILE__, __LINE__, std::string(t.what) + ": " + d + " (wanted vs computed)");
  }
}

// Ply 5 takes en passant, ply 6 retakes on d6 and ply 7 takes the pawn on a6, so three captures
// must be found from the positions alone.
TEST(history_reads_captures_from_the_board_not_from_move_flags) {
  // The same plies with every flag cleared give the same history.
  const Game game = game_of(START, {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6", "c7d6", "f1a6"});
  std::vector<Move> bare = game.moves();
  for (Move& m : bare) m.flags = 0;
  CHECK(history_facts(game.positions(), bare) == history_facts(game.positions(), game.moves()));
  CHECK_EQ(int(history_facts(game.positions(), bare).captures_in_last_8), 3);
}

// Without plies the record stays unknown; a six-field FEN supplies clock 37, while a four-field
// FEN has no clock, leaving it at 0 and marked unknown.
TEST(history_of_a_bare_position_keeps_only_the_clock) {
  const Facts six = facts_of("4k3/8/8/8/8/8/8/4K2R w K - 37 80");
  HistoryFacts want;
  want.halfmove_clock = 37;
  want.halfmove_known = true;
  CHECK(six.history == want);
  const Facts four = facts_of("4k3/8/8/8/8/8/8/4K2R w K -");
  CHECK(!four.history.halfmove_known);
  CHECK_EQ(four.history.halfmove_clock, u32(0));
  CHECK(!four.history.known);
}

// Two quiet piece moves raise the clock from 37 to 39; a game started from a four-field FEN keeps
// its clock unknown after moves.
TEST(history_clock_comes_from_the_current_position_of_a_game) {
  const Game game = game_of("4k3/8/8/8/8/8/8/4K2R w K - 37 80", {"h1h2", "e8d8"});
  const HistoryFacts h = varo::facts::facts_of(game).history;
  CHECK(h.known && h.halfmove_known);
  CHECK_EQ(h.halfmove_clock, u32(39));
  CHECK_EQ(h.quiet_plies, u32(2));
  const Game four = game_of("4k3/8/8/8/8/8/8/4K2R w K -", {"h1h2"});
  CHECK(!varo::facts::facts_of(four).history.halfmove_known);
}

TEST(history_without_its_start_or_with_moves_missing_is_an_internal_error) {
  // Gives the text of a std::logic_error, or "no error"; any other exception propagates out of the
  // test.
  const auto message = [](const std::vector<Position>& positions, const std::vector<Move>& moves) {
    try {
      (void)history_facts(positions, moves);
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  CHECK_EQ(message({}, {}), std::string("a history holds its start"));
  const Game game = game_of(START, {"e2e4", "e7e5"});
  // Three positions with one move break the rule of exactly one move between consecutive
  // positions.
  CHECK_EQ(message(game.positions(), {game.moves()[0]}), std::string("a history holds one move between positions"));
  CHECK_EQ(message(game.positions(), game.moves()), std::string("no error"));
}

TEST(history_repetition_flags_of_a_knight_shuffle) {
  // Plies: Nf3 Nf6 Ng1 Ng8, twice. The start recurs after plies 4 and 8; from ply 3 on a
  // legal move reaches a position already seen.
  const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"};
  // Indexed by plies played, 0 to 8: the start recurs at ply 4, and at ply 3 Ng8 would recreate
  // it, so available turns true one ply before seen.
  const bool seen[] = {false, false, false, false, true, true, true, true, true};
  const bool available[] = {false, false, false, true, true, true, true, true, true};
  Game game = game_of(START, {});
  for (int ply = 0; ply <= 8; ++ply) {
    const HistoryFacts h = varo::facts::facts_of(game).history;
    if (h.repetition_seen != seen[ply] || h.repetition_available != available[ply])
      check::fail(__FILE__, __LINE__, cat("after ply ", std::to_string(ply), ": seen ", text(h.repetition_seen),
                                          ", available ", text(h.repetition_available)));
    // Plays only after checking, so the check after ply 8 also runs.
    if (ply < 8) game.play(*classic().move_from_uci(game.position(), shuffle[ply]));
  }
}

// In the second game the knight returns, but the earlier e5 push leaves every later position
// different from every earlier one.
TEST(history_repetition_not_available_after_an_irreversible_move) {
  // After 1.e4 Nf6, and after 1.Nf3 e5 2.Ng1 Nf6, a pawn move parts every earlier position
  // from every later one.
  const HistoryFacts pushed = varo::facts::facts_of(game_of(START, {"e2e4", "g8f6"})).history;
  CHECK(!pushed.repetition_seen && !pushed.repetition_available);
  const HistoryFacts back = varo::facts::facts_of(game_of(START, {"g1f3", "e7e5", "f3g1", "g8f6"})).history;
  CHECK(!back.repetition_seen && !back.repetition_available);
}

// A fixed seed keeps the walks reproducible; each of the 20 walks chooses uniformly among legal
// moves for up to 40 plies and ends early when no legal move is left.
TEST(history_facts_of_a_game_equal_compute_but_for_the_history_group) {
  std::mt19937_64 rng(12);
  MoveScratch scratch;
  MoveList moves;
  for (int walk = 0; walk < 20; ++walk) {
    Game game = Game::seeded(classic(), Position::standard_start());
    for (int ply = 0; ply < 40; ++ply) {
      legal_moves(game.position(), moves);
      if (moves.empty()) break;
      game.play(moves[int(rng() % unsigned(moves.size()))]);
      Facts from_game = varo::facts::facts_of(game);
      const Facts alone = compute(game.position(), classic(), scratch);
      CHECK(from_game.history.known);
      // Copies the history from the bare computation so the diff checks only that the game adds
      // nothing to the other groups.
      from_game.history = alone.history;
      for (const std::string& d : differences(alone, from_game)) check::fail(__FILE__, __LINE__, d);
    }
  }
}

// Every field of the history group against a literal reading of the plies, on random games.
TEST(history_matches_a_literal_reading_of_random_games) {
  std::mt19937_64 rng(4242);
  MoveList moves;
  for (int walk = 0; walk < 40; ++walk) {
    Game game = Game::seeded(classic(), Position::standard_start());
    // Zero to 59 plies, so a game with no moves is among the cases.
    const int length = int(rng() % 60);
    for (int ply = 0; ply < length; ++ply) {
      legal_moves(game.position(), moves);
      if (moves.empty()) break;
      game.play(moves[int(rng() % unsigned(moves.size()))]);
    }
    const auto& p = game.positions();
    const auto& m = game.moves();
    const int n = int(m.size());
    HistoryFacts want = bare_history(game.position());
    want.known = true;
    const auto balance = [](const Position& pos) {
      int b = 0;
      for (int s = 0; s < SQUARE_NB; ++s)
        if (auto r = pos.role_at(Square(s))) b += (pos.colour_at(Square(s)) == Colour::White ? 1 : -1) * unit_value(*r);
      return b;
    };
    // Covers the last eight plies, or all of them when fewer: n = 10 visits plies 3 to 10, and n =
    // 3 visits 1 to 3; p[i] is the position after ply i, and in_check there means that ply gave
    // check.
    for (int i = std::max(1, n - 7); i <= n; ++i) {
      want.captures_in_last_8 = u8(want.captures_in_last_8 + m[i - 1].is_capture());
      want.checks_in_last_8 = u8(want.checks_in_last_8 + p[i].in_check());
    }
    want.quiet_plies = u32(n);
    // Scans back for the latest capture or check; without one, every ply counts as quiet.
    for (int i = n; i >= 1; --i)
      if (m[i - 1].is_capture() || p[i].in_check()) {
        want.quiet_plies = u32(n - i);
        break;
      }
    // Compares with the position eight plies back, or with the start when the game is shorter.
    want.material_trend = balance(p[n]) - balance(p[std::max(n - 8, 0)]);
    if (n >= 1) {
      const Move& last = m[n - 1];
      want.last_move_mover = p[n - 1].role_at(last.origin);
      // An en passant capture lands on an empty square, so the victim cannot be read from the
      // destination before the move and is set to a pawn directly.
      if (last.is_en_passant()) want.last_move_victim = Role::Pawn;
      else if (last.is_capture()) want.last_move_victim = p[n - 1].role_at(last.destination);
    }
    for (const std::string& d : field_differences(want, history_facts(p, m)))
      check::fail(__FILE__, __LINE__, cat(d, " (literal vs computed) after ", std::to_string(n), " plies"));
  }
}
