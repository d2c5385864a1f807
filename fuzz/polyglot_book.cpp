// Opening book bytes: a book reads from bytes only when they are whole 16-byte entries;
// every entry read by index is the one the key lookup finds; against a few positions the
// decoded entries are legal moves of the position, best() and pick() choose among them, and
// the writer's rows read back from the file it writes.
#include "check.hpp"
#include "positions.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "polyglot/book.hpp"
#include "polyglot/build.hpp"
#include "variant/classic.hpp"
#include "zobrist/polyglot.hpp"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varo;
using namespace varo::polyglot;

namespace {

// The start, castling both ways, promotions and en passant.
constexpr const char* FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "1n2k3/P1P5/8/8/8/8/5p1p/4K1N1 w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
};
constexpr std::size_t FEN_COUNT = sizeof FENS / sizeof *FENS;

const std::vector<Position>& positions() {
  static const std::vector<Position> all = positions_from(FENS);
  return all;
}

std::uint64_t fnv(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string encode(const std::vector<Raw>& rows) {
  std::string out;
  for (const Raw& r : rows) {
    for (int i = 7; i >= 0; --i) out += char(r.key >> (8 * i));
    out += char(r.bits >> 8);
    out += char(r.bits);
    out += char(r.weight >> 8);
    out += char(r.weight);
    for (int i = 3; i >= 0; --i) out += char(r.learn >> (8 * i));
  }
  return out;
}

bool is_legal(const MoveList& legal, const Move& m) {
  for (const Move& l : legal)
    if (l == m && l.flags == m.flags) return true;
  return false;
}

bool row_order(const Raw& a, const Raw& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.weight != b.weight) return a.weight > b.weight;
  return a.bits < b.bits;
}

// Lookups against a book whose keys are in order.
void check_lookups(const Book& book) {
  for (std::size_t i = 0; i < book.size(); ++i) {
    Raw r = book.at(i);
    std::size_t first = book.lower_bound(r.key);
    VARO_FUZZ_CHECK(first <= i && book.key_at(first) == r.key);
    auto found = book.raw_entries(r.key);
    VARO_FUZZ_CHECK(i - first < found.size() && found[i - first] == r);
    for (const Raw& f : found) VARO_FUZZ_CHECK(f.key == r.key);
  }
}

// Entries, best and pick against each position.
void check_positions(const Book& book, std::uint64_t seed) {
  const Variant& rules = *classic_variant();
  for (const Position& pos : positions()) {
    MoveList legal;
    legal_moves(pos, legal);
    std::uint64_t key = polyglot_key(pos);
    auto all = book.entries(pos, rules);
    VARO_FUZZ_CHECK(all.has_value());
    std::vector<Entry> expected;
    for (const Raw& r : book.raw_entries(key))
      if (auto e = r.decode(legal)) expected.push_back(*e);
    VARO_FUZZ_CHECK(*all == expected);
    for (const Entry& e : *all) {
      VARO_FUZZ_CHECK(e.key == key);
      VARO_FUZZ_CHECK(is_legal(legal, e.mv));
      VARO_FUZZ_CHECK(encodable(e.mv));
      auto again = e.raw().decode(legal);
      VARO_FUZZ_CHECK(again.has_value() && *again == e);
    }
    auto best = book.best(pos, rules);
    auto pick = book.pick(pos, rules, seed);
    VARO_FUZZ_CHECK(best.has_value() && pick.has_value());
    VARO_FUZZ_CHECK(best->has_value() == !all->empty() && pick->has_value() == !all->empty());
    if (all->empty()) continue;
    std::uint16_t heaviest = 0;
    for (const Entry& e : *all) heaviest = std::max(heaviest, e.weight);
    auto first_heaviest = std::find_if(all->begin(), all->end(), [&](const Entry& e) { return e.weight == heaviest; });
    VARO_FUZZ_CHECK(**best == *first_heaviest);
    VARO_FUZZ_CHECK(std::find(all->begin(), all->end(), **pick) != all->end());
    if (heaviest > 0) VARO_FUZZ_CHECK((*pick)->weight > 0);
  }
}

// sorted_merged keeps the order, merges each (key, move) once, and the writer's file reads
// back as those rows.
void check_writer(const std::vector<Raw>& rows) {
  auto merged = build::sorted_merged(rows);
  VARO_FUZZ_CHECK(std::is_sorted(merged.begin(), merged.end(), row_order));
  for (std::size_t i = 0; i < merged.size(); ++i)
    for (std::size_t j = i + 1; j < merged.size() && merged[j].key == merged[i].key; ++j)
      VARO_FUZZ_CHECK(merged[j].bits != merged[i].bits);
  for (const Raw& m : merged) {
    std::uint32_t total = 0;
    for (const Raw& r : rows)
      if (r.key == m.key && r.bits == m.bits) total += r.weight;
    VARO_FUZZ_CHECK(m.weight == std::min<std::uint32_t>(total, MAX_WEIGHT));
  }
  VARO_FUZZ_CHECK(build::sorted_merged(merged) == merged);

  static const std::string path = "/tmp/varo-fuzz-book-" + std::to_string(::getpid()) + ".bin";
  VARO_FUZZ_CHECK(build::write_raw(path, rows) == 0);
  auto book = Book::open(path);
  VARO_FUZZ_CHECK(book.has_value() && book->size() == merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i) VARO_FUZZ_CHECK(book->at(i) == merged[i]);
  ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  auto book = Book::from_bytes(bytes);
  if (size % ENTRY_SIZE != 0) {
    VARO_FUZZ_CHECK(!book.has_value() && book.error().os_error == 0);
    return 0;
  }
  VARO_FUZZ_CHECK(book.has_value() && book->size() == size / ENTRY_SIZE);
  VARO_FUZZ_CHECK(!book->get(book->size()).has_value());

  // Every entry by index, as the bytes hold it.
  std::vector<Raw> rows;
  for (std::size_t i = 0; i < book->size(); ++i) {
    auto r = book->get(i);
    VARO_FUZZ_CHECK(r.has_value() && *r == book->at(i) && r->key == book->key_at(i));
    rows.push_back(*r);
  }
  VARO_FUZZ_CHECK(encode(rows) == bytes);
  for (const Raw& r : rows) {
    auto text = r.uci();
    VARO_FUZZ_CHECK(text.has_value() == (promotion_code(r.bits) <= 4));
    if (text) VARO_FUZZ_CHECK(text->size() == (promotion_code(r.bits) ? 5u : 4u));
  }

  // Lookups in any book give only entries with the key asked for.
  for (const Raw& r : rows)
    for (const Raw& f : book->raw_entries(r.key)) VARO_FUZZ_CHECK(f.key == r.key);

  std::uint64_t seed = fnv(bytes);
  bool in_order = std::is_sorted(rows.begin(), rows.end(), [](const Raw& a, const Raw& b) { return a.key < b.key; });
  if (in_order) {
    check_lookups(*book);
    check_positions(*book, seed);
  }

  // The same rows moved onto the positions' keys (a key's low bits pick the position), in
  // key order, so their moves are decoded against real positions.
  std::vector<Raw> placed = rows;
  // An odd learn value also swaps the move for one of the position's legal moves, so that
  // many rows decode.
  for (Raw& r : placed) {
    const Position& pos = positions()[r.key % FEN_COUNT];
    r.key = polyglot_key(pos);
    if (r.learn & 1) {
      MoveList legal;
      legal_moves(pos, legal);
      if (legal.size() > 0) r.bits = move_bits(legal[int(r.bits % unsigned(legal.size()))]);
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Raw& a, const Raw& b) { return a.key < b.key; });
  auto rekeyed = Book::from_bytes(encode(placed));
  VARO_FUZZ_CHECK(rekeyed.has_value());
  check_lookups(*rekeyed);
  check_positions(*rekeyed, seed);

  check_writer(rows);
  return 0;
}
