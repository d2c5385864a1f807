/*
 * Runs a UCI engine as a child process joined by three pipes and drives its protocol. A detached
 * thread reads the engine's output into a shared, bounded LineQueue, and a second thread drains
 * its error output. Engine writes commands to a non-blocking input pipe under deadlines, and reads
 * parsed messages from the queue. Every command and message passes through the Session, so refused
 * commands are never written and out-of-turn messages are skipped. The handshake must succeed
 * before options or a chess960 switch can be set. A search sets the position, sends go and reads
 * reports until bestmove; a timeout stops it, and an interrupt leaves its answer for the next
 * command that needs the engine idle.
 */
#include "uci/engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "error/quote.hpp"
#include "fen/fen.hpp"
#include "variant/classic.hpp"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace varo::uci {

namespace {

// The longest single wait on the queue or the input pipe; after it the deadline and the gate are
// checked again, so an interrupt is seen within about 50 ms.
constexpr auto slice = std::chrono::milliseconds(50);
constexpr std::size_t queue_soft_limit = 4096;     // past it, reports are dropped oldest first
constexpr std::size_t queue_hard_limit = 65536;    // past it, even protocol lines are refused
constexpr std::size_t line_limit = 1 << 20;        // bytes kept of one line; the rest is dropped
// Seconds in 365 days: the deadline used when a requested wait would overflow the clock.
constexpr std::uint64_t year = 31536000;

}  // namespace

// The test asks whether seconds * 1e9 + nanos fits in the ticks left before the clock's maximum;
// the first clause keeps that product itself from overflowing. For example, d.seconds = UINT64_MAX
// fails the first clause and yields now plus one year.
Clock::time_point deadline_after(Duration d) {
  auto now = Clock::now();
  using Rep = Clock::duration::rep;
  constexpr Rep max = std::numeric_limits<Rep>::max();
  Rep now_ticks = now.time_since_epoch().count();
  // Clock ticks are nanoseconds on Linux.
  if (d.seconds > std::uint64_t(max / 1000000000) ||
      Rep(d.seconds) * 1000000000 > max - now_ticks - Rep(d.nanos))
    return now + std::chrono::seconds(year);
  return now + std::chrono::seconds(d.seconds) + std::chrono::nanoseconds(d.nanos);
}

// A saturating sum that assumes each nanos is below 1e9, so a single carry suffices. For example,
// {1, 600000000} + {2, 500000000} gives {3, 1100000000}, which becomes {4, 100000000}. A wrap of
// the seconds gives the largest Duration instead.
Duration add(Duration a, Duration b) {
  Duration r{a.seconds + b.seconds, a.nanos + b.nanos};
  if (r.seconds < a.seconds) return {std::numeric_limits<std::uint64_t>::max(), 999999999};
  if (r.nanos >= 1000000000) {
    r.nanos -= 1000000000;
    if (++r.seconds == 0) return {std::numeric_limits<std::uint64_t>::max(), 999999999};
  }
  return r;
}

// The length is kept so renew can push the deadline out by the same amount from the moment of each
// call.
Patience::Patience(Duration d) : length(d), deadline(deadline_after(d)) {}

void Patience::renew() { deadline = deadline_after(length); }

// For a timeout, the bound is printed to the millisecond: 2.5 s waiting for uciok reads "no uciok
// within 2.500 s".
std::string Error::text() const {
  switch (kind) {
    case Kind::Io: return std::strerror(os_error);
    case Kind::Timeout: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", bound.to_seconds());
      return "no " + awaited + " within " + buf + " s";
    }
    case Kind::Died: return code ? "the engine exited with code " + std::to_string(*code) : "the engine closed its output";
    case Kind::Protocol: return protocol.text();
    case Kind::NotIdentified: return "the engine has not answered uci";
    case Kind::NoOption: return "the engine offers no option " + quote(name);
    case Kind::BadValue: return "option " + quote(name) + ": " + reason;
    case Kind::IllegalAnswer: return reason;
    case Kind::Endless:
      return "this search never ends by itself: give it a depth, nodes, a movetime or the clock of the side to "
             "move, and neither infinite nor ponder";
    case Kind::Interrupted: return "interrupted";
    case Kind::Closed: return "the engine has been closed";
  }
  return "";
}

// ---- The child process ----

// The child's pid and exit status. Reaped once, under the lock, and never signalled after
// that; only the process that started it touches it (a forked copy leaves it alone).
struct Process {
  std::mutex mutex;
  pid_t pid = -1;
  pid_t owner = -1;
  bool reaped = false;
  std::optional<int> code;

  bool mine() const { return owner == ::getpid(); }

  // Whether the process has ended, without waiting.
  bool poll() {
    std::lock_guard lock(mutex);
    // A forked copy must not waitpid a child it does not own, so it only reports the stored flag.
    if (reaped || !mine()) return reaped;
    int status = 0;
    pid_t r;
    // WNOHANG makes waitpid return 0 while the child runs; the loop retries only calls cut short
    // by a signal.
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // ECHILD means the child was already reaped elsewhere, so it is counted as ended. The code is
    // stored only on a normal exit; a child ended by a signal leaves it empty.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      reaped = true;
      if (r == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    return reaped;
  }

  void kill() {
    std::lock_guard lock(mutex);
    // Skipped once reaped, because the pid may by then belong to another process.
    if (!reaped && mine()) ::kill(pid, SIGKILL);
  }

  // Polls, at most every 10 ms, until the process has ended or `until` has passed. A
  // forked copy has nothing to wait for.
  bool wait_until(Clock::time_point until) {
    auto pause = std::chrono::microseconds(100);
    for (;;) {
      if (!mine() || poll()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(pause);
      // The pause doubles from 100 µs (100, 200, ... 6400) and then stays at 10 ms.
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
  }

  // Waits for the end, killing the process when it outlives `grace`.
  void settle(Duration grace) {
    // First the grace period, then SIGKILL and up to five more seconds.
    if (!mine() || wait_until(deadline_after(grace))) return;
    kill();
    wait_until(Clock::now() + std::chrono::seconds(5));
  }
};

// The engine's lines, shared by the reader thread and the engine.
struct LineQueue {
  std::mutex mutex;
  std::condition_variable cv;
  struct Line {
    std::string text;
    bool droppable;  // a report or a raw line, which may make room for newer lines
  };
  std::deque<Line> lines;
  bool closed = false;

  // The line is classified before the lock is taken. At the soft limit, the oldest droppable line
  // makes room. If there is none, the queue keeps growing until the hard limit, where the new line
  // is discarded whatever its kind.
  void push(std::string text) {
    MessageKind kind = kind_of(text);
    bool droppable = kind == MessageKind::Info || kind == MessageKind::Raw;
    {
      std::lock_guard lock(mutex);
      if (lines.size() >= queue_soft_limit) {
        auto it = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.droppable; });
        if (it != lines.end()) lines.erase(it);
        else if (lines.size() >= queue_hard_limit) return;
      }
      lines.push_back({std::move(text), droppable});
    }
    cv.notify_all();  // after unlocking, so the woken reader does not block on the mutex
  }

  // Readers check the queued lines before this flag, so lines pushed before the close are still
  // delivered.
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    cv.notify_all();
  }
};

namespace {

// The UTF-8 text with each invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A continuation byte or 0xF8 and above gives 0 and counts as invalid.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n > 1) {
      // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      std::uint32_t cp = c & (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms (C0 80 decodes to 0, below 0x80), code points past U+10FFFF, and
      // UTF-16 surrogates.
      ok = cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is replaced, so the bytes after it are examined afresh: E2 28 becomes U+FFFD
      // followed by "(".
      ++i;
    }
  }
  return out;
}

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// Splits the output on '\n', keeps at most line_limit bytes of each line, and trims trailing CR
// and LF. On end of file or a read error it pushes any partial last line and closes the queue. The
// thread holds its own reference to the queue, so the queue outlives the Engine while the thread
// runs.
void read_lines(int fd, std::shared_ptr<LineQueue> queue) {
  name_thread("varo-uci-stdout");
  char buf[8192];
  std::string line;
  bool overlong = false;
  auto finish = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    queue->push(valid_utf8(line));
    line.clear();
    overlong = false;
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, std::size_t(n));
    while (!chunk.empty()) {
      std::size_t lf = chunk.find('\n');
      std::string_view part = chunk.substr(0, lf);
      if (!overlong) {
        // Once a line reaches the limit, overlong stays set and the rest up to the next newline is
        // discarded. finish clears the flag.
        std::size_t room = line_limit - line.size();
        line.append(part.substr(0, room));
        overlong = part.size() > room;
      }
      if (lf == std::string_view::npos) break;
      finish();
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!line.empty()) finish();
  queue->close();
  ::close(fd);
}

// Reads the error output to its end as raw bytes, so the engine never blocks on it.
void drain(int fd) {
  name_thread("varo-uci-stderr");
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
}

// Closes whichever ends are still set; spawn sets an end it keeps to -1, so only the child's ends
// and any unused ends are closed here.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Error io_error(int e, std::string path = {}) { return Error{.kind = Error::Kind::Io, .os_error = e, .name = std::move(path)}; }

// Why a child could not enter `path` as its working folder; 0 when it could.
int unusable_folder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

}  // namespace

Expected<std::unique_ptr<Engine>, Error> Launch::spawn() const {
  Pipe in, out, err;
  int fds[2];
  // O_CLOEXEC keeps these ends out of any other program started; dup2 onto 0–2 in the child clears
  // the flag on the copies it keeps.
  for (Pipe* p : {&in, &out, &err}) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected{io_error(errno)};
    p->read = fds[0];
    p->write = fds[1];
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // The child keeps only descriptors 0, 1 and 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  // The child starts with no blocked signals and every signal at its default action, whatever this
  // process has blocked or ignored.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A bare name is searched on PATH; a name with a slash is used as the path.
  int rc = command.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, command.c_str(), &actions, &attr, argv.data(), environ)
               : ::posix_spawn(&pid, command.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // The child enters its folder before it starts the program, and either failure comes
    // back as the same kind of error: a folder it cannot enter is the one to name.
    if (int why = cwd ? unusable_folder(*cwd) : 0) return Unexpected{io_error(why, *cwd)};
    return Unexpected{io_error(rc, command)};
  }

  auto process = std::make_shared<Process>();
  process->pid = pid;
  // Recording the owner lets a forked copy of this process leave the child alone.
  process->owner = ::getpid();
  auto queue = std::make_shared<LineQueue>();
  int stdin_fd = std::exchange(in.write, -1);
  ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);
  // The Engine exists before the threads start, so a failed thread start can kill the child
  // through its destructor.
  std::unique_ptr<Engine> engine(new Engine(process, stdin_fd, queue, timeout));
  int out_fd = std::exchange(out.read, -1), err_fd = std::exchange(err.read, -1);
  try {
    std::thread(read_lines, out_fd, queue).detach();
    // The reader thread now owns this descriptor, so the catch must not close it.
    out_fd = -1;
    std::thread(drain, err_fd).detach();
  } catch (const std::system_error& e) {
    if (out_fd >= 0) ::close(out_fd);
    ::close(err_fd);
    int code = e.code().value();
    engine.reset();  // kills the child
    // A zero code is replaced so the error always names a cause.
    return Unexpected{io_error(code ? code : EAGAIN)};
  }
  // On return, the Pipe destructors close the child's ends here, so the reader sees end of file
  // once the child exits.
  return engine;
}

// ---- The engine ----

Engine::Engine(std::shared_ptr<Process> process, int stdin_fd, std::shared_ptr<LineQueue> queue, Duration timeout)
    : process_(std::move(process)), stdin_fd_(stdin_fd), queue_(std::move(queue)), timeout_(timeout) {}

// Input is closed first; a child still running is then killed at once rather than given a grace
// period.
Engine::~Engine() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (process_->mine() && !process_->poll()) {
    process_->kill();
    process_->wait_until(Clock::now() + std::chrono::seconds(5));
  }
}

Identity Engine::identity() const {
  std::lock_guard lock(view_mutex_);
  return identity_;
}

std::vector<OptionSpec> Engine::options() const {
  std::lock_guard lock(view_mutex_);
  return options_;
}

State Engine::state() const {
  std::lock_guard lock(view_mutex_);
  return session_.state;
}

bool Engine::is_alive() const { return !abandoned_ && !process_->poll(); }

// The notify is sent under the queue lock, so a waiter in next_line that has just checked
// abandoned_ cannot miss the wake-up.
void Engine::abandon() {
  abandoned_ = true;
  process_->kill();
  std::lock_guard lock(queue_->mutex);
  queue_->cv.notify_all();
}

// Waits up to the timeout for the child to exit, then kills it, and reports its exit code if it
// had one.
Error Engine::died() {
  dead_ = true;
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  process_->settle(timeout_);
  return Error{.kind = Error::Kind::Died, .code = process_->code};
}

std::optional<Error> Engine::gate_says_stop() {
  if (abandoned_) return Error{.kind = Error::Kind::Closed};
  // A set check that returns false counts as an interrupt; abandonment is reported first.
  if (gate_.check && !gate_.check(gate_.arg)) return Error{.kind = Error::Kind::Interrupted};
  return std::nullopt;
}

std::optional<Error> Engine::write_all(std::string_view bytes, Clock::time_point deadline) {
  // A write to a closed pipe fails with EPIPE; SIGPIPE is held back meanwhile so that it
  // cannot end the process, and taken off the thread when the write raised it.
  // Where SIGPIPE is ignored (as the interpreter sets it) there is nothing to hold back.
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  // When SIGPIPE is ignored, a write to a closed pipe raises no signal, so nothing needs blocking
  // or consuming.
  bool hold = current.sa_handler != SIG_IGN;
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  bool was_pending = false;
  if (hold) {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // A SIGPIPE already pending before this write is left pending rather than consumed below.
    was_pending = sigismember(&pending, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  }
  std::optional<Error> result;
  int failure = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(std::size_t(n));
      continue;
    }
    if (errno == EINTR) continue;
    // EAGAIN means the pipe is full and the write waits; any other error, such as EPIPE, is
    // treated as the engine's death.
    if (errno != EAGAIN) {
      failure = errno;
      break;
    }
    if (auto stop = gate_says_stop()) {
      result = stop;
      break;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      result = Error{.kind = Error::Kind::Timeout, .awaited = "room in the engine's input", .bound = timeout_};
      break;
    }
    pollfd p{stdin_fd_, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    ::poll(&p, 1, int(std::min<std::int64_t>(left.count() + 1, slice.count())));
  }
  if (hold) {
    if (failure == EPIPE && !was_pending) {
      timespec zero{0, 0};
      // Consumes, without waiting, the SIGPIPE this write raised, so restoring the mask does not
      // deliver it.
      while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (failure) return died();
  return result;
}

// Known death is reported without a write, and a child that has already exited is found before
// one.
std::optional<Error> Engine::send_line(std::string_view text) {
  if (abandoned_) return Error{.kind = Error::Kind::Closed};
  if (dead_ || stdin_fd_ < 0) return Error{.kind = Error::Kind::Died, .code = process_->code};
  if (process_->poll()) {
    dead_ = true;
    return Error{.kind = Error::Kind::Died, .code = process_->code};
  }
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  bytes += '\n';
  return write_all(bytes, deadline_after(timeout_));
}

// The answer of a search that was stopped and left behind, taken before a command that
// needs the engine idle.
std::optional<Error> Engine::settle_orphan() {
  orphaned_ = false;
  return await_answer();
}

std::optional<Error> Engine::send(const Command& command) {
  // These commands need the engine idle.
  bool needs_idle = command.keyword == Keyword::SetOption || command.keyword == Keyword::UciNewGame ||
                    command.keyword == Keyword::Position || command.keyword == Keyword::Go;
  // An interrupted search may still owe its bestmove; it is awaited first so that answer is not
  // read as a reply to this command.
  if (orphaned_ && needs_idle && (state() == State::Searching || state() == State::Pondering))
    if (auto e = settle_orphan()) return e;
  {
    std::lock_guard lock(view_mutex_);
    // The command is tried on a copy, so a refused command leaves the session as it was and is
    // never written. The real session advances only after the write succeeds, and the lock is not
    // held during the write.
    Session next = session_;
    if (auto refused = next.sent(command)) return Error{.kind = Error::Kind::Protocol, .protocol = *refused};
  }
  if (auto e = send_line(command.to_line())) return e;
  std::lock_guard lock(view_mutex_);
  session_.sent(command);
  return std::nullopt;
}

// Queued lines are returned even after a close or abandonment. An empty optional means the wait
// passed with no line while the child is still alive.
Expected<std::optional<std::string>, Error> Engine::next_line(Duration wait) {
  auto deadline = deadline_after(wait);
  std::unique_lock lock(queue_->mutex);
  for (;;) {
    if (!queue_->lines.empty()) {
      std::string line = std::move(queue_->lines.front().text);
      queue_->lines.pop_front();
      return std::optional<std::string>(std::move(line));
    }
    if (abandoned_) return Unexpected{Error{.kind = Error::Kind::Closed}};
    if (queue_->closed) {
      lock.unlock();
      return Unexpected{died()};
    }
    auto now = Clock::now();
    if (now >= deadline) {
      lock.unlock();
      if (dead_) return Unexpected{Error{.kind = Error::Kind::Died, .code = process_->code}};
      if (process_->poll()) return Unexpected{died()};
      return std::optional<std::string>();
    }
    // Waking at least every slice lets the gate be polled during long waits.
    queue_->cv.wait_until(lock, std::min(deadline, now + slice));
    // The gate's callback runs without the queue lock held.
    if (gate_.check && queue_->lines.empty()) {
      lock.unlock();
      if (auto stop = gate_says_stop()) return Unexpected{*stop};
      lock.lock();
    }
  }
}

Expected<Message, Error> Engine::receive(Clock::time_point deadline, const char* awaited, Duration bound) {
  for (;;) {
    auto now = Clock::now();
    // Lines already queued are read before the deadline is judged.
    bool queued;
    {
      std::lock_guard lock(queue_->mutex);
      queued = !queue_->lines.empty();
    }
    if (!queued && now >= deadline)
      return Unexpected{Error{.kind = Error::Kind::Timeout, .awaited = awaited, .bound = bound}};
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(deadline - now, Clock::duration::zero()));
    // Each call waits at most 200 ms, after which the loop judges the deadline again.
    auto capped = std::min<std::int64_t>(left.count(), 200000000);
    auto line = next_line(Duration{std::uint64_t(capped / 1000000000), std::uint32_t(capped % 1000000000)});
    if (!line) return Unexpected{line.error()};
    if (!*line) continue;
    Message m = parse(**line);
    std::lock_guard lock(view_mutex_);
    // The session reports messages that arrive out of turn; those are skipped.
    if (session_.received(m)) continue;  // out of turn: skipped
    return m;
  }
}

// Identity and options are rebuilt from this handshake's replies within one timeout. id keys other
// than name and author are kept in order of arrival.
std::optional<Error> Engine::handshake() {
  if (auto e = send(Command::plain(Keyword::Uci))) return e;
  {
    std::lock_guard lock(view_mutex_);
    identity_ = {};
    options_.clear();
  }
  auto deadline = deadline_after(timeout_);
  for (;;) {
    auto m = receive(deadline, "uciok", timeout_);
    if (!m) return m.error();
    std::lock_guard lock(view_mutex_);
    if (m->kind == MessageKind::Id) {
      if (m->key == "name") identity_.name = m->value;
      else if (m->key == "author") identity_.author = m->value;
      else identity_.other.emplace_back(m->key, m->value);
    } else if (m->kind == MessageKind::Option) {
      options_.push_back(std::move(m->option));
    } else if (m->kind == MessageKind::UciOk) {
      identified_ = true;
      return std::nullopt;
    }
  }
}

std::optional<Error> Engine::is_ready() {
  if (auto e = send(Command::plain(Keyword::IsReady))) return e;
  auto deadline = deadline_after(timeout_);
  for (;;) {
    auto m = receive(deadline, "readyok", timeout_);
    if (!m) return m.error();
    if (m->kind == MessageKind::ReadyOk) return std::nullopt;
  }
}

namespace {
// Option names match without regard to ASCII case: "Hash" finds "hash".
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::optional<OptionSpec> Engine::option(std::string_view name) const {
  std::lock_guard lock(view_mutex_);
  for (const OptionSpec& o : options_)
    if (same_ascii_case(o.name, name)) return o;
  return std::nullopt;
}

std::optional<Error> Engine::set_option(std::string_view name, const OptionValue& value) {
  if (!identified_) return Error{.kind = Error::Kind::NotIdentified};
  auto spec = option(name);
  if (!spec) return Error{.kind = Error::Kind::NoOption, .name = std::string(name)};
  if (auto reason = spec->accepts(value))
    return Error{.kind = Error::Kind::BadValue, .name = spec->name, .reason = *reason};
  Command c{.keyword = Keyword::SetOption, .name = spec->name, .value = value.to_text()};
  // A line break or NUL would split the text into a second command line.
  if (!single_line(c.name) || (c.value && !single_line(*c.value)))
    return Error{.kind = Error::Kind::BadValue, .name = spec->name, .reason = "a value cannot hold a line break or NUL"};
  return send(c);
}

std::optional<Error> Engine::set_position(const Game& game) {
  bool needs960 = needs_chess960(game);
  // The option is sent only when the mode the game needs differs from the mode last set.
  if (needs960 != chess960_) {
    if (!identified_) return Error{.kind = Error::Kind::NotIdentified};
    OptionValue v{.kind = OptionKind::Check, .flag = needs960};
    // Turning the mode off is sent only to an engine that offers the option; isready then waits
    // until the engine has applied it.
    if (needs960 || option("UCI_Chess960")) {
      if (auto e = set_option("UCI_Chess960", v)) return e;
      if (auto e = is_ready()) return e;
    }
    chess960_ = needs960;
  }
  Command c{.keyword = Keyword::Position, .setup = Setup::of_game(game, engine_castling(game))};
  if (auto e = send(c)) return e;
  // Recorded only after a successful send; start_search copies it.
  last_game_ = game;
  return std::nullopt;
}

std::optional<Error> Engine::start_search(const Limits& limits) {
  for (const std::string& m : limits.search_moves)
    if (!single_line(m)) return Error{.kind = Error::Kind::BadValue, .name = "searchmoves", .reason = "a move cannot hold a line break or NUL"};
  Command c{.keyword = Keyword::Go, .limits = limits};
  if (auto e = send(c)) return e;
  // A bestmove is read against the game the search started from, even if the position is set again
  // later.
  search_game_ = last_game_;
  ++searches_;
  return std::nullopt;
}

const Game& Engine::search_game() const {
  // Before any search, moves are read against the standard start; the static is built once.
  static const Game start = Game::seeded(*classic_variant(), Position::standard_start());
  return search_game_ ? *search_game_ : start;
}

Expected<Answer, Error> Engine::answer_of(const BestMove& bm) {
  const Game& game = search_game();
  Answer a;
  // With no best move named, the answer carries no move.
  if (bm.best) {
    a.best = read_move(game, *bm.best);
    if (!a.best)
      return Unexpected{Error{.kind = Error::Kind::IllegalAnswer,
                              .reason = "bestmove " + quote(*bm.best) + " is not a legal move in " + format_fen(game.position())}};
    a.ponder = ponder_move(bm, game);
  }
  return a;
}

// The timeout plus the movetime plus the clock of the side to move, each added with saturation: 5
// s, a 2 s movetime and White's 60 s give 67 s. It reads search_game, so it must be called after
// start_search.
Duration Engine::patience(const Limits& limits) const {
  Duration d = timeout_;
  if (limits.movetime) d = add(d, *limits.movetime);
  bool white = search_game().position().side_to_move() == Colour::White;
  if (const auto& mover_clock = white ? limits.white_time : limits.black_time) d = add(d, *mover_clock);
  return d;
}

// The search's next report or bestmove; every other message is dropped.
Expected<Message, Error> Engine::search_message(Patience& patience) {
  for (;;) {
    auto m = receive(patience.deadline, "bestmove", patience.length);
    if (!m) return m;
    if (m->kind == MessageKind::Info || m->kind == MessageKind::BestMove) {
      // Each report renews the deadline, so it measures the engine's silence, not the length of
      // the search.
      patience.renew();
      return m;
    }
  }
}

Expected<Progress, Error> Engine::progress(Patience& patience) {
  auto m = search_message(patience);
  if (!m) return Unexpected{m.error()};
  if (m->kind == MessageKind::Info) return Progress{.info = std::move(m->info)};
  auto a = answer_of(m->bestmove);
  if (!a) return Unexpected{a.error()};
  return Progress{.answer = *a};
}

// Drops reports until the bestmove of a search that was told to stop, whatever move it names.
std::optional<Error> Engine::await_answer() {
  // Uses the plain timeout, renewed by each report.
  Patience patience(timeout_);
  for (;;) {
    auto m = search_message(patience);
    if (!m) return m.error();
    if (m->kind == MessageKind::BestMove) return std::nullopt;
  }
}

std::optional<Error> refuse_endless(const Game& game, const Limits& limits) {
  if (limits.ends_by_itself(game.position().side_to_move())) return std::nullopt;
  return Error{.kind = Error::Kind::Endless};
}

Expected<Progress, Error> Engine::run_search(const Game& game, const Limits& limits, std::vector<Info>* kept) {
  // An endless search is refused before anything is sent.
  if (auto e = refuse_endless(game, limits)) return Unexpected{*e};
  if (auto e = set_position(game)) return Unexpected{*e};
  if (auto e = start_search(limits)) return Unexpected{*e};
  Patience wait(patience(limits));
  for (;;) {
    auto p = progress(wait);
    if (!p) {
      const Error& e = p.error();
      if (e.kind == Error::Kind::Timeout) {
        // Sends stop and waits for the bestmove, so a later command does not read this search's
        // answer.
        drop_search();
      } else if (e.kind == Error::Kind::Interrupted && !send(Command::plain(Keyword::Stop))) {
        orphaned_ = true;  // the next command that needs the engine idle takes the answer
      }
      return Unexpected{e};
    }
    if (p->answer) return *p;
    // Only scored reports are kept, one per multipv line (1 when absent); a newer report for a
    // line replaces the older one.
    if (kept && p->info->score_kind != ScoreKind::None) {
      std::uint32_t k = p->info->multipv.value_or(1);
      auto it = std::find_if(kept->begin(), kept->end(), [&](const Info& i) { return i.multipv.value_or(1) == k; });
      if (it != kept->end()) *it = std::move(*p->info);
      else kept->push_back(std::move(*p->info));
    }
  }
}

Expected<Answer, Error> Engine::play(const Game& game, const Limits& limits) {
  auto p = run_search(game, limits, nullptr);
  if (!p) return Unexpected{p.error()};
  return *p->answer;
}

Expected<std::vector<Info>, Error> Engine::analyse(const Game& game, const Limits& limits) {
  std::vector<Info> kept;
  auto p = run_search(game, limits, &kept);
  if (!p) return Unexpected{p.error()};
  // A stable sort keeps reports with equal multipv in their order of arrival.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Info& a, const Info& b) { return a.multipv.value_or(1) < b.multipv.value_or(1); });
  return kept;
}

void Engine::drop_search() {
  if (dead_ || abandoned_) return;
  // When stop cannot be written, there is no answer to wait for; errors are not passed on.
  if (send(Command::plain(Keyword::Stop))) return;
  await_answer();
}

Expected<std::optional<int>, Error> Engine::quit() {
  if (dead_) return process_->code;
  // Whether the write succeeds or not, input is then closed, which also signals end of input to
  // the engine.
  send(Command::plain(Keyword::Quit));
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  auto deadline = deadline_after(timeout_);
  for (;;) {
    if (process_->poll()) {
      dead_ = true;
      return process_->code;
    }
    if (Clock::now() >= deadline) break;
    // Only an interrupt cuts the wait short; the process is polled every 10 ms until the timeout,
    // then killed.
    if (auto stop = gate_says_stop(); stop && stop->kind == Error::Kind::Interrupted) {
      kill();
      return Unexpected{*stop};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
  return process_->code;
}

// Closes input, kills the child and waits up to five seconds for it to be reaped.
void Engine::kill() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  process_->kill();
  process_->wait_until(Clock::now() + std::chrono::seconds(5));
  dead_ = true;
}

}  // namespace varo::uci
