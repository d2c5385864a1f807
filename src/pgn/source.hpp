// Where PGN lines come from: a file read through a growing buffer (64 KiB to start), bytes
// pulled from a supplier (a stream of any kind) through the same kind of buffer, a text the
// source owns, or bytes the caller keeps alive. All hand out the same lines: views into the
// source's memory, valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "error/expected.hpp"

namespace varo::pgn {

// Asked before every read of a file, and again after a read a signal interrupted; false
// abandons the read. The Python layer checks for pending signals here, so a read blocked on
// a pipe can be stopped with Ctrl-C.
using ReadGate = bool (*)(void* context);

// A supplier of input bytes for a pulled source.
class Puller {
 public:
  virtual ~Puller() = default;
  // Copies the next bytes of the input into `into`, at most `size` of them (size > 0), and
  // answers how many: 0 at the end of the input, -1 when the supplier failed (it keeps the
  // reason itself; the input stops with Stop::PullFailed).
  virtual std::ptrdiff_t pull(char* into, std::size_t size) = 0;
};

class Source {
 public:
  // Why next() answered false.
  enum class Stop : std::uint8_t {
    None,         // end of input, or no stop yet
    ReadFailed,   // the operating system refused a read; errno in os_error()
    LineTooLong,  // a line outgrew the buffer limit or memory; the input ends there
    Abandoned,    // the gate said stop; next() may be called again
    PullFailed,   // a pulled source's supplier failed; it knows why
  };

  // A file is read 64 KiB at a time: fewer, larger reads cost less per byte.
  static constexpr std::size_t BUFFER_SIZE = 65536;
  static constexpr std::size_t PULL_BUFFER_SIZE = 65536;
  static constexpr std::size_t DEFAULT_LINE_LIMIT = std::size_t(256) << 20;

  // Opens a file for reading; a directory is refused with EISDIR. Fails with errno.
  static Expected<Source, int> open(const std::string& path);
  // Reads what `puller` supplies, through a buffer of PULL_BUFFER_SIZE to start.
  static Source pulled(std::unique_ptr<Puller> puller);
  static Source owned(std::string text);
  // The bytes must outlive the source.
  static Source borrowed(std::string_view bytes);

  Source(Source&&) noexcept = default;
  Source& operator=(Source&&) noexcept = default;

  void set_gate(ReadGate gate, void* context) {
    gate_ = gate;
    gate_context_ = context;
  }
  // The longest line a file source buffers; longer lines stop the input with LineTooLong.
  void set_line_limit(std::size_t bytes) { line_limit_ = bytes < BUFFER_SIZE ? BUFFER_SIZE : bytes; }

  // Starts a fresh source at byte `offset` of its input: a file is positioned there; a
  // pulled source's supplier must already stand there. Offsets handed out count from the
  // start of the input, which for a file lies `start` bytes into it. Answers 0 or errno.
  int seek(std::uint64_t offset, std::uint64_t start = 0);

  // The next line without its line feed (carriage returns are the caller's). A byte-order
  // mark at the start of the input is dropped.
  bool next(std::string_view& line);

  Stop stop() const { return stop_; }
  int os_error() const { return os_error_; }
  // What had been read of the line when the input stopped.
  std::string_view partial() const;

  // The bytes read ahead of the last line handed out: whole lines and perhaps the start of
  // one, valid until the next call of next().
  std::string_view ahead() const { return {data_ + begin_, end_ - begin_}; }
  // The next line handed out starts at `p`, a byte of the last line handed out or of ahead()
  // at the start of a line: a reader that took lines from ahead() itself goes on after them.
  void skip_to(const char* p) { begin_ = scanned_ = std::size_t(p - data_); }

  // The byte offset in the input of `p`, a pointer into the last line handed out.
  std::uint64_t offset_of(const char* p) const { return base_ + std::uint64_t(p - data_); }
  // How many bytes of the input have been handed out as lines so far.
  std::uint64_t consumed() const { return base_ + begin_; }

 private:
  // An open file descriptor, closed with its owner; a moved-from one holds none.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
      if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
      }
      return *this;
    }
    ~Descriptor() { close(); }
    int get() const { return fd_; }

   private:
    void close();
    int fd_ = -1;
  };

  Source() = default;
  bool fill();  // false when the input stopped (stop_ says why) or ended (eof_)

  Descriptor fd_;
  std::unique_ptr<Puller> puller_;
  std::unique_ptr<std::string> owned_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  const char* data_ = nullptr;  // memory sources: the whole input; files: buffer_
  std::size_t begin_ = 0;       // start of the unread bytes
  std::size_t scanned_ = 0;     // bytes before this hold no line feed
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;      // offset in the input of data_[0]
  std::size_t line_limit_ = DEFAULT_LINE_LIMIT;
  bool eof_ = false;
  bool done_ = false;
  bool started_ = false;
  Stop stop_ = Stop::None;
  int os_error_ = 0;
  ReadGate gate_ = nullptr;
  void* gate_context_ = nullptr;
};

}  // namespace varo::pgn
