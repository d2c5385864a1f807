/*
 * Each of the four constructors sets up a descriptor, a puller, an owned string or borrowed bytes,
 * and next() cuts lines at line feeds found with memchr. Memory sources hold the whole input with
 * eof_ set, so only file and pulled sources reach fill(). fill() moves the unread tail to the
 * buffer's front, doubles the buffer when one line fills it, and reads more; base_ keeps offsets
 * counted from the input's start across those moves.
 */
#include "pgn/source.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varo::pgn {

Expected<Source, int> Source::open(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected{errno};
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Unexpected{e};
  }
  Source s;
  s.fd_ = Descriptor(fd);
  s.buffer_.reset(new char[BUFFER_SIZE]);
  s.capacity_ = BUFFER_SIZE;
  s.data_ = s.buffer_.get();
  return s;
}

Source Source::pulled(std::unique_ptr<Puller> puller) {
  Source s;
  s.puller_ = std::move(puller);
  s.buffer_.reset(new char[PULL_BUFFER_SIZE]);
  s.capacity_ = PULL_BUFFER_SIZE;
  s.data_ = s.buffer_.get();
  return s;
}

Source Source::owned(std::string text) {
  Source s;
  // On the heap, so data_ keeps pointing at the same bytes when the Source is moved; a short
  // string's characters would move with it.
  s.owned_ = std::make_unique<std::string>(std::move(text));
  s.data_ = s.owned_->data();
  s.end_ = s.owned_->size();
  s.eof_ = true;
  return s;
}

Source Source::borrowed(std::string_view bytes) {
  Source s;
  s.data_ = bytes.data();
  s.end_ = bytes.size();
  s.eof_ = true;
  return s;
}

int Source::seek(std::uint64_t offset, std::uint64_t start) {
  // Only a file at a nonzero position is repositioned; a fresh descriptor already stands at byte
  // 0.
  if (start + offset && fd_.get() >= 0 && ::lseek(fd_.get(), off_t(start + offset), SEEK_SET) < 0) return errno;
  base_ = offset;
  started_ = offset != 0;  // a byte-order mark counts only at the very start
  return 0;
}

void Source::Descriptor::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string_view Source::partial() const { return {data_ + begin_, end_ - begin_}; }

bool Source::fill() {
  // With begin_ at 60000 and end_ at 65536, the 5536 unread bytes go to the front and base_ grows
  // by 60000, so offset_of still answers offsets in the input.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    base_ += begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    if (capacity_ >= line_limit_) {
      stop_ = Stop::LineTooLong;
      done_ = true;
      return false;
    }
    // Doubling, capped at line_limit_: 64 KiB becomes 128 KiB, and so on up to the limit.
    std::size_t grown = capacity_ * 2 < line_limit_ ? capacity_ * 2 : line_limit_;
    char* bigger = new (std::nothrow) char[grown];
    if (!bigger) {
      stop_ = Stop::LineTooLong;
      done_ = true;
      return false;
    }
    std::memcpy(bigger, buffer_.get(), end_);
    buffer_.reset(bigger);
    capacity_ = grown;
    data_ = bigger;
  }
  for (;;) {
    // Abandoned leaves done_ clear, so next() can try again.
    if (gate_ && !gate_(gate_context_)) {
      stop_ = Stop::Abandoned;
      return false;
    }
    if (puller_) {
      std::ptrdiff_t n = puller_->pull(buffer_.get() + end_, capacity_ - end_);
      if (n < 0 || std::size_t(n) > capacity_ - end_) {
        stop_ = Stop::PullFailed;
        done_ = true;
        return false;
      }
      if (n == 0) eof_ = true;
      end_ += std::size_t(n);
      return true;
    }
    ssize_t n = ::read(fd_.get(), buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += std::size_t(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    os_error_ = errno;
    stop_ = Stop::ReadFailed;
    done_ = true;
    return false;
  }
}

bool Source::next(std::string_view& line) {
  if (done_) return false;
  if (stop_ == Stop::Abandoned) stop_ = Stop::None;
  for (;;) {
    // The search starts at scanned_, so bytes searched before a fill are not searched again.
    if (auto nl = static_cast<const char*>(std::memchr(data_ + scanned_, '\n', end_ - scanned_))) {
      std::size_t at = std::size_t(nl - data_);
      line = {data_ + begin_, at - begin_};
      begin_ = scanned_ = at + 1;
      break;
    }
    scanned_ = end_;
    // At the end, bytes after the last line feed form a final line; with none left the input is
    // done.
    if (eof_) {
      if (begin_ == end_) {
        done_ = true;
        return false;
      }
      line = {data_ + begin_, end_ - begin_};
      begin_ = end_;
      break;
    }
    if (!fill()) return false;
  }
  if (!started_) {
    started_ = true;
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  }
  return true;
}

}  // namespace varo::pgn
