// The book classes. A PolyglotBook owns its memory map (or its copy of the bytes) and is
// never changed, so lookups share it freely; its iterators keep it alive by reference. The
// builder counts with the interpreter lock released while it reads PGN, borrowed
// exclusively for the whole count.
#include "python/polyglot.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "moves/uci.hpp"
#include "polyglot/book.hpp"
#include "polyglot/build.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/game.hpp"
#include "python/paths.hpp"
#include "python/pgn.hpp"
#include "python/siphash.hpp"

namespace varo::py {
namespace {

using polyglot::Book;
using polyglot::Entry;
using polyglot::Raw;
using polyglot::build::Builder;

// ---- Shared helpers ----

const Position& position_arg(PyObject* o) {
  // Rejects anything that is not a Position with a type error naming the `position` argument, then
  // unboxes it; the returned reference points into the argument object, so it is good only while
  // that object lives.
  if (!is_instance<Position>(o)) wrong_type("position", "a Position", o);
  return unbox<Position>(o);
}

// Unwraps a lookup's Expected result: on failure it raises the position error for `pos`, otherwise
// it moves the value out to the caller.
template <class T>
T or_position_error(Expected<T, PositionError> result, const Position& pos) {
  if (!result) throw_position_error(result.error(), pos);
  return std::move(*result);
}

// Two cases: an OS error code becomes an OSError naming `filename`, which is null for books read
// from bytes; with no code, the failure is reported with the fixed bad-length message.
[[noreturn]] void throw_open_error(const polyglot::OpenError& e, PyObject* filename) {
  if (e.os_error) throw_os_error(e.os_error, filename);
  throw BuiltinError{PyExc_OSError, std::string(polyglot::BAD_LENGTH_MESSAGE)};
}

// Formats the key as exactly 16 zero-padded lowercase hex digits; the 17th byte holds the
// terminator. Example: key 0x1f gives "000000000000001f".
std::string key_hex(std::uint64_t key) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(key));
  return text;
}

// Feeds the low `bytes` bytes of `v` least-significant first, so the hash does not depend on host
// byte order. Example: v = 0x0102 with bytes = 2 writes 0x02 then 0x01. `bytes` must not exceed 8.
void hash_le(SipHasher& h, std::uint64_t v, int bytes) {
  unsigned char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  h.write(b, std::size_t(bytes));
}

// Builds a list of the same length and fills each slot; PyList_SET_ITEM steals the reference that
// release() hands over. The list allocation is checked before any slot is written.
Ref entry_list(const std::vector<Entry>& entries) {
  Ref list = Ref::checked(PyList_New(Py_ssize_t(entries.size())));
  for (std::size_t i = 0; i < entries.size(); ++i) PyList_SET_ITEM(list.get(), Py_ssize_t(i), box(entries[i]).release());
  return list;
}

// Same as entry_list, for rows that have not been read against a position.
Ref raw_list(const std::vector<Raw>& rows) {
  Ref list = Ref::checked(PyList_New(Py_ssize_t(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) PyList_SET_ITEM(list.get(), Py_ssize_t(i), box(rows[i]).release());
  return list;
}

// An empty optional becomes None, so lookups with no match return None rather than raising.
Ref optional_entry(const std::optional<Entry>& e) { return e ? box(*e) : Ref::borrow(Py_None); }

// Writes `rows` with the interpreter lock released; OSError naming `path` on failure.
void write_rows(const PathArg& path, std::vector<Raw> rows) {
  // The error code is carried out of the lock-free block because raising the OSError needs the
  // interpreter lock; inside the block only `path.bytes` and `rows` may be touched, never Python
  // objects.
  int error;
  Py_BEGIN_ALLOW_THREADS
  error = polyglot::build::write_raw(path.bytes, std::move(rows));
  Py_END_ALLOW_THREADS
  if (error) throw_os_error(error, path.fspath.get());
}

// ---- PolyglotRaw ----

constexpr Params<4> raw_params{"PolyglotRaw", {"key", "bits", {"weight", "1"}, {"learn", "0"}}, 4, 2};
// Arguments come in the order key, bits, weight, learn; each is read at its field's width (64, 16,
// 16, 32). An omitted weight or learn is null here and takes the same default as the signature, 1
// and 0.
Raw raw_new(PyTypeObject*, const Args<4>& a) {
  Raw r;
  r.key = uint_arg(a[0], "key", 64);
  r.bits = std::uint16_t(uint_arg(a[1], "bits", 16));
  r.weight = a[2] ? std::uint16_t(uint_arg(a[2], "weight", 16)) : 1;
  r.learn = a[3] ? std::uint32_t(uint_arg(a[3], "learn", 32)) : 0;
  return r;
}

std::uint64_t raw_key(const Raw& r) { return r.key; }
std::uint16_t raw_bits(const Raw& r) { return r.bits; }
std::uint16_t raw_weight(const Raw& r) { return r.weight; }
std::uint32_t raw_learn(const Raw& r) { return r.learn; }
// None when the bits decode to no move; the other getters return fields unchanged.
std::optional<std::string> raw_uci(const Raw& r) { return r.uci(); }

// `variant` may be omitted or None; variant_arg resolves it to the rules used.
constexpr Params<2> decode_params{"decode", {"position", {"variant", "None"}}, 1, 1};
// Reading the raw row against `pos` can give three answers: an Entry, None when the move is not
// legal there, or a position error raised through or_position_error.
Ref raw_decode(const Raw& r, const Args<2>& a) {
  const Position& pos = position_arg(a[0]);
  const Variant& rules = variant_arg(a[1]);
  return optional_entry(or_position_error(r.decode(pos, rules), pos));
}

// Example: key 0x1f with move e2e4 and weight 1 gives "<PolyglotRaw 000000000000001f e2e4 weight
// 1>"; "?" replaces the move when the bits name none.
std::string raw_repr(const Raw& r) {
  return "<PolyglotRaw " + key_hex(r.key) + " " + r.uci().value_or("?") + " weight " + std::to_string(r.weight) + ">";
}

// Hashes all four fields at their own widths, 8, 2, 2 and 4 bytes, so any two rows whose fields
// are all equal hash alike.
Py_hash_t raw_hash(const Raw& r) {
  SipHasher h;
  hash_le(h, r.key, 8);
  hash_le(h, r.bits, 2);
  hash_le(h, r.weight, 2);
  hash_le(h, r.learn, 4);
  return h.finish_py();
}

// Pickles as the class plus its constructor arguments. The format codes need matching C types: K
// takes unsigned long long, H unsigned short, k unsigned long, hence the casts on key and learn.
Ref raw_reduce(const Raw& r) {
  return Ref::checked(Py_BuildValue("(O(KHHk))", ClassOf<Raw>::type, static_cast<unsigned long long>(r.key),
                                    r.bits, r.weight, static_cast<unsigned long>(r.learn)));
}

// Only `decode` and pickling; everything else is exposed through the getters below.
PyMethodDef raw_methods[] = {
    method_def<decode_params, raw_decode,
     "The entry read against `position`; `None` when its move is not legal\n"
     "there.">(),
    {"__reduce__", noargs<raw_reduce>, METH_NOARGS, nullptr},
    {},
};

PyGetSetDef raw_getset[] = {
    {"key", getter<raw_key>, nullptr, "The Polyglot key of the position the move belongs to.", nullptr},
    {"bits", getter<raw_bits>, nullptr, "The move as the format encodes it.", nullptr},
    {"uci", getter<raw_uci>, nullptr, "The move as UCI text, castling king-to-rook; `None` when the bits name\nno move.",
     nullptr},
    {"weight", getter<raw_weight>, nullptr,
     "How good, or how often played, the move is, relative to the other\nentries of this key.", nullptr},
    {"learn", getter<raw_learn>, nullptr, "Four bytes the format reserves for a program's own use.", nullptr},
    {},
};

// Equality and hashing go by value, and the type is immutable, so rows can be used as dict keys
// and set members.
PyType_Slot raw_slots[] = {
    {Py_tp_doc, class_doc<raw_params,
     "One entry as the file holds it.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<raw_params, raw_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Raw>)},
    {Py_tp_methods, raw_methods},
    {Py_tp_getset, raw_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<Raw>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<raw_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<raw_repr>)},
    {},
};

// Each instance stores the Raw value inline in a Boxed<Raw>.
PyType_Spec raw_spec = {
    .name = "varo.polyglot.PolyglotRaw",
    .basicsize = sizeof(Boxed<Raw>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = raw_slots,
};

// ---- PolyglotEntry ----

constexpr Params<4> entry_params{"PolyglotEntry", {"key", "mv", {"weight", "1"}, {"learn", "0"}}, 4, 2};
// Reads the same four arguments as PolyglotRaw, with a move object in place of the bits, and
// rejects moves the format cannot encode before any other field is read.
Entry entry_new(PyTypeObject*, const Args<4>& a) {
  Entry e;
  e.key = uint_arg(a[0], "key", 64);
  e.mv = move_object_arg(a[1], "mv");
  // The format has no code for these; written as they are, they would read back as a
  // move without promotion.
  if (!polyglot::encodable(e.mv))
    throw BuiltinError{PyExc_ValueError, "a book move promotes only to a knight, bishop, rook or queen: " +
                                             uci_text(e.mv, false)};
  // Defaults match the signature: weight 1, learn 0.
  e.weight = a[2] ? std::uint16_t(uint_arg(a[2], "weight", 16)) : 1;
  e.learn = a[3] ? std::uint32_t(uint_arg(a[3], "learn", 32)) : 0;
  return e;
}

std::uint64_t entry_key(const Entry& e) { return e.key; }
Move entry_move(const Entry& e) { return e.mv; }
// Computed from the move each time rather than stored.
std::uint16_t entry_bits(const Entry& e) { return e.bits(); }
std::uint16_t entry_weight(const Entry& e) { return e.weight; }
std::uint32_t entry_learn(const Entry& e) { return e.learn; }

std::string entry_repr(const Entry& e) {
  return "<PolyglotEntry " + key_hex(e.key) + " " + uci_text(e.mv, false) + " weight " + std::to_string(e.weight) + ">";
}

// The move is hashed as origin, destination, then a presence flag followed by the promotion piece
// only when there is one; the flag keeps a non-promoting move from producing the same byte stream
// as a promoting one.
Py_hash_t entry_hash(const Entry& e) {
  SipHasher h;
  hash_le(h, e.key, 8);
  h.write_u64(std::uint64_t(index(e.mv.origin)));
  h.write_u64(std::uint64_t(index(e.mv.destination)));
  h.write_u64(e.mv.promotion() ? 1 : 0);
  if (auto p = e.mv.promotion()) h.write_u64(std::uint64_t(index(*p)));
  hash_le(h, e.weight, 2);
  hash_le(h, e.learn, 4);
  return h.finish_py();
}

// to_py returns a new reference, which Ref takes over; the O format adds its own reference for the
// tuple, and Ref drops ours when the function returns.
Ref entry_reduce(const Entry& e) {
  Ref mv = Ref::steal(to_py(e.mv));
  return Ref::checked(Py_BuildValue("(O(KOHk))", ClassOf<Entry>::type, static_cast<unsigned long long>(e.key),
                                    mv.get(), e.weight, static_cast<unsigned long>(e.learn)));
}

// No `decode` here: an Entry has already been read against a position.
PyMethodDef entry_methods[] = {
    {"__reduce__", noargs<entry_reduce>, METH_NOARGS, nullptr},
    {},
};

PyGetSetDef entry_getset[] = {
    {"key", getter<entry_key>, nullptr, "The Polyglot key of the position the move belongs to.", nullptr},
    {"move", getter<entry_move>, nullptr, "The move.", nullptr},
    {"bits", getter<entry_bits>, nullptr, "The move as the format encodes it.", nullptr},
    {"weight", getter<entry_weight>, nullptr,
     "How good, or how often played, the move is, relative to the other\nentries of this key.", nullptr},
    {"learn", getter<entry_learn>, nullptr, "Four bytes the format reserves for a program's own use.", nullptr},
    {},
};

PyType_Slot entry_slots[] = {
    {Py_tp_doc, class_doc<entry_params,
     "One entry whose move has been read against a position.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<entry_params, entry_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Entry>)},
    {Py_tp_methods, entry_methods},
    {Py_tp_getset, entry_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<Entry>)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot<entry_hash>)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<entry_repr>)},
    {},
};

PyType_Spec entry_spec = {
    .name = "varo.polyglot.PolyglotEntry",
    .basicsize = sizeof(Boxed<Entry>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = entry_slots,
};

// ---- PolyglotBook ----

constexpr Params<1> book_params{"PolyglotBook", {"path"}};
// `book` needs a value before the lock is released, so it starts as an empty open error and is
// overwritten inside the block. Only the path bytes are used while the lock is off.
Book book_new(PyTypeObject*, const Args<1>& a) {
  PathArg path = path_arg(a[0]);
  Expected<Book, polyglot::OpenError> book = Unexpected{polyglot::OpenError{}};
  Py_BEGIN_ALLOW_THREADS  // opening may wait on a slow file system
  book = Book::open(path.bytes);
  Py_END_ALLOW_THREADS
  if (!book) throw_open_error(book.error(), path.fspath.get());
  return std::move(*book);
}

constexpr Params<1> from_bytes_params{"from_bytes", {"data"}};
// Any failure to export a simple buffer is turned into a type error about `data`. The view is
// released right after the book is built, so the book keeps its own copy rather than pointing into
// `data`. A failed open has no file name to report.
Ref book_from_bytes(PyObject*, const Args<1>& a) {
  Py_buffer view;
  if (PyObject_GetBuffer(a[0], &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    wrong_type("data", "a bytes-like object", a[0]);
  }
  auto book = Book::from_bytes({static_cast<const char*>(view.buf), std::size_t(view.len)});
  PyBuffer_Release(&view);
  if (!book) throw_open_error(book.error(), nullptr);
  return box(std::move(*book));
}

// The number of entries in the book, backing len().
std::size_t book_len(const Book& b) { return b.size(); }

constexpr Params<1> get_params{"get", {"index"}};
// An index past the end gives None rather than IndexError. The test runs on the 64-bit value
// before the cast to size_t, so on a platform with a narrower size_t a huge index cannot wrap into
// range.
Ref book_get(const Book& b, const Args<1>& a) {
  std::uint64_t i = uint_arg(a[0], "index", 64);
  if (i >= b.size()) return Ref::borrow(Py_None);  // compared before any offset is formed
  return box(b.at(std::size_t(i)));
}

constexpr Params<1> raw_entries_params{"raw_entries", {"key"}};
// Returns every row stored under `key` without checking legality, so it needs no position.
Ref book_raw_entries(const Book& b, const Args<1>& a) { return raw_list(b.raw_entries(uint_arg(a[0], "key", 64))); }

constexpr Params<2> entries_params{"entries", {"position", {"variant", "None"}}, 1, 1};
// Like raw_entries at the position's key, but keeps only the moves legal in `pos` under the
// variant's rules.
Ref book_entries(const Book& b, const Args<2>& a) {
  const Position& pos = position_arg(a[0]);
  const Variant& rules = variant_arg(a[1]);
  return entry_list(or_position_error(b.entries(pos, rules), pos));
}

constexpr Params<2> best_params{"best", {"position", {"variant", "None"}}, 1, 1};
// None when no entry at the position names a legal move.
Ref book_best(const Book& b, const Args<2>& a) {
  const Position& pos = position_arg(a[0]);
  const Variant& rules = variant_arg(a[1]);
  return optional_entry(or_position_error(b.best(pos, rules), pos));
}

constexpr Params<3> pick_params{"pick", {"position", "seed", {"variant", "None"}}, 2, 2};
// Deterministic for a given seed. By the docstring's rule, weights 3 and 5 give a total of 8; seed
// 10 reduces to 2, the running totals are 3 and 8, and 3 is the first to exceed 2, so the first
// entry is picked.
Ref book_pick(const Book& b, const Args<3>& a) {
  const Position& pos = position_arg(a[0]);
  std::uint64_t seed = uint_arg(a[1], "seed", 64);
  const Variant& rules = variant_arg(a[2]);
  return optional_entry(or_position_error(b.pick(pos, rules, seed), pos));
}

constexpr Params<2> write_params{"write", {"path", "entries"}};
// A static method: `entries` may be any iterable, and every item must be a PolyglotEntry, which is
// converted back to its raw row. Rows are collected fully with the lock held, then written with it
// released.
Ref book_write(PyObject*, const Args<2>& a) {
  PathArg path = path_arg(a[0]);
  Ref items = Ref::steal(PyObject_GetIter(a[1]));
  if (!items) {
    PyErr_Clear();
    wrong_type("entries", "a sequence of PolyglotEntry", a[1]);
  }
  std::vector<Raw> rows;
  while (Ref item = Ref::steal(PyIter_Next(items.get()))) {
    if (!is_instance<Entry>(item.get())) wrong_type("entries", "a sequence of PolyglotEntry", item.get());
    rows.push_back(unbox<Entry>(item.get()).raw());
  }
  // PyIter_Next returns null both at the end and on error, so a pending exception is the only way
  // to tell an iterator that failed from one that finished.
  if (PyErr_Occurred()) throw ErrorSet{};
  write_rows(path, std::move(rows));
  return Ref::borrow(Py_None);
}

// Example: a book of 2 entries gives "<PolyglotBook 2 entries>".
std::string book_repr(const Book& b) { return "<PolyglotBook " + std::to_string(b.size()) + " entries>"; }

// Declared ahead because the book's slots name it before BookIter is defined.
PyObject* book_iter(PyObject* self) noexcept;

PyMethodDef book_methods[] = {
    static_def<from_bytes_params, book_from_bytes,
     "The book `data` holds.">(),
    method_def<get_params, book_get,
     "The entry at `index`, counting from the start of the file.">(),
    method_def<raw_entries_params, book_raw_entries,
     "The entries at `key`, in the order the file gives them.">(),
    method_def<entries_params, book_entries,
     "The entries at this position's key that name a move legal in it.">(),
    method_def<best_params, book_best,
     "The heaviest of them; ties go to the earlier entry.">(),
    method_def<pick_params, book_pick,
     "One of them, drawn by weight: the entry whose running total first\n"
     "exceeds `seed` reduced modulo the total.">(),
    static_def<write_params, book_write,
     "Writes `entries` to `path`, sorted and merged.">(),
    {},
};

PyType_Slot book_slots[] = {
    {Py_tp_doc, class_doc<book_params,
     "An opening book: entries sorted by key, looked up by position.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<book_params, book_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Book>)},
    {Py_tp_methods, book_methods},
    {Py_sq_length, reinterpret_cast<void*>(length_slot<book_len>)},
    {Py_tp_iter, reinterpret_cast<void*>(book_iter)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<book_repr>)},
    {},
};

PyType_Spec book_spec = {
    .name = "varo.polyglot.PolyglotBook",
    .basicsize = sizeof(Boxed<Book>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = book_slots,
};

// ---- PolyglotBookIter ----

// Reads one entry per step from the book it keeps alive; the position is claimed
// atomically, so an iterator shared by threads hands out each entry once.
struct BookIter {
  // Holds the book object, so its entries stay readable for as long as the iterator lives.
  Ref book;
  // Kept behind a pointer because std::atomic can be neither copied nor moved, while BookIter is
  // moved into its box.
  std::unique_ptr<std::atomic<std::size_t>> next;
};

// Every iterator starts at entry 0, independent of any other iterator over the same book.
PyObject* book_iter(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&] {
    return box(BookIter{Ref::borrow(self), std::make_unique<std::atomic<std::size_t>>(0)}).release();
  });
}

// Claims an index with compare-and-swap: when another thread moves the counter first,
// compare_exchange_weak reloads `i`, and the bound is tested again before the next attempt.
// Example: two threads both load 5; one swaps in 6 and returns entry 5, the other fails, sees 6
// and tries for 6. Returning null with no error set ends iteration.
PyObject* book_iter_next(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    BookIter& it = unbox<BookIter>(self);
    const Book& book = unbox<Book>(it.book.get());
    std::size_t i = it.next->load();
    do {
      if (i >= book.size()) return nullptr;  // the end: StopIteration
    } while (!it.next->compare_exchange_weak(i, i + 1));
    return box(book.at(i)).release();
  });
}

// An iterator is its own iterator; a new reference is returned as the slot requires.
PyObject* book_iter_self(PyObject* self) noexcept { return Py_NewRef(self); }
const char* book_iter_repr(PyObject*) { return "<PolyglotBookIter>"; }

// No Py_tp_new slot, so the only way to get one is by iterating a book.
PyType_Slot book_iter_slots[] = {
    {Py_tp_doc, const_cast<char*>("An iterator over a book's entries, in file order.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<BookIter>)},
    {Py_tp_iter, reinterpret_cast<void*>(book_iter_self)},
    {Py_tp_iternext, reinterpret_cast<void*>(book_iter_next)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<book_iter_repr>)},
    {},
};

// Instantiation is disallowed, so every instance comes from book_iter with its book and counter
// set.
PyType_Spec book_iter_spec = {
    .name = "varo.polyglot.PolyglotBookIter",
    .basicsize = sizeof(Boxed<BookIter>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = book_iter_slots,
};

// ---- PolyglotBuilder ----

struct BuilderState {
  // The counts gathered so far; changed only by add_game and the PGN adders.
  Builder builder;
  // Guards `builder`: adding takes it exclusively, and reading or writing takes it shared.
  BorrowFlag flag;
};

constexpr Params<2> builder_params{"PolyglotBuilder", {{"max_ply", "None"}, {"min_count", "1"}}, 0, 0};
// An omitted or None `max_ply` leaves the limit empty; `min_count` defaults to 1 and is read as a
// 32-bit value.
BuilderState builder_new(PyTypeObject*, const Args<2>& a) {
  std::optional<std::uint32_t> max_ply;
  if (a[0] && a[0] != Py_None) max_ply = std::uint32_t(uint_arg(a[0], "max_ply", 32));
  std::uint32_t min_count = a[1] ? std::uint32_t(uint_arg(a[1], "min_count", 32)) : 1;
  return {Builder(max_ply, min_count), {}};
}

constexpr Params<1> add_game_params{"add_game", {"game"}};
// The game is checked before the borrow is taken, so a wrong argument raises before the builder is
// touched. The lock stays held because a single game is counted in memory.
Ref builder_add_game(BuilderState& s, const Args<1>& a) {
  const Game* game = game_value(a[0]);
  if (!game) wrong_type("game", "a Game", a[0]);
  BorrowGuard guard(s.flag, Borrow::Exclusive);
  s.builder.add_game(*game);
  return Ref::borrow(Py_None);
}

// Counts `source` into the builder without the interpreter lock; the builder stays
// exclusively borrowed throughout, so other threads cannot touch it meanwhile.
std::uint64_t count_pgn(BuilderState& s, pgn::Source source, PyObject* filename) {
  // The borrow is taken while the lock is still held, so a conflicting borrow is reported before
  // any work starts. Any exception from the reader is caught and rethrown only after
  // PyEval_RestoreThread, because raising it needs the lock again; letting it escape the try would
  // leave the thread without the lock.
  BorrowGuard guard(s.flag, Borrow::Exclusive);
  Released released;
  pgn::read::Count count;
  std::exception_ptr failure;
  released.state = PyEval_SaveThread();
  source.set_gate(Released::gate, &released);
  try {
    count = s.builder.add_pgn(std::move(source), Released::gate, &released);
  } catch (...) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(released.state);
  if (failure) std::rethrow_exception(failure);
  // End is the only status that returns a count; any other status is raised, either as an OSError
  // naming `filename`, which is None for text, or as KeyboardInterrupt for an abandoned read.
  if (count.status != pgn::read::Status::End) raise_read_status(count.status, count.error, filename);
  return count.games;
}

constexpr Params<1> add_pgn_params{"add_pgn", {"path"}};
// open_pgn_input turns the path argument into a source and the file name that read errors report.
std::uint64_t builder_add_pgn(BuilderState& s, const Args<1>& a) {
  PgnInput input = open_pgn_input(a[0]);
  return count_pgn(s, std::move(input.source), input.filename.get());
}

constexpr Params<1> add_pgn_string_params{"add_pgn_string", {"text"}};
// The source borrows the string's bytes rather than copying them.
std::uint64_t builder_add_pgn_string(BuilderState& s, const Args<1>& a) {
  // The str argument is kept alive by the caller for the whole call.
  Text text = text_arg(a[0], "text");
  return count_pgn(s, pgn::Source::borrowed(text.view), Py_None);
}

// A shared borrow lets other readers run at the same time but conflicts with a count in progress;
// the rows are sorted, merged and filtered with the lock released.
std::vector<Raw> builder_rows(BuilderState& s) {
  BorrowGuard guard(s.flag, Borrow::Shared);
  std::vector<Raw> rows;
  Py_BEGIN_ALLOW_THREADS
  rows = s.builder.entries();
  Py_END_ALLOW_THREADS
  return rows;
}

// The rows come back as PolyglotRaw objects, with no position to read them against.
Ref builder_entries(BuilderState& s) { return raw_list(builder_rows(s)); }

constexpr Params<1> builder_write_params{"write", {"path"}};
// Holds the shared borrow across the whole write, so no count can change the rows while they are
// being written.
Ref builder_write(BuilderState& s, const Args<1>& a) {
  PathArg path = path_arg(a[0]);
  BorrowGuard guard(s.flag, Borrow::Shared);
  int error;
  Py_BEGIN_ALLOW_THREADS
  error = s.builder.write(path.bytes);
  Py_END_ALLOW_THREADS
  if (error) throw_os_error(error, path.fspath.get());
  return Ref::borrow(Py_None);
}

// Reading the size takes a shared borrow too, which conflicts with the exclusive one a count
// holds.
std::size_t builder_len(BuilderState& s) {
  BorrowGuard guard(s.flag, Borrow::Shared);
  return s.builder.size();
}

// Example: a builder that has counted 12 moves gives "<PolyglotBuilder 12 moves>".
std::string builder_repr(BuilderState& s) {
  BorrowGuard guard(s.flag, Borrow::Shared);
  return "<PolyglotBuilder " + std::to_string(s.builder.size()) + " moves>";
}

PyMethodDef builder_methods[] = {
    method_def<add_game_params, builder_add_game,
     "Counts every move of `game`, each in the position it was played in.">(),
    method_def<add_pgn_params, builder_add_pgn,
     "Counts every game of the PGN file at `path`, skipping the ones that do\n"
     "not read; returns how many were counted.">(),
    method_def<add_pgn_string_params, builder_add_pgn_string,
     "The same for PGN held as text.">(),
    noargs_def<"entries", builder_entries,
     "The book rows: sorted, merged, and filtered by `min_count`.">(),
    method_def<builder_write_params, builder_write,
     "Writes those rows to `path`.">(),
    {},
};

// Hashing is disabled because a builder changes as games are added.
PyType_Slot builder_slots[] = {
    {Py_tp_doc, class_doc<builder_params,
     "Counts the moves of the games it is given and writes them as a book.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<builder_params, builder_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<BuilderState>)},
    {Py_tp_methods, builder_methods},
    {Py_sq_length, reinterpret_cast<void*>(length_slot<builder_len>)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<builder_repr>)},
    {},
};

// The builder and its borrow flag are stored together inline in one Boxed<BuilderState>.
PyType_Spec builder_spec = {
    .name = "varo.polyglot.PolyglotBuilder",
    .basicsize = sizeof(Boxed<BuilderState>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = builder_slots,
};

}  // namespace

// Each type is created from its spec and kept in its ClassOf slot, the same slot the reduce
// methods pass back as the class to rebuild with.
PyTypeObject* polyglot_raw_class() { return make_class(ClassOf<Raw>::type, raw_spec); }
PyTypeObject* polyglot_entry_class() { return make_class(ClassOf<Entry>::type, entry_spec); }
PyTypeObject* polyglot_book_class() { return make_class(ClassOf<Book>::type, book_spec); }
PyTypeObject* polyglot_book_iter_class() { return make_class(ClassOf<BookIter>::type, book_iter_spec); }
PyTypeObject* polyglot_builder_class() { return make_class(ClassOf<BuilderState>::type, builder_spec); }

}  // namespace varo::py
