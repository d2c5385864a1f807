#include "openings/openings.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "moves/san.hpp"
#include "openings/catalogue.hpp"
#include "zobrist/polyglot.hpp"

namespace varo::openings {
namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Calls `on_move(token)` for every whitespace-separated token of `text` that does not
// start with a digit; stops and returns false as soon as `on_move` does.
template <class F>
bool for_each_move(std::string_view text, F&& on_move) {
  std::size_t i = 0, n = text.size();
  while (true) {
    while (i < n && is_space(text[i])) ++i;
    if (i == n) return true;
    std::size_t start = i;
    while (i < n && !is_space(text[i])) ++i;
    if (!is_digit(text[start]) && !on_move(text.substr(start, i - start))) return false;
  }
}

// Replays move texts from the classic start. Catalogue lines in a row mostly share their
// first moves, so the replayer keeps the previous line's moves and positions and only
// replays from the first move that differs.
class Replayer {
 public:
  Replayer() { positions_.push_back(Position::standard_start()); }

  std::optional<std::uint64_t> key_after(std::string_view text) {
    std::size_t depth = 0;
    bool read = for_each_move(text, [&](std::string_view token) {
      if (depth < moves_.size() && moves_[depth] == token) {
        ++depth;
        return true;
      }
      moves_.resize(depth);
      positions_.resize(depth + 1);
      const Position& here = positions_.back();
      SanAnswer answer = read_san(here, token);
      if (!answer.ok()) return false;
      Move m = answer.move();
      // The Polyglot key reads the units, not the board hash, so the hash is not kept up.
      positions_.push_back(here.after_unhashed(m.origin, m.destination, m.promotion()));
      moves_.push_back(token);
      ++depth;
      return true;
    });
    if (!read) return std::nullopt;
    return polyglot_key(positions_[depth]);
  }

 private:
  std::vector<std::string_view> moves_;  // the moves of the last line replayed
  std::vector<Position> positions_;      // positions_[i]: after moves_[0 .. i-1]
};

// An open-addressing table from Polyglot key to opening, filled once and then only read.
class Index {
 public:
  Index() {
    std::size_t lines = 0;
    for (std::string_view volume : CATALOGUE)
      for (char c : volume) lines += c == '\n';
    std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2 * lines, 16));
    shift_ = 64 - std::countr_zero(capacity);
    slots_.resize(capacity);

    Replayer replayer;
    for (std::string_view volume : CATALOGUE) {
      while (!volume.empty()) {
        std::size_t end = volume.find('\n');
        std::string_view line = volume.substr(0, end);
        volume.remove_prefix(end == std::string_view::npos ? volume.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        add_line(replayer, line);
      }
    }
  }

  std::optional<Opening> find(std::uint64_t key) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.free()) return std::nullopt;
      if (s.key == key) return s.opening;
    }
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    Opening opening;
    // A code cut from a catalogue line points into the text even when it is empty.
    bool free() const { return opening.eco.data() == nullptr; }
  };

  // eco, name and moves, split at the first two tabs; the moves end at a third tab if any.
  void add_line(Replayer& replayer, std::string_view line) {
    std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) return;
    std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return;
    Opening opening{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)};
    std::string_view moves = line.substr(tab2 + 1);
    moves = moves.substr(0, moves.find('\t'));
    if (auto key = replayer.key_after(moves)) insert(*key, opening);
  }

  // The first line to reach a position names it.
  void insert(std::uint64_t key, const Opening& opening) {
    std::size_t i = home(key);
    for (; !slots_[i].free(); i = (i + 1) & mask())
      if (slots_[i].key == key) return;
    slots_[i] = Slot{key, opening};
    ++size_;
  }

  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(std::uint64_t key) const { return std::size_t((key * 0x9e3779b97f4a7c15ULL) >> shift_); }

  std::vector<Slot> slots_;  // a power of two, at most half full
  int shift_ = 0;
  std::size_t size_ = 0;
};

// Built by the first caller; concurrent first callers wait for that one build.
const Index& index() {
  static const Index built;
  return built;
}

}  // namespace

std::optional<std::uint64_t> key_after(std::string_view text) { return Replayer().key_after(text); }

std::optional<Opening> lookup(std::uint64_t polyglot_key) { return index().find(polyglot_key); }

std::optional<Opening> lookup(const Position& pos) { return lookup(polyglot_key(pos)); }

std::optional<Opening> deepest(std::span<const Position> history) {
  // The last named position is the first one found walking back from the end.
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (auto opening = lookup(*it)) return opening;
  return std::nullopt;
}

std::size_t count() { return index().size(); }

}  // namespace varo::openings
