// One UCI engine running as a child process: three pipes, a reader thread that queues the
// engine's lines, a thread that drains its error output, and blocking calls whose every
// wait is bounded and runs in short slices that a caller's gate may cut short.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/expected.hpp"
#include "game/game.hpp"
#include "uci/protocol.hpp"

namespace varo::uci {

using Clock = std::chrono::steady_clock;

struct Error {
  enum class Kind : std::uint8_t {
    Io,             // os_error, and the path it concerns when one does
    Timeout,        // awaited, bound
    Died,           // code
    Protocol,       // protocol
    NotIdentified,
    NoOption,       // name
    BadValue,       // name, reason
    IllegalAnswer,  // reason: the answer's text and the position
    Endless,        // a search that would not end by itself, refused before "go"
    Interrupted,    // the caller's gate said stop (a Python error is pending)
    Closed,         // the engine was killed from another thread
  };
  Kind kind = Kind::Io;
  int os_error = 0;
  std::string awaited;
  Duration bound;
  std::optional<int> code;
  ProtocolError protocol;
  std::string name, reason;  // name: an option, or the path of an I/O error

  std::string text() const;
};

// Checked each slice of a wait (at least every 50 ms); false abandons the wait.
struct Gate {
  bool (*check)(void*) = nullptr;
  void* arg = nullptr;
};

struct Answer {
  std::optional<Move> best, ponder;
};

// One step of a search: a report, or the answer.
struct Progress {
  std::optional<Info> info;
  std::optional<Answer> answer;
};

// How long a search may go without a word: every report, and the answer, buy another
// `length` from the moment they arrive.
struct Patience {
  Duration length;
  Clock::time_point deadline;

  explicit Patience(Duration d);
  void renew();
  bool expired() const { return Clock::now() >= deadline; }
};

// Nothing when a search of the game's position under `limits` ends by itself; else the
// Endless error, which play and analyse give before they send anything.
std::optional<Error> refuse_endless(const Game& game, const Limits& limits);

class Engine;

struct Launch {
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  Duration timeout{10, 0};

  Expected<std::unique_ptr<Engine>, Error> spawn() const;
};

struct Identity {
  std::optional<std::string> name, author;
  std::vector<std::pair<std::string, std::string>> other;
};

struct Process;
struct LineQueue;

class Engine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Kills a live engine (only from the process that started it) and closes its pipes.
  ~Engine();

  // ---- Safe from any thread, without the caller's lock ----
  // What the engine said about itself, its options and its session state: snapshots
  // kept under a lock of their own, so reading them never waits behind a running call.
  Identity identity() const;
  std::vector<OptionSpec> options() const;
  State state() const;
  bool is_alive() const;
  // Kills the process and makes a running call end with Closed at its next slice.
  void abandon();

  // ---- One caller at a time ----
  void set_gate(Gate gate) { gate_ = gate; }
  Duration timeout() const { return timeout_; }
  void set_timeout(Duration d) { timeout_ = d; }
  const std::optional<Game>& last_game() const { return last_game_; }

  std::optional<Error> send_line(std::string_view text);
  std::optional<Error> send(const Command& command);
  // The next line within `wait`; nothing when none arrived.
  Expected<std::optional<std::string>, Error> next_line(Duration wait);
  Expected<Message, Error> receive(Clock::time_point deadline, const char* awaited, Duration bound);

  std::optional<Error> handshake();
  std::optional<Error> is_ready();
  std::optional<OptionSpec> option(std::string_view name) const;
  std::optional<Error> set_option(std::string_view name, const OptionValue& value);
  std::optional<Error> set_position(const Game& game);

  // Sends "go"; the game moves are read against is the last game set (or a classic start).
  std::optional<Error> start_search(const Limits& limits);
  const Game& search_game() const;
  // How many searches have been started: a search whose number is not the latest has
  // lost its answer to a later call and must not read the next search's lines.
  std::uint64_t searches() const { return searches_; }
  // How long the search just started under `limits` may stay silent: the timeout, plus
  // its movetime and the mover's clock, which the engine may spend without a report.
  Duration patience(const Limits& limits) const;
  // The search's next report or its answer before the patience runs out; either renews it.
  Expected<Progress, Error> progress(Patience& patience);
  // Sets the position, searches it and answers, for as long as the engine keeps
  // reporting within the search's patience.
  Expected<Answer, Error> play(const Game& game, const Limits& limits);
  // The same search, keeping each variation's deepest scored report.
  Expected<std::vector<Info>, Error> analyse(const Game& game, const Limits& limits);
  // Sends "stop" and drops progress until the answer, with the timeout as patience.
  void drop_search();

  // Asks the engine to exit, kills it after the timeout; the exit code when it exited.
  Expected<std::optional<int>, Error> quit();
  void kill();

 private:
  friend struct Launch;
  Engine(std::shared_ptr<Process> process, int stdin_fd, std::shared_ptr<LineQueue> queue, Duration timeout);

  Error died();
  std::optional<Error> gate_says_stop();
  std::optional<Error> write_all(std::string_view bytes, Clock::time_point deadline);
  Expected<Answer, Error> answer_of(const BestMove& bm);
  std::optional<Error> settle_orphan();
  Expected<Message, Error> search_message(Patience& patience);
  std::optional<Error> await_answer();
  Expected<Progress, Error> run_search(const Game& game, const Limits& limits, std::vector<Info>* kept);

  std::shared_ptr<Process> process_;
  int stdin_fd_;
  std::shared_ptr<LineQueue> queue_;
  Duration timeout_;
  Gate gate_;
  std::atomic<bool> abandoned_{false};
  bool dead_ = false;
  bool identified_ = false;
  bool chess960_ = false;
  std::optional<Game> last_game_;
  std::optional<Game> search_game_;
  std::uint64_t searches_ = 0;
  bool orphaned_ = false;  // a search was told to stop and nobody waits for its answer

  mutable std::mutex view_mutex_;  // guards the three below against readers on other threads
  Identity identity_;
  std::vector<OptionSpec> options_;
  Session session_;
};

// Deadlines: now + d, or now + one year when that would overflow the clock.
Clock::time_point deadline_after(Duration d);
Duration add(Duration a, Duration b);

}  // namespace varo::uci
