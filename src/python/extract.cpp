#include "python/extract.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "error/quote.hpp"
#include "facts/arrays.hpp"
#include "facts/facts.hpp"
#include "fen/fen.hpp"
#include "game/game.hpp"
#include "pgn/read.hpp"
#include "polyglot/book.hpp"
#include "zobrist/repetition.hpp"
#include "python/attributes.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/game.hpp"
#include "python/paths.hpp"
#include "python/pgn.hpp"

namespace varo::py {
namespace {

namespace vf = varo::facts;
namespace vt = varo::facts::tensors;

struct Extractor {
  vt::Plan plan;
  bool side_to_move_view = false;  // mirror the positions where Black is to move
  int threads = 1;
};

// ---- Arrays: an owned block of memory exported through the buffer protocol ----

struct Array {
  std::vector<std::byte> data;
  const char* format = "B";
  std::vector<Py_ssize_t> shape, strides;
};

int array_getbuffer(PyObject* self, Py_buffer* view, int flags) {
  Array& a = unbox<Array>(self);
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "facts arrays are read-only");
    view->obj = nullptr;
    return -1;
  }
  view->buf = a.data.data();
  view->obj = Py_NewRef(self);
  view->len = Py_ssize_t(a.data.size());
  view->readonly = 1;
  view->itemsize = a.strides.back();
  view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(a.format) : nullptr;
  view->ndim = int(a.shape.size());
  view->shape = (flags & PyBUF_ND) == PyBUF_ND ? a.shape.data() : nullptr;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? a.strides.data() : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  return 0;
}

PyTypeObject* array_class() {
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("The memory behind one array of a facts batch.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Array>)},
      {Py_bf_getbuffer, reinterpret_cast<void*>(array_getbuffer)},
      {},
  };
  static PyType_Spec spec = {
      .name = "varo.FactsArray",
      .basicsize = sizeof(Boxed<Array>),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      .slots = slots,
  };
  return make_class(ClassOf<Array>::type, spec);
}

// The struct-module format of one element.
const char* format_of(vf::types::Dtype d) {
  switch (d.base) {
    case vf::types::Dtype::Bool:
      return "?";
    case vf::types::Dtype::Float:
      return "f";
    case vf::types::Dtype::Signed:
      return d.bits == 8 ? "b" : d.bits == 16 ? "h" : d.bits == 32 ? "i" : "q";
    default:
      return d.bits == 8 ? "B" : d.bits == 16 ? "H" : d.bits == 32 ? "I" : "Q";
  }
}

// A zeroed C-contiguous array of `rows` rows of `shape`.
Array make_array(const char* format, std::size_t itemsize, std::size_t rows, const std::vector<int>& shape) {
  Array a;
  a.format = format;
  a.shape.push_back(Py_ssize_t(rows));
  for (int d : shape) a.shape.push_back(d);
  a.strides.assign(a.shape.size(), Py_ssize_t(itemsize));
  for (std::size_t i = a.shape.size() - 1; i > 0; --i) a.strides[i - 1] = a.strides[i] * a.shape[i];
  // More rows than memory can hold, however many a batch_size asks for, fail as memory does.
  if (a.strides[0] && rows > std::numeric_limits<std::size_t>::max() / std::size_t(a.strides[0])) throw std::bad_alloc();
  a.data.assign(std::size_t(a.strides[0]) * rows, std::byte{0});
  return a;
}

// Keeps the first `rows` rows.
void trim(Array& a, std::size_t rows) {
  a.shape[0] = Py_ssize_t(rows);
  a.data.resize(std::size_t(a.strides[0]) * rows);
}

// ---- Games: a main line and what its rows carry beside the facts ----

// Result codes of the `result` array.
constexpr std::int8_t WHITE_WINS = 1, DRAW = 0, BLACK_WINS = -1, NO_RESULT = -2;

std::int8_t result_code(pgn::GameResult r) {
  switch (r) {
    case pgn::GameResult::WhiteWins: return WHITE_WINS;
    case pgn::GameResult::BlackWins: return BLACK_WINS;
    case pgn::GameResult::Draw: return DRAW;
    case pgn::GameResult::Undecided: return NO_RESULT;
  }
  return NO_RESULT;
}

// A played game's result is its outcome: checkmate wins, every other ending draws, and a
// game that has not ended has none.
std::int8_t result_code(const std::optional<Outcome>& outcome) {
  if (!outcome) return NO_RESULT;
  if (*outcome == Outcome::WhiteCheckmates) return WHITE_WINS;
  if (*outcome == Outcome::BlackCheckmates) return BLACK_WINS;
  return DRAW;
}

constexpr Square flipped(Square s) { return Square(index(s) ^ 56); }

// A game's main line: positions p0 .. pn, the n moves between them and the repetition key
// of every position, with the values its rows carry.
struct Line {
  const Variant* variant = nullptr;
  std::shared_ptr<const Variant> owner;  // keeps `variant` alive when a reader made it
  std::vector<Position> positions;
  std::vector<Move> moves;
  std::vector<std::uint64_t> keys;
  std::unique_ptr<const Line> mirror;  // colours swapped and ranks flipped, for the side-to-move view
  std::int64_t game = 0;
  std::int8_t result = NO_RESULT;
  std::int16_t white_elo = -1, black_elo = -1;

  // Plays `legal` from `start`.
  void replay(const Position& start, std::span<const Move> legal) {
    positions.reserve(legal.size() + 1);
    keys.reserve(legal.size() + 1);
    positions.push_back(start);
    keys.push_back(repetition_key(start));
    for (const Move& m : legal) {
      positions.push_back(variant->play(positions.back(), m));
      keys.push_back(repetition_key(positions.back()));
    }
    moves.assign(legal.begin(), legal.end());
  }

  std::unique_ptr<const Line> mirrored_line() const {
    auto out = std::make_unique<Line>();
    out->variant = variant;
    out->positions.reserve(positions.size());
    for (const Position& p : positions) {
      out->positions.push_back(mirrored(p));
      out->keys.push_back(repetition_key(out->positions.back()));
    }
    out->moves.reserve(moves.size());
    for (const Move& m : moves) out->moves.push_back(Move(flipped(m.origin), flipped(m.destination), m.promotion(), m.flags));
    return out;
  }
};

// One row of a game batch: position `ply` of a line.
struct GameRow {
  const Line* line;
  std::uint32_t ply;
};

// ---- The batch: one position (or none, for bad input), or one position of a game, per row ----

struct Extra {
  const char* name;
  const char* format;
  std::size_t size;
};
constexpr Extra POSITION_EXTRAS[] = {{"side_to_move", "B", 1}, {"valid", "?", 1}};
constexpr Extra GAME_EXTRAS[] = {{"game", "q", 8},   {"ply", "I", 4},       {"result", "b", 1},
                                 {"next_move", "H", 2}, {"white_elo", "h", 2}, {"black_elo", "h", 2}};

struct Batch {
  bool games = false;
  std::size_t capacity = 0;                        // rows allocated
  std::size_t rows = 0;                            // rows taken
  std::vector<std::optional<Position>> positions;  // position rows
  std::vector<GameRow> game_rows;                  // game rows: `capacity` of them, `rows` set
  std::vector<std::shared_ptr<const Line>> lines;  // what the game rows point into
  std::vector<Array> arrays;                       // one per column, then the extras
  std::vector<std::byte*> columns;

  template <class T>
  T* extra(std::size_t i) {
    return reinterpret_cast<T*>(arrays[columns.size() + i].data.data());
  }
};

// The arrays of `batch.capacity` rows, zeroed, and room for as many game rows.
void allocate(const Extractor& x, Batch& batch) {
  if (batch.games) batch.game_rows.resize(batch.capacity);
  for (const vt::Column& c : x.plan.columns) {
    batch.arrays.push_back(make_array(format_of(c.dtype), std::size_t(c.dtype.bits / 8), batch.capacity, c.shape));
    batch.columns.push_back(batch.arrays.back().data.data());
  }
  for (const Extra& e : POSITION_EXTRAS) batch.arrays.push_back(make_array(e.format, e.size, batch.capacity, {}));
  if (batch.games)
    for (const Extra& e : GAME_EXTRAS) batch.arrays.push_back(make_array(e.format, e.size, batch.capacity, {}));
}

void fill_position_row(const Extractor& x, Batch& batch, std::size_t row, vf::MoveScratch& scratch) {
  const std::optional<Position>& position = batch.positions[row];
  if (!position) return;  // the row stays zero, valid false
  const Colour side = position->side_to_move();
  batch.extra<std::uint8_t>(0)[row] = std::uint8_t(side);
  batch.extra<std::uint8_t>(1)[row] = 1;
  const bool mirror = x.side_to_move_view && side == Colour::Black;
  const vf::Facts facts = vf::compute(mirror ? mirrored(*position) : *position, classic_rules(), scratch);
  vt::write_row(x.plan, facts, batch.columns, row);
}

// The facts of a game's position read with the plies before it; from the side to move's
// view, those of the mirrored game, and the move played from it mirrored too.
void fill_game_row(const Extractor& x, Batch& batch, std::size_t row, vf::MoveScratch& scratch) {
  const GameRow& g = batch.game_rows[row];
  const Colour side = g.line->positions[g.ply].side_to_move();
  const Line& line = x.side_to_move_view && side == Colour::Black ? *g.line->mirror : *g.line;
  const std::size_t n = g.ply;
  const vf::Facts facts = vf::facts_of(*line.variant, std::span(line.positions).first(n + 1),
                                       std::span(line.moves).first(n), std::span(line.keys).first(n + 1), scratch);
  vt::write_row(x.plan, facts, batch.columns, row);
  batch.extra<std::uint8_t>(0)[row] = std::uint8_t(side);
  batch.extra<std::uint8_t>(1)[row] = 1;
  batch.extra<std::int64_t>(2)[row] = g.line->game;
  batch.extra<std::uint32_t>(3)[row] = g.ply;
  batch.extra<std::int8_t>(4)[row] = g.line->result;
  batch.extra<std::uint16_t>(5)[row] = n < line.moves.size() ? polyglot::move_bits(line.moves[n]) : 0;
  batch.extra<std::int16_t>(6)[row] = g.line->white_elo;
  batch.extra<std::int16_t>(7)[row] = g.line->black_elo;
}

// Rows handed to the workers as they become ready: rows [0, ready) may be filled, and once
// the feed is closed no more come.
struct Feed {
  std::mutex lock;
  std::condition_variable changed;  // rows became ready, the feed closed, or a worker ended
  std::size_t ready = 0, next = 0;
  bool closed = false;
  int running = 0;
  std::atomic<bool> stop{false};
};

// Worker threads filling the rows of a batch, each row by exactly one worker into its own
// place, so the arrays do not depend on the thread count. Made and ended with the
// interpreter lock released.
class Pool {
 public:
  Pool(const Extractor& x, Batch& batch) {
    constexpr std::size_t BLOCK = 32;
    const int workers =
        int(std::clamp<std::size_t>(std::size_t(x.threads), 1, std::max<std::size_t>(1, batch.capacity / BLOCK)));
    feed_.running = workers;
    try {
      for (int w = 0; w < workers; ++w) threads_.emplace_back([this, &x, &batch] { work(x, batch); });
    } catch (...) {
      feed_.running -= workers - int(threads_.size());
      end();
      throw;
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { end(); }

  // Rows [0, ready) may now be filled.
  void publish(std::size_t ready) {
    std::lock_guard guard(feed_.lock);
    feed_.ready = ready;
    feed_.changed.notify_all();
  }

  // Closes the feed and waits for the workers to fill every row published. Meanwhile the
  // interpreter lock is taken back now and then to run the signal handlers; false when one
  // raised (Ctrl-C), and then the workers were stopped.
  bool finish(Released& released) {
    {
      std::lock_guard guard(feed_.lock);
      feed_.closed = true;
      feed_.changed.notify_all();
    }
    for (;;) {
      {
        std::unique_lock wait(feed_.lock);
        if (feed_.changed.wait_for(wait, std::chrono::milliseconds(20), [&] { return feed_.running == 0; })) break;
      }
      if (!Released::gate(&released)) {
        end();
        return false;
      }
    }
    end();
    return true;
  }

 private:
  void work(const Extractor& x, Batch& batch) {
    auto scratch = std::make_unique<vf::MoveScratch>();
    const auto fill_row = batch.games ? fill_game_row : fill_position_row;
    for (;;) {
      std::size_t first, last;
      {
        std::unique_lock wait(feed_.lock);
        feed_.changed.wait(wait, [&] { return feed_.stop || feed_.next < feed_.ready || feed_.closed; });
        if (feed_.stop || feed_.next >= feed_.ready) break;
        first = feed_.next;
        last = std::min(feed_.ready, first + 32);
        feed_.next = last;
      }
      for (std::size_t r = first; r < last && !feed_.stop; ++r) fill_row(x, batch, r, *scratch);
    }
    std::lock_guard guard(feed_.lock);
    --feed_.running;
    feed_.changed.notify_all();
  }

  // Stops the workers (those still filling drop what is left) and joins them.
  void end() {
    {
      std::lock_guard guard(feed_.lock);
      feed_.stop = true;
      feed_.changed.notify_all();
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  Feed feed_;
  std::vector<std::thread> threads_;
};

// The batch's arrays as a dict of memory views: every column by its layout name, then the
// extras.
Ref batch_dict(const Extractor& x, Batch& batch) {
  const std::size_t rows = batch.rows;
  Ref out = Ref::checked(PyDict_New());
  array_class();
  const auto put = [&](const char* name, Array& a) {
    trim(a, rows);
    Ref array = box(std::move(a));
    Ref view = Ref::checked(PyMemoryView_FromObject(array.get()));
    check(PyDict_SetItemString(out.get(), name, view.get()));
  };
  const std::size_t k = x.plan.columns.size();
  for (std::size_t i = 0; i < k; ++i) put(x.plan.columns[i].entry->name.c_str(), batch.arrays[i]);
  std::size_t i = k;
  for (const Extra& e : POSITION_EXTRAS) put(e.name, batch.arrays[i++]);
  if (batch.games)
    for (const Extra& e : GAME_EXTRAS) put(e.name, batch.arrays[i++]);
  return out;
}

// Runs `work(pool)` with the interpreter lock released and the batch's arrays allocated,
// then, when it answers true, waits for the workers to fill every row it published. False
// when `work` answered false or a signal handler raised meanwhile (Ctrl-C); the workers
// are stopped either way before the lock is taken back.
template <class Work>
bool run(const Extractor& x, Batch& batch, Released& released, Work&& work) {
  bool complete = false;
  released.state = PyEval_SaveThread();
  try {
    allocate(x, batch);
    Pool pool(x, batch);
    complete = work(pool) && pool.finish(released);
  } catch (...) {
    PyEval_RestoreThread(released.state);
    throw;
  }
  PyEval_RestoreThread(released.state);
  return complete;
}

// The arrays of a batch whose rows are all known: its positions, or the rows `add` takes.
template <class Add>
Ref extract(const Extractor& x, Batch& batch, Add&& add) {
  Released released;
  const bool complete = run(x, batch, released, [&](Pool& pool) {
    add();
    pool.publish(batch.rows);
    return true;
  });
  if (!complete) throw ErrorSet{};  // the signal handler's exception
  return batch_dict(x, batch);
}

Ref extract(const Extractor& x, Batch& batch) {
  batch.capacity = batch.rows = batch.positions.size();
  return extract(x, batch, [] {});
}

// Adds the rows of `line` from ply `from` on that `every` and `min_ply` select, while the
// batch has room; answers the ply to go on from, or the line's size when every row is in.
std::size_t add_rows(Batch& batch, const std::shared_ptr<const Line>& line, std::size_t from, std::uint32_t every,
                     std::uint32_t min_ply) {
  const std::size_t size = line->positions.size();
  std::size_t ply = std::max<std::size_t>(from, min_ply);
  if (ply % every) ply += every - ply % every;
  bool used = false;
  for (; ply < size && batch.rows < batch.capacity; ply += every) {
    batch.game_rows[batch.rows++] = {line.get(), std::uint32_t(ply)};
    used = true;
  }
  if (used) batch.lines.push_back(line);
  return std::min(ply, size);
}

// The items of an iterable argument, as a list.
Ref items_of(PyObject* o, const char* name) {
  if (PyUnicode_Check(o) || PyBytes_Check(o)) {
    PyErr_Format(PyExc_TypeError, "argument '%s' must be an iterable of items, not a single %.100s", name,
                 Py_TYPE(o)->tp_name);
    throw ErrorSet{};
  }
  if (!Py_TYPE(o)->tp_iter && !PySequence_Check(o)) wrong_type(name, "an iterable", o);
  return Ref::checked(PySequence_List(o));
}

// ---- The class ----

constexpr Params<4> extractor_params{
    "FactsExtractor", {{"fields", "None"}, {"packed", "False"}, {"perspective", "'absolute'"}, {"threads", "None"}}, 1, 0};
Ref extractor_new(PyTypeObject*, const Args<4>& a) {
  std::vector<std::string> names;
  if (a[0] && a[0] != Py_None) {
    Ref list = items_of(a[0], "fields");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i)
      names.emplace_back(text_arg(PyList_GET_ITEM(list.get(), i), "fields").view);
  }
  Extractor x;
  auto plan = vt::plan(names, a[1] ? bool_arg(a[1], "packed") : false);
  if (!plan) throw BuiltinError{PyExc_ValueError, plan.error()};
  x.plan = std::move(*plan);
  if (a[2]) {
    Text perspective = text_arg(a[2], "perspective");
    if (perspective.view == "side_to_move")
      x.side_to_move_view = true;
    else if (perspective.view != "absolute")
      throw BuiltinError{PyExc_ValueError,
                         "perspective must be 'absolute' or 'side_to_move', not " + quote(perspective.view)};
  }
  if (a[3] && a[3] != Py_None) {
    if (!PyLong_Check(a[3]) || PyBool_Check(a[3])) {
      PyErr_Format(PyExc_TypeError, "argument 'threads' must be int or None, not %.100s", Py_TYPE(a[3])->tp_name);
      throw ErrorSet{};
    }
    const long long n = saturated_int(a[3]);
    if (n < 1 || n > 1024) throw BuiltinError{PyExc_ValueError, "threads must be between 1 and 1024"};
    x.threads = int(n);
  } else {
    x.threads = int(std::max(1u, std::thread::hardware_concurrency()));
  }
  return box(std::move(x));
}

constexpr Params<1> from_fens_params{"from_fens", {"fens"}};
Ref from_fens(const Extractor& x, const Args<1>& a) {
  Ref list = items_of(a[0], "fens");
  Batch batch;
  std::vector<std::string> texts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i)
    texts.emplace_back(text_arg(PyList_GET_ITEM(list.get(), i), "fens").view);
  batch.positions.reserve(texts.size());
  for (const std::string& text : texts) {
    auto position = parse_fen(text);
    batch.positions.push_back(position ? std::optional<Position>(*position) : std::nullopt);
  }
  return extract(x, batch);
}

constexpr Params<1> from_positions_params{"from_positions", {"positions"}};
Ref from_positions(const Extractor& x, const Args<1>& a) {
  Ref list = items_of(a[0], "positions");
  Batch batch;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(list.get(), i);
    if (!is_instance<Position>(item)) {
      PyErr_Format(PyExc_TypeError, "argument 'positions' must hold Position objects, not %.100s",
                   Py_TYPE(item)->tp_name);
      throw ErrorSet{};
    }
    batch.positions.push_back(unbox<Position>(item));
  }
  return extract(x, batch);
}

// The rating a tag of `headers` (a dict) names; -1 without one.
std::int16_t rating_in(PyObject* headers, const char* tag) {
  PyObject* value = PyDict_GetItemString(headers, tag);  // borrowed
  if (!value || !PyUnicode_Check(value)) return -1;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (!text) throw ErrorSet{};
  return pgn::read::rating_value({text, std::size_t(size)});
}

constexpr Params<1> from_games_params{"from_games", {"games"}};
Ref from_games(const Extractor& x, const Args<1>& a) {
  Ref list = items_of(a[0], "games");
  Batch batch;
  batch.games = true;
  std::vector<std::shared_ptr<Line>> lines;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(list.get(), i);
    auto line = std::make_shared<Line>();
    line->game = i;
    const Game* game = game_value(item);
    Ref played;
    if (game) {
      line->result = result_code(game->outcome());
    } else if (PyObject_TypeCheck(item, pgn_game_class())) {
      played = Ref::checked(PyObject_CallMethodNoArgs(item, attribute_name<"game">()));
      game = game_value(played.get());
      Ref result = Ref::checked(PyObject_GetAttr(item, attribute_name<"result">()));
      line->result = result_code(pgn::parse_result(text_arg(result.get(), "result").view).value_or(pgn::GameResult::Undecided));
      Ref headers = Ref::checked(PyObject_GetAttr(item, attribute_name<"headers">()));
      line->white_elo = rating_in(headers.get(), "WhiteElo");
      line->black_elo = rating_in(headers.get(), "BlackElo");
    }
    if (!game) wrong_type("games", "an iterable of Game or PgnGame objects", item);
    line->variant = &game->variant();
    line->positions = game->positions();
    line->moves = game->moves();
    line->keys = game->keys();
    batch.capacity += line->positions.size();
    lines.push_back(std::move(line));
  }
  return extract(x, batch, [&] {
    for (const std::shared_ptr<Line>& line : lines) {
      if (x.side_to_move_view) line->mirror = line->mirrored_line();
      add_rows(batch, line, 0, 1, 0);
    }
  });
}

// ---- Batches read from PGN ----

struct BatchesState {
  Ref owner;  // the FactsExtractor, which `x` lives in
  const Extractor* x = nullptr;
  pgn::read::MainlineReader reader;
  pgn::read::MainLine scratch;
  Ref filename;  // names the file in OSErrors; None for a stream
  std::size_t batch_size = 0;
  std::uint32_t every = 1, min_ply = 0;
  bool skip_errors = false;
  std::int64_t games = 0;             // games met so far, malformed ones included
  std::shared_ptr<const Line> carry;  // a game whose rows did not all fit the last batch
  std::size_t carry_from = 0;         // and the ply its rows go on from
  std::optional<pgn::PgnError> pending;  // a malformed game, raised at the next call
  bool finished = false;
  BorrowFlag flag;

  BatchesState(pgn::Source source) : reader(std::move(source), false) {}
};

struct BatchesHandle {
  std::unique_ptr<BatchesState> state;
};

// The line of the game just read, the input's game number `game`, or none when no ply of
// it is wanted.
std::shared_ptr<const Line> read_line(BatchesState& s, std::int64_t game) {
  const pgn::read::MainLine& m = s.scratch;
  if (m.moves.size() < s.min_ply) return nullptr;
  auto line = std::make_shared<Line>();
  line->game = game;
  line->owner = m.variant;
  line->variant = m.variant ? m.variant.get() : &classic_rules();
  line->replay(m.start, m.moves);
  line->result = result_code(m.result);
  line->white_elo = m.white_elo;
  line->black_elo = m.black_elo;
  if (s.x->side_to_move_view) line->mirror = line->mirrored_line();
  return line;
}

// Reads games into the batch, publishing their rows to the workers, until it is full or
// reading stops; answers why it stopped: Game when the batch is full, Failed with the
// error pending for a malformed game.
pgn::read::Status read_rows(BatchesState& s, Batch& batch, Pool& pool) {
  using pgn::read::Status;
  if (s.carry) {
    s.carry_from = add_rows(batch, s.carry, s.carry_from, s.every, s.min_ply);
    if (s.carry_from >= s.carry->positions.size()) s.carry.reset();
    pool.publish(batch.rows);
  }
  while (batch.rows < batch.capacity) {
    const Status status = s.reader.next(s.scratch);
    if (status == Status::Failed && !s.reader.error().os_error) {
      ++s.games;
      if (s.skip_errors) continue;
      s.pending = s.reader.error();
      return status;
    }
    if (status != Status::Game) return status;
    const std::shared_ptr<const Line> line = read_line(s, s.games++);
    if (!line) continue;
    const std::size_t next = add_rows(batch, line, 0, s.every, s.min_ply);
    if (next < line->positions.size()) {
      s.carry = line;
      s.carry_from = next;
    }
    pool.publish(batch.rows);
  }
  return Status::Game;
}

PyObject* batches_next(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    using pgn::read::Status;
    BatchesState& s = *unbox<BatchesHandle>(self).state;
    BorrowGuard guard(s.flag, Borrow::Exclusive);
    if (s.pending) {
      const pgn::PgnError error = std::move(*s.pending);
      s.pending.reset();
      raise_read_status(Status::Failed, error, s.filename.get());
    }
    if (s.finished) return nullptr;
    Batch batch;
    batch.games = true;
    batch.capacity = s.batch_size;
    Released released;
    Status stop = Status::Game;
    const bool complete = run(*s.x, batch, released, [&](Pool& pool) {
      s.reader.source().set_gate(Released::gate, &released);
      stop = read_rows(s, batch, pool);
      s.reader.source().set_gate(nullptr, nullptr);
      // A failed read or Ctrl-C ends the input at once; the batch is dropped.
      return stop == Status::Game || stop == Status::End || (stop == Status::Failed && s.pending);
    });
    if (stop == Status::End) s.finished = true;
    const bool input_failed = stop == Status::Interrupted || stop == Status::OutOfMemory ||
                              stop == Status::PullFailed || (stop == Status::Failed && !s.pending);
    if (input_failed) {
      s.finished = true;
      raise_read_status(stop, s.reader.error(), s.filename.get());
    }
    if (!complete) {  // Ctrl-C while the workers filled the rows
      s.finished = true;
      s.pending.reset();
      throw ErrorSet{};
    }
    if (batch.rows == 0) {
      if (s.pending) {
        const pgn::PgnError error = std::move(*s.pending);
        s.pending.reset();
        raise_read_status(Status::Failed, error, s.filename.get());
      }
      return nullptr;
    }
    return batch_dict(*s.x, batch).release();
  });
}

PyObject* batches_iter(PyObject* self) noexcept { return Py_NewRef(self); }

PyTypeObject* batches_class() {
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("The batches `FactsExtractor.iter_pgn` reads, one at a time.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<BatchesHandle>)},
      {Py_tp_iter, reinterpret_cast<void*>(batches_iter)},
      {Py_tp_iternext, reinterpret_cast<void*>(batches_next)},
      {},
  };
  static PyType_Spec spec = {
      .name = "varo.FactsBatches",
      .basicsize = sizeof(Boxed<BatchesHandle>),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      .slots = slots,
  };
  return make_class(ClassOf<BatchesHandle>::type, spec);
}

// An int argument of at least `least`, `fallback` when absent.
long long int_arg(PyObject* o, const char* name, long long fallback, long long least) {
  if (!o) return fallback;
  if (!PyLong_Check(o) || PyBool_Check(o)) wrong_type(name, "int", o);
  const long long v = saturated_int(o);
  if (v < least) throw BuiltinError{PyExc_ValueError, std::string(name) + " must be at least " + std::to_string(least)};
  return v;
}

constexpr Params<5> iter_pgn_params{
    "iter_pgn", {"path", {"batch_size", "4096"}, {"every", "1"}, {"min_ply", "0"}, {"skip_errors", "False"}}, 4, 1};
Ref iter_pgn(PyObject* self, const Args<5>& a) {
  constexpr long long PLY_LIMIT = 0xFFFFFFFF;
  const long long batch_size = int_arg(a[1], "batch_size", 4096, 1);
  const long long every = std::min(int_arg(a[2], "every", 1, 1), PLY_LIMIT);
  const long long min_ply = std::min(int_arg(a[3], "min_ply", 0, 0), PLY_LIMIT);
  const bool skip_errors = a[4] ? bool_arg(a[4], "skip_errors") : false;
  PgnInput input = open_pgn_input(a[0]);
  auto state = std::make_unique<BatchesState>(std::move(input.source));
  state->owner = Ref::borrow(self);
  state->x = &unbox<Extractor>(self);
  state->filename = std::move(input.filename);
  state->batch_size = std::size_t(batch_size);
  state->every = std::uint32_t(every);
  state->min_ply = std::uint32_t(min_ply);
  state->skip_errors = skip_errors;
  batches_class();
  return box(BatchesHandle{std::move(state)});
}

Ref extractor_fields(const Extractor& x) {
  return list_of(x.plan.columns, [](const vt::Column& c) { return to_py(c.entry->name); });
}
bool extractor_packed(const Extractor& x) { return x.plan.packed; }
const char* extractor_perspective(const Extractor& x) { return x.side_to_move_view ? "side_to_move" : "absolute"; }
int extractor_threads(const Extractor& x) { return x.threads; }

PyMethodDef extractor_methods[] = {
    method_def<from_fens_params, from_fens,
               "The facts of each FEN, one row per FEN. A FEN that does not read gives a\n"
               "row of zeros and `valid` false.">(),
    method_def<from_positions_params, from_positions, "The facts of each `Position`, one row per position.">(),
    method_def<from_games_params, from_games,
               "The facts of every position of each game's main line, one row per\n"
               "position, each read with the plies before it (its `history` group, as\n"
               "`Game.facts()` gives it). `games` holds `Game` and `PgnGame` objects.\n"
               "\n"
               "Beside the facts, `side_to_move` and `valid`, every row carries:\n"
               "`game` (int64, the game's index in `games`), `ply` (uint32, moves played\n"
               "from the game's start position), `result` (int8: 1 White won, 0 drawn,\n"
               "-1 Black won, -2 unknown; a `PgnGame`'s result marker, a `Game`'s\n"
               "outcome), `next_move` (uint16, the Polyglot move bits of the move\n"
               "played from the position, 0 at the last), `white_elo` and `black_elo`\n"
               "(int16, the WhiteElo and BlackElo tags, -1 without them). From the\n"
               "side to move's view a row where Black moves is that of the mirrored\n"
               "game, `next_move` mirrored with it; `result` and the ratings stay\n"
               "White's and Black's.">(),
    method_def<iter_pgn_params, iter_pgn,
               "Batches of `from_games` rows read from the PGN file at `path`: at most\n"
               "`batch_size` positions each, those of ply at least `min_ply` and a\n"
               "multiple of `every`, with `game` counting the games of the input from 0,\n"
               "malformed ones included.\n"
               "\n"
               "`path` may be a binary stream, and a path ending in .gz, .bz2, .xz or\n"
               ".zst is decompressed. Games are read and their facts computed without\n"
               "the interpreter lock, one batch at a time, so memory follows\n"
               "`batch_size`, not the file. Without `skip_errors` a malformed game\n"
               "raises `PgnError` once the batch before it is handed out, and the\n"
               "iteration goes on with the next game; with it, the game is dropped. A\n"
               "failed read of the input or Ctrl-C raises at once and ends the\n"
               "iteration.">(),
    {},
};

PyGetSetDef extractor_getset[] = {
    {"fields", getter<extractor_fields>, nullptr, "The names of the facts written, in layout order.", nullptr},
    {"packed", getter<extractor_packed>, nullptr, "Whether the arrays take the packed form.", nullptr},
    {"perspective", getter<extractor_perspective>, nullptr, "`\"absolute\"` or `\"side_to_move\"`.", nullptr},
    {"threads", getter<extractor_threads>, nullptr, "The worker threads a batch runs on.", nullptr},
    {},
};

}  // namespace

PyTypeObject* facts_extractor_class() {
  static PyType_Slot slots[] = {
      {Py_tp_doc, class_doc<extractor_params,
                            "The facts of many positions at once, as one array per fact.\n"
                            "\n"
                            "Each result maps every chosen fact's layout name (`facts_layout()`) to\n"
                            "an array with the batch axis first, in the layout's dtype and shape\n"
                            "(or its packed form), plus `side_to_move` (0 white, 1 black) and\n"
                            "`valid`. The arrays support the buffer protocol, so `numpy.asarray`\n"
                            "takes them without a copy. With `perspective=\"side_to_move\"` a\n"
                            "position with Black to move gives the facts of its mirror image.">()},
      {Py_tp_new, reinterpret_cast<void*>(construct<extractor_params, extractor_new>)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<Extractor>)},
      {Py_tp_methods, extractor_methods},
      {Py_tp_getset, extractor_getset},
      {},
  };
  static PyType_Spec spec = {
      .name = "varo.FactsExtractor",
      .basicsize = sizeof(Boxed<Extractor>),
      .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
      .slots = slots,
  };
  return make_class(ClassOf<Extractor>::type, spec);
}

}  // namespace varo::py
