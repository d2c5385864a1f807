// The text layer of UCI: the commands a client sends and their lines, the grammar that
// reads an engine's line into a message, option declarations and values, and the session
// rules that say which command may go out and which message may come in. Pure: no
// process, thread or clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.hpp"
#include "moves/move.hpp"
#include "variant/rules.hpp"

namespace varo::uci {

// A non-negative duration; whole milliseconds on the wire.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 to 999,999,999

  static Duration from_millis(std::uint64_t ms) { return {ms / 1000, std::uint32_t(ms % 1000) * 1000000u}; }
  std::uint64_t millis() const;  // rounded down, saturating
  // Whether millis() is exact: no more than 2**64 - 1 whole milliseconds.
  bool fits_millis() const;
  double to_seconds() const { return double(seconds) + double(nanos) / 1e9; }
  bool operator==(const Duration&) const = default;
};

struct Limits {
  std::optional<std::uint32_t> depth;
  std::optional<std::uint64_t> nodes;
  std::optional<Duration> movetime;
  std::optional<std::uint32_t> mate;
  bool infinite = false;
  bool ponder = false;
  std::optional<Duration> white_time, black_time, white_increment, black_increment;
  std::optional<std::uint32_t> moves_to_go;
  std::vector<std::string> search_moves;

  // Whether a search under these limits ends by itself with `mover` to move: a depth, a
  // node count, a movetime or the mover's clock ends it, unless it is infinite or
  // pondering. Engines may look for a mate that is not there until stopped, and given
  // only increments, moves to go or the other side's clock, they may search on too.
  bool ends_by_itself(Colour mover) const;
};

// What a "position" line describes: a start FEN (absent: the standard start) and moves.
struct Setup {
  std::optional<std::string> fen;
  std::vector<std::string> moves;

  static Setup of_game(const Game& game, CastlingStyle castling);
};

// Whether an engine must be in Chess960 mode to play the game.
bool needs_chess960(const Game& game);
// Castling as an engine reads it: king takes rook in Chess960 mode, the king's two
// squares in classic chess (where a king taking its rook is no move at all).
CastlingStyle engine_castling(const Game& game);

enum class Keyword : std::uint8_t { Uci, Debug, IsReady, SetOption, UciNewGame, Position, Go, Stop, PonderHit, Quit };

std::string_view keyword_text(Keyword k);

struct Command {
  Keyword keyword = Keyword::Uci;
  bool on = false;                   // debug
  std::string name;                  // setoption
  std::optional<std::string> value;  // setoption
  Setup setup;                       // position
  Limits limits;                     // go

  static Command plain(Keyword k) { return Command{.keyword = k}; }
  std::string to_line() const;
};

// ---- Options ----

enum class OptionKind : std::uint8_t { Check, Spin, Combo, Button, String };

std::string_view option_kind_text(OptionKind k);

struct OptionValue {
  OptionKind kind = OptionKind::Button;
  bool flag = false;         // check
  std::int64_t number = 0;   // spin
  std::string text;          // combo, string

  // The text a "setoption" carries; nothing for a button.
  std::optional<std::string> to_text() const;
};

struct OptionSpec {
  std::string name;
  OptionKind kind = OptionKind::Button;
  std::optional<bool> check_default;
  std::optional<std::int64_t> spin_default, min, max;
  std::optional<std::string> text_default;  // combo, string
  std::vector<std::string> vars;            // combo

  // Nothing when the option takes `value`, else the reason.
  std::optional<std::string> accepts(const OptionValue& value) const;
};

// ---- Messages ----

enum class MessageKind : std::uint8_t { Id, UciOk, ReadyOk, Option, Info, BestMove, Raw };

std::string_view message_kind_text(MessageKind k);

enum class ScoreKind : std::uint8_t { None, Centipawns, Mate };
enum class Bound : std::uint8_t { None, Lower, Upper };

struct Info {
  std::optional<std::uint32_t> depth, seldepth;
  std::optional<Duration> time;
  std::optional<std::uint64_t> nodes;
  std::vector<std::string> pv;
  std::optional<std::uint32_t> multipv;
  ScoreKind score_kind = ScoreKind::None;
  std::int32_t score = 0;
  Bound bound = Bound::None;
  std::optional<std::string> currmove;
  std::optional<std::uint32_t> currmovenumber, hashfull;
  std::optional<std::uint64_t> nps, tbhits, sbhits;
  std::optional<std::uint32_t> cpuload;
  std::optional<std::string> string;
  std::vector<std::string> refutation;
  std::optional<std::vector<std::string>> currline;
  std::optional<std::uint32_t> currline_cpu;
  std::optional<std::array<std::uint32_t, 3>> wdl;
  std::vector<std::string> unknown;
};

struct BestMove {
  std::optional<std::string> best, ponder;
};

struct Message {
  MessageKind kind = MessageKind::Raw;
  std::string key, value;  // id
  OptionSpec option;       // option
  Info info;               // info
  BestMove bestmove;       // bestmove
  std::string line;        // raw: the whole line
};

// Reads one line (without its line end). Never fails: an unreadable line is raw.
Message parse(std::string_view line);
// The kind parse would give, for the line queue's drop rule.
MessageKind kind_of(std::string_view line);

// ---- Reading moves against a game ----

// A move text read in the game's current position; nothing when it is not legal there.
std::optional<Move> read_move(const Game& game, std::string_view text);
// The texts read as a line of play from the current position, up to the first illegal one.
std::vector<Move> moves_of_line(const Game& game, const std::vector<std::string>& texts);
// The ponder move, read after the best move; nothing when either is absent or illegal.
std::optional<Move> ponder_move(const BestMove& bm, const Game& game);

// ---- Session ----

enum class State : std::uint8_t { Started, Identifying, Idle, Searching, Pondering, Quitting };

std::string_view state_text(State s);

struct ProtocolError {
  bool command = true;  // a command the client tried to send, else a message received
  State state = State::Started;
  std::string word;     // the keyword or message kind

  std::string text() const;
};

struct Session {
  State state = State::Started;
  std::uint32_t pending_ready = 0;

  std::optional<ProtocolError> sent(const Command& c);
  std::optional<ProtocolError> received(const Message& m);
};

// Whether a text may travel inside one line: no CR, LF or NUL.
bool single_line(std::string_view text);

}  // namespace varo::uci
