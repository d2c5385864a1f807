// The PGN classes and functions. A PgnGame shares its move tree, which never changes once
// read, with the PgnNode objects made from it; nodes are built only when asked for.
#include "python/pgn.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "error/quote.hpp"
#include "pgn/ranges.hpp"
#include "pgn/read.hpp"
#include "pgn/text.hpp"
#include "pgn/write.hpp"
#include "python/attributes.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/game.hpp"
#include "python/paths.hpp"

namespace varo::py {
namespace {

// ---- Shared helpers ----

[[noreturn]] void throw_pgn_error(std::string message) { throw LibraryError{ErrorKind::Pgn, std::move(message)}; }

// PgnError with the error's message, and its line and column when it has them.
[[noreturn]] void throw_pgn_error(const pgn::PgnError& e) {
  if (e.line == 0) throw_pgn_error(e.message());
  Ref message = Ref::steal(to_py(e.message()));
  Ref error = Ref::checked(PyObject_CallOneArg(error_type(ErrorKind::Pgn), message.get()));
  Ref line = Ref::checked(PyLong_FromUnsignedLongLong(e.line));
  Ref column = Ref::checked(PyLong_FromUnsignedLongLong(e.column));
  check(PyObject_SetAttr(error.get(), attribute_name<"line">(), line.get()));
  check(PyObject_SetAttr(error.get(), attribute_name<"column">(), column.get()));
  PyErr_SetObject(error_type(ErrorKind::Pgn), error.get());
  throw ErrorSet{};
}

// Text a caller gives is stored or read as it is: a lone surrogate, which UTF-8 cannot
// hold, is refused rather than replaced.
void refuse_surrogates(std::string_view text, const char* what) {
  if (!pgn::text::valid_utf8(text)) throw_pgn_error(std::string(what) + " holds no lone surrogate: " + quote(text));
}

PgnInput open_input(PyObject* o, std::uint64_t offset = 0) {
  PgnInput input = open_pgn_input(o, "path", offset);
  input.source.set_gate(signals_gate, nullptr);
  return input;
}

}  // namespace

// The exception for a reader's non-game answer; the error is set, or nothing for End.
void raise_read_status(pgn::read::Status status, const pgn::PgnError& error, PyObject* filename) {
  using pgn::read::Status;
  switch (status) {
    case Status::Game:
    case Status::End:
      return;
    case Status::Failed:
      if (error.os_error) throw_os_error(error.os_error, filename ? filename : Py_None);
      throw_pgn_error(error);
    case Status::OutOfMemory:
      PyErr_SetString(PyExc_MemoryError, "a PGN line or game is too large to read");
      throw ErrorSet{};
    case Status::Interrupted:
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_KeyboardInterrupt, "");
      throw ErrorSet{};
    case Status::PullFailed:
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "a PGN stream failed without an exception");
      throw ErrorSet{};
  }
}

namespace {

// ---- PgnNode ----

// A node keeps its whole game alive: the tree, which never changes, and the tags its board
// is set up from.
struct NodeHandle {
  std::shared_ptr<const pgn::Game> game;
  pgn::NodeId id;
  pgn::NodeView view() const { return game->tree.node(id); }
};

Ref node_object(const std::shared_ptr<const pgn::Game>& game, pgn::NodeId id) { return box(NodeHandle{game, id}); }

Ref line_list(const std::shared_ptr<const pgn::Game>& game, pgn::LineView line) {
  return list_of(line, [&](pgn::NodeView node) { return node_object(game, node.id()); });
}

// The moves that lead to the node `target` from the start, in playing order. A node's
// position comes from the move before it in its line, or, for the first move of a
// variation, is that of the move the variation replaces; the walk goes back along those
// links without recursion, however deep the variations nest.
std::vector<pgn::NodeId> moves_before(const pgn::Tree& tree, pgn::NodeId target) {
  const std::size_t n = tree.node_count();
  std::vector<pgn::NodeId> previous(n, pgn::NONE), replaced(n, pgn::NONE);
  for (pgn::NodeId id = 0; id < n; ++id) {
    const auto& node = tree.raw(id);
    if (node.next != pgn::NONE) previous[node.next] = id;
    for (pgn::LineId line = node.first_variation; line != pgn::NONE; line = tree.raw_line(line).next)
      if (tree.raw_line(line).first != pgn::NONE) replaced[tree.raw_line(line).first] = id;
  }
  std::vector<pgn::NodeId> path;
  for (pgn::NodeId at = target;;) {
    if (previous[at] != pgn::NONE) {
      at = previous[at];
      path.push_back(at);
    } else if (replaced[at] != pgn::NONE) {
      at = replaced[at];
    } else {
      break;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// `node`'s move read against `pos`; a move that is not legal there (the tags changed since
// the game was read) raises "no such legal move" with its SAN.
Move legal_in(const Variant& rules, const Position& pos, pgn::NodeView node) {
  auto legal = rules.is_legal(pos, node.move());
  if (!legal || !*legal) throw_pgn_error(pgn::PgnError{pgn::ErrorKind::NoSuchMove, 0, 0, std::string(node.san()), 0});
  return **legal;
}

// The board after the node's move, that move marked.
Ref node_repr_svg(const NodeHandle& n) {
  const auto& setup = n.game->setup();
  if (!setup) throw_pgn_error(setup.error());
  const Variant& rules = *setup->variant;
  Position pos = setup->start;
  for (pgn::NodeId id : moves_before(n.game->tree, n.id))
    pos = rules.play(pos, legal_in(rules, pos, n.game->tree.node(id)));
  const Move move = legal_in(rules, pos, n.view());
  return svg_board(rules.play(pos, move), &move);
}

Move node_move(const NodeHandle& n) { return n.view().move(); }
std::string_view node_san(const NodeHandle& n) { return n.view().san(); }
std::string_view node_comment_before(const NodeHandle& n) { return n.view().comment_before(); }
std::string_view node_comment_after(const NodeHandle& n) { return n.view().comment_after(); }

Ref node_nags(const NodeHandle& n) { return list_of(n.view().nags()); }

Ref node_variations(const NodeHandle& n) {
  return list_of(n.view().variations(), [&](pgn::LineView line) { return line_list(n.game, line); });
}

std::string node_repr(const NodeHandle& n) {
  std::string text = "<PgnNode ";
  text += n.view().san();
  text += '>';
  return text;
}

PyGetSetDef node_getset[] = {
    {"move", getter<node_move>, nullptr, "The move played.", nullptr},
    {"san", getter<node_san>, nullptr, "The move's own text, as written, less any `!`/`?` suffix.", nullptr},
    {"nags", getter<node_nags>, nullptr, "The numeric annotation glyphs, in the order written.", nullptr},
    {"comment_before", getter<node_comment_before>, nullptr, "The comment written before the move.", nullptr},
    {"comment_after", getter<node_comment_after>, nullptr, "The comment written after the move.", nullptr},
    {"variations", getter<node_variations>, nullptr,
     "Alternatives to this move, each a line from the position it was played\nin.", nullptr},
    {},
};

PyMethodDef node_methods[] = {
    noargs_def<"_repr_svg_", node_repr_svg,
               "The board after this move, the move marked, as an SVG document, for\nnotebooks.">(),
    {},
};

PyType_Slot node_slots[] = {
    {Py_tp_doc, const_cast<char*>("One move of a game tree.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<NodeHandle>)},
    {Py_tp_methods, node_methods},
    {Py_tp_getset, node_getset},
    {Py_tp_repr, reinterpret_cast<void*>(unary<node_repr>)},
    {},
};

PyType_Spec node_spec = {
    .name = "varo.pgn.PgnNode",
    .basicsize = sizeof(Boxed<NodeHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = node_slots,
};

// ---- PgnGame ----

// The game behind a shared pointer, so that nodes handed out keep its tree alive; the tree
// never changes, only the tags, comment and result do.
struct GameHandle {
  std::shared_ptr<pgn::Game> game;
  bool operator==(const GameHandle& o) const { return *game == *o.game; }
};

constexpr Params<0> pgn_game_params{"PgnGame", {}};
GameHandle pgn_game_new(PyTypeObject*, const Args<0>&) { return {std::make_shared<pgn::Game>()}; }

constexpr Params<1> from_game_params{"from_game", {"game"}};
Ref pgn_game_from_game(PyObject*, const Args<1>& a) {
  const Game* played = game_value(a[0]);
  if (!played) wrong_type("game", "a Game", a[0]);
  return Ref::steal(pgn_game_object(pgn::Game::from_game(*played)));
}

Ref headers_dict(const pgn::Headers& headers) {
  Ref dict = Ref::checked(PyDict_New());
  for (const auto& [name, value] : headers) {
    Ref key = Ref::steal(to_py(name));
    Ref val = Ref::steal(to_py(value));
    check(PyDict_SetItem(dict.get(), key.get(), val.get()));
  }
  return dict;
}

Ref pgn_game_headers(const GameHandle& g) { return headers_dict(g.game->headers); }

constexpr Params<2> set_header_params{"set_header", {"name", "value"}};
Ref pgn_game_set_header(GameHandle& g, const Args<2>& a) {
  Text name = text_arg(a[0], "name");
  Text value = text_arg(a[1], "value");
  if (const char* problem = pgn::header_problem(name.view, value.view))
    throw_pgn_error(std::string(problem) + ": " + quote(name.view) + " " + quote(value.view));
  g.game->set_header(name.view, value.view);
  return Ref::borrow(Py_None);
}

std::string_view pgn_game_comment(const GameHandle& g) { return g.game->comment; }

void pgn_game_set_comment(GameHandle& g, PyObject* value) {
  Text text = text_arg(value, "text");
  refuse_surrogates(text.view, "a comment");
  g.game->comment.assign(text.view);
}

std::string_view pgn_game_result(const GameHandle& g) { return pgn::result_text(g.game->result); }

void pgn_game_set_result(GameHandle& g, PyObject* value) {
  Text marker = text_arg(value, "marker");
  auto result = pgn::parse_result(marker.view);
  if (!result) throw_pgn_error("not a result: " + quote(marker.view));
  g.game->result = *result;
}

const pgn::Setup& setup_of(const GameHandle& g) {
  const auto& setup = g.game->setup();
  if (!setup) throw_pgn_error(setup.error());
  return *setup;
}

Ref pgn_game_variant(const GameHandle& g) { return variant_object(*setup_of(g).variant); }
Position pgn_game_start_position(const GameHandle& g) { return setup_of(g).start; }

Ref pgn_game_mainline(const GameHandle& g) { return line_list(g.game, g.game->tree.mainline()); }

Ref pgn_game_game(const GameHandle& g) {
  auto played = g.game->mainline_game();
  if (!played) throw_pgn_error(played.error());
  return Ref::steal(to_py(std::move(*played)));
}

std::string pgn_game_to_string(const GameHandle& g) { return pgn::write::to_string(*g.game); }

// Pickled as its PGN text as read, which reads back to an equal game.
Ref pgn_game_reduce(const GameHandle& g) {
  Ref module = Ref::checked(PyImport_ImportModule("varo.pgn"));
  Ref from_text = Ref::checked(PyObject_GetAttr(module.get(), attribute_name<"_game_from_text">()));
  Ref text = Ref::steal(to_py(pgn::write::as_read(*g.game)));
  if (!text) throw ErrorSet{};
  return Ref::checked(Py_BuildValue("(O(O))", from_text.get(), text.get()));
}

std::string pgn_game_repr(const GameHandle& g) {
  const std::string* event = g.game->headers.get("Event");
  std::string text = "<PgnGame ";
  text += event ? *event : "?";
  text += " ply ";
  text += std::to_string(g.game->tree.mainline_size());
  text += ' ';
  text += pgn::result_text(g.game->result);
  text += '>';
  return text;
}

PyMethodDef pgn_game_methods[] = {
    static_def<from_game_params, pgn_game_from_game,
               "The PGN of a played game, with a seven-tag roster of placeholders.">(),
    method_def<set_header_params, pgn_game_set_header,
               "Sets the tag `name`, keeping its place when it is already present.">(),
    noargs_def<"mainline", pgn_game_mainline, "The moves of the mainline.">(),
    noargs_def<"game", pgn_game_game, "The mainline as a played game.">(),
    noargs_def<"to_string", pgn_game_to_string, "The export-format text.">(),
    noargs_def<"__reduce__", pgn_game_reduce, "Pickles the game as its PGN text, each move as written.">(),
    {},
};

PyGetSetDef pgn_game_getset[] = {
    {"headers", getter<pgn_game_headers>, nullptr, "The tag pairs, in the order they were set.", nullptr},
    {"comment", getter<pgn_game_comment>, setter<"comment", pgn_game_set_comment>, "The comment written before the first move.", nullptr},
    {"result", getter<pgn_game_result>, setter<"result", pgn_game_set_result>, "The game-termination marker.", nullptr},
    {"variant", getter<pgn_game_variant>, nullptr, "The rules the `Variant` tag names.", nullptr},
    {"start_position", getter<pgn_game_start_position>, nullptr,
     "The position the `FEN` tag names, or the variant's own start.", nullptr},
    {},
};

PyType_Slot pgn_game_slots[] = {
    {Py_tp_doc, class_doc<pgn_game_params, "A game as PGN describes one: tag pairs, a move tree, and a result.">()},
    {Py_tp_new, reinterpret_cast<void*>(construct<pgn_game_params, pgn_game_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<GameHandle>)},
    {Py_tp_methods, pgn_game_methods},
    {Py_tp_getset, pgn_game_getset},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_value<GameHandle>)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_repr, reinterpret_cast<void*>(unary<pgn_game_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(unary<pgn_game_to_string>)},
    {},
};

PyType_Spec pgn_game_spec = {
    .name = "varo.pgn.PgnGame",
    .basicsize = sizeof(Boxed<GameHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = pgn_game_slots,
};

// ---- PgnReader ----

// The tags of a tag reader's games as dicts. Tag names are str objects made once per reader:
// the same few names come with every game, in the same order, and a str made once keeps
// its hash for every dict it goes into. Each name also keeps str objects of its values, in a
// table by a hash of their text, handed out again when a value comes back (an event, a
// date, a round, a player): a str made costs more than finding it again. A value is told
// from the bytes of the str that holds it, so each is kept once.
//
// The dict of the last game whose names came in a new order is kept, holding each name's
// last value: a game with the same names in the same order sets in it only the values that
// changed and hands out a copy, which costs less than a new dict growing one pair at a time.
// A repeated name is set again, so the dict keeps it where it came first, with its last
// value, as a game's headers do.
class TagDicts {
 public:
  // Whether two short texts are the same, without a call for most tag names and values.
  [[gnu::always_inline]] static bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    // From 4 to 16 bytes: the first and the last words of a size, which overlap or meet.
    auto ends_equal = [&](auto word) {
      decltype(word) x, y, u, v;
      std::memcpy(&x, a.data(), sizeof word);
      std::memcpy(&y, b.data(), sizeof word);
      std::memcpy(&u, a.data() + n - sizeof word, sizeof word);
      std::memcpy(&v, b.data() + n - sizeof word, sizeof word);
      return x == y && u == v;
    };
    if (n >= 8) return ends_equal(std::uint64_t{});
    if (n >= 4) return ends_equal(std::uint32_t{});
    // Three bytes at most: the first, the middle and the last cover them all.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }

  // A new dict of `t`'s tags.
  Ref dict(const pgn::read::Tags& t) {
    const std::size_t n = t.pairs.size();
    if (shape_dict_ && n == shape_.size()) {
      // Most games name the kept dict's tags in its order: each name is checked against it
      // and its value taken in the same pass, none looked up. A name out of place leaves the
      // values taken so far in the kept dict, which the other way replaces.
      std::size_t i = 0;
      try {
        for (; i < n; ++i) {
          const pgn::read::Tags::Pair& pair = t.pairs[i];
          Entry& e = names_[shape_[i]];
          if (!same_text(e.text, t.name(pair))) break;
          if (take_value(e, t.value(pair))) check(PyDict_SetItem(shape_dict_.get(), e.name.get(), e.last->get()));
        }
      } catch (...) {
        forget_shape();
        throw;
      }
      if (i == n) return Ref::checked(PyDict_Copy(shape_dict_.get()));
    }
    ids_.clear();
    bool cached = true;
    for (const auto& pair : t.pairs) {
      ids_.push_back(find(t.name(pair)));
      cached = cached && ids_.back() != NO_ENTRY;
    }
    if (!cached) return plain(t);
    try {
      shape_dict_ = Ref::checked(PyDict_New());
      shape_ = ids_;
      for (std::size_t i = 0; i < n; ++i) {
        Entry& e = names_[shape_[i]];
        take_value(e, t.value(t.pairs[i]));
        check(PyDict_SetItem(shape_dict_.get(), e.name.get(), e.last->get()));
      }
    } catch (...) {
      forget_shape();
      throw;
    }
    return Ref::checked(PyDict_Copy(shape_dict_.get()));
  }

 private:
  static constexpr std::size_t LIMIT = 64;
  static constexpr std::size_t NO_ENTRY = ~std::size_t(0);
  // Slots for each name's values: enough for the few hundred a name often takes in a big
  // collection (the ECO codes, ratings, the players of an event), 4 KiB a name.
  static constexpr std::size_t VALUE_BITS = 9;
  static constexpr std::size_t VALUES = std::size_t(1) << VALUE_BITS;
  // Longer values are made each time rather than kept.
  static constexpr std::size_t KEPT_SIZE = 48;
  static constexpr std::size_t LAST_SIZE = 32;
  static constexpr std::uint8_t LONG_LAST = 0xFF;

  struct Entry {
    std::string text;
    Ref name;
    std::vector<Ref> values = std::vector<Ref>(VALUES);  // null while a slot is unused
    Ref own;  // the last value when it is not kept in `values`
    // In `values` or `own`, or null before the first; `own` stays put, as entries are never
    // moved once made (see find).
    const Ref* last = nullptr;
    // The last value's bytes as well, when short: most games repeat most of the last
    // game's values, told here, in memory every game touches, rather than from the str.
    std::uint8_t last_size = LONG_LAST;
    std::array<char, LAST_SIZE> last_text;
    Ref& slot(std::size_t i) { return i == VALUES ? own : values[i]; }
    // Whether `value` is the last value.
    bool repeats(std::string_view value) const {
      if (!last) return false;
      if (last_size != LONG_LAST) return same_text({last_text.data(), last_size}, value);
      return holds(last->get(), value);
    }
  };

  static Ref made(std::string_view text) {
    Ref v = Ref::steal(to_py(text));
    if (!v) throw ErrorSet{};
    return v;
  }

  // Whether the str `s` was made from `text`: its UTF-8 is the same bytes. Text that is not
  // UTF-8 was made with replacements, so it never matches a kept str.
  static bool holds(PyObject* s, std::string_view text) {
    if (PyUnicode_IS_COMPACT_ASCII(s))
      return same_text({static_cast<const char*>(PyUnicode_DATA(s)), std::size_t(PyUnicode_GET_LENGTH(s))}, text);
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(s, &size);  // kept in the str after the first call
    if (!utf8) throw ErrorSet{};
    return same_text({utf8, std::size_t(size)}, text);
  }

  // The slot of a value's text in a name's table: its length and first and last bytes,
  // mixed.
  static std::size_t slot_of(std::string_view v) {
    const std::size_t n = v.size();
    std::uint64_t h = n;
    if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, v.data(), 8);
      std::memcpy(&b, v.data() + n - 8, 8);
      h ^= a * 0xff51afd7ed558ccdULL ^ (b + (b >> 29));
    } else {
      for (std::size_t i = 0; i < n; ++i) h = (h << 8) | static_cast<unsigned char>(v[i]);
    }
    return std::size_t((h * 0x9E3779B97F4A7C15ULL) >> (64 - VALUE_BITS));
  }

  // Makes `value` the last value of `e`, a str kept from before when there is one; answers
  // whether it differs from the last value before.
  static bool take_value(Entry& e, std::string_view value) {
    if (e.repeats(value)) return false;
    const std::size_t i = value.size() <= KEPT_SIZE ? slot_of(value) : VALUES;
    Ref& slot = e.slot(i);
    if (!slot || !holds(slot.get(), value)) slot = made(value);
    e.last = &slot;
    if (value.size() <= LAST_SIZE) {
      std::memcpy(e.last_text.data(), value.data(), value.size());
      e.last_size = std::uint8_t(value.size());
    } else {
      e.last_size = LONG_LAST;
    }
    return true;
  }

  // The entry of `name`, made when there is room; the name after the last one found is
  // tried first.
  std::size_t find(std::string_view name) {
    if (next_ < names_.size() && same_text(names_[next_].text, name)) return next_++;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (same_text(names_[i].text, name)) {
        next_ = i + 1;
        return i;
      }
    if (names_.size() >= LIMIT) return NO_ENTRY;
    // Reserved in full with the first name, so entries never move; readers of whole games,
    // which hold a TagDicts too, never make one.
    if (names_.empty()) names_.reserve(LIMIT);
    names_.push_back(Entry{std::string(name), made(name)});
    next_ = names_.size();
    return names_.size() - 1;
  }

  // A game of names past the limit: a dict of its own, the kept one left alone.
  Ref plain(const pgn::read::Tags& t) {
    Ref d = Ref::checked(PyDict_New());
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      const std::string_view value = t.value(t.pairs[i]);
      const Entry* e = ids_[i] == NO_ENTRY ? nullptr : &names_[ids_[i]];
      Ref name = e ? Ref::borrow(e->name.get()) : made(t.name(t.pairs[i]));
      Ref v = e && e->repeats(value) ? Ref::borrow(e->last->get()) : made(value);
      check(PyDict_SetItem(d.get(), name.get(), v.get()));
    }
    return d;
  }

  // After a failure the kept dict may lack a value taken: it is made afresh next time.
  void forget_shape() {
    shape_.clear();
    shape_dict_ = Ref();
  }

  std::vector<Entry> names_;
  std::size_t next_ = 0;
  std::vector<std::size_t> ids_;    // the entry of each pair of the game at hand
  std::vector<std::size_t> shape_;  // ... of the game the kept dict was made for
  Ref shape_dict_;
};

struct ReaderState {
  // One of the three is set: a reader of whole games, of tags and offsets, or of whole
  // games over byte ranges by worker threads.
  std::optional<pgn::read::Reader> reader;
  std::optional<pgn::read::TagReader> tag_reader;
  std::unique_ptr<pgn::read::RangeReader> ranges;
  pgn::Game scratch;  // read into, then copied out at its exact size
  pgn::read::Tags tags;
  pgn::read::RangeItem item;
  TagDicts tag_dicts;
  Ref filename;       // names the file in OSErrors; None for text
  Ref keep;           // what the ranges' input lives in, for a stream read in ranges
  BorrowFlag flag;    // one game at a time, also against re-entry from a signal handler
  bool finished = false;
  // A reader of one byte range: games that start at `end` or later are the next range's;
  // malformed games are dropped here under skip_errors; lines count from `first_line`.
  std::uint64_t end = pgn::read::NO_END;
  std::uint64_t line_shift = 0;
  bool skip_malformed = false;
  std::uint64_t size = 0;  // of the input read in ranges
  std::atomic<std::uint64_t> consumed{0};  // bytes of input read, after the last game handed out

  ReaderState() = default;
  ReaderState(const ReaderState&) = delete;
  ReaderState& operator=(const ReaderState&) = delete;
  // The workers are joined without the interpreter lock: they never take it.
  ~ReaderState() { stop_ranges(); }

  void stop_ranges() {
    if (!ranges) return;
    Py_BEGIN_ALLOW_THREADS
    ranges.reset();
    Py_END_ALLOW_THREADS
  }

  pgn::Source& source() { return reader ? reader->source() : tag_reader->source(); }
  const pgn::PgnError& error() const { return reader ? reader->error() : tag_reader->error(); }
};

struct ReaderHandle {
  std::unique_ptr<ReaderState> state;
};

Ref reader_object(pgn::Source source, bool skip_errors, Ref filename, bool tags_only = false) {
  auto state = std::make_unique<ReaderState>();
  if (tags_only) state->tag_reader.emplace(std::move(source), skip_errors);
  else state->reader.emplace(std::move(source), skip_errors);
  state->filename = std::move(filename);
  return box(ReaderHandle{std::move(state)});
}

// (offset, headers) for a tag reader's game.
Ref tags_tuple(const pgn::read::Tags& t, TagDicts& dicts) {
  Ref offset = Ref::checked(PyLong_FromUnsignedLongLong(t.offset));
  Ref headers = dicts.dict(t);
  Ref tuple = Ref::checked(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, offset.release());
  PyTuple_SET_ITEM(tuple.get(), 1, headers.release());
  return tuple;
}

// Whether `status` ends the stream: the end, or a failed read of the input, or memory
// running out.
bool ends_stream(pgn::read::Status status, const pgn::PgnError& error) {
  using pgn::read::Status;
  return status == Status::End || status == Status::OutOfMemory || status == Status::PullFailed ||
         (status == Status::Failed && error.os_error);
}

// The next item of a read over ranges, waiting for the workers without the interpreter
// lock; Ctrl-C meanwhile stops them and raises KeyboardInterrupt.
PyObject* ranges_next(ReaderState& s) {
  pgn::read::RangeItem& item = s.item;
  while (!s.ranges->take(item)) {
    Py_BEGIN_ALLOW_THREADS
    s.ranges->wait(std::chrono::milliseconds(20));
    Py_END_ALLOW_THREADS
    if (PyErr_CheckSignals() != 0) {
      s.finished = true;
      s.stop_ranges();
      throw ErrorSet{};
    }
  }
  using pgn::read::Status;
  const std::uint64_t consumed = item.status == Status::End ? s.size : item.consumed;
  if (consumed > s.consumed.load(std::memory_order_relaxed)) s.consumed.store(consumed, std::memory_order_relaxed);
  if (item.status == Status::Game) return box(GameHandle{std::move(item.game)}).release();
  if (ends_stream(item.status, item.error)) {
    s.finished = true;
    s.stop_ranges();
  }
  raise_read_status(item.status, item.error, s.filename.get());
  return nullptr;
}

PyObject* reader_next(PyObject* self) noexcept {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    ReaderState& s = *unbox<ReaderHandle>(self).state;
    BorrowGuard guard(s.flag, Borrow::Exclusive);
    if (s.finished) return nullptr;
    if (s.ranges) return ranges_next(s);
    for (;;) {
      auto status = s.reader ? s.reader->next(s.scratch) : s.tag_reader->next(s.tags);
      const bool game = status == pgn::read::Status::Game || (status == pgn::read::Status::Failed && !s.error().os_error);
      if (game && s.reader && s.reader->game_start() >= s.end) {
        s.finished = true;
        s.consumed.store(s.end, std::memory_order_relaxed);
        return nullptr;
      }
      s.consumed.store(s.source().consumed(), std::memory_order_relaxed);
      if (status == pgn::read::Status::Game) return s.reader ? pgn_game_object(s.scratch) : tags_tuple(s.tags, s.tag_dicts).release();
      if (status == pgn::read::Status::Failed && game && s.skip_malformed) continue;
      if (ends_stream(status, s.error())) s.finished = true;
      if (s.line_shift && s.error().line) {
        pgn::PgnError e = s.error();
        e.line += s.line_shift;
        raise_read_status(status, e, s.filename.get());
      }
      raise_read_status(status, s.error(), s.filename.get());
      return nullptr;  // the end: StopIteration without an exception set
    }
  });
}

std::uint64_t reader_bytes_read(PyObject* self) {
  return unbox<ReaderHandle>(self).state->consumed.load(std::memory_order_relaxed);
}

// Ends the stream at once; worker threads reading it are stopped and joined.
Ref reader_close(ReaderHandle& r) {
  ReaderState& s = *r.state;
  BorrowGuard guard(s.flag, Borrow::Exclusive);
  s.finished = true;
  s.stop_ranges();
  return Ref::borrow(Py_None);
}

PyMethodDef reader_methods[] = {
    noargs_def<"close", reader_close,
               "Ends the stream: later games are not read, and threads reading ahead\nare stopped.">(),
    {},
};

PyGetSetDef reader_getset[] = {
    {"bytes_read", getter<reader_bytes_read>, nullptr,
     "How many bytes of the input the games read so far took, for showing progress.", nullptr},
    {},
};

PyObject* reader_iter(PyObject* self) noexcept { return Py_NewRef(self); }
const char* reader_repr(PyObject*) { return "<PgnReader>"; }

PyType_Slot reader_slots[] = {
    {Py_tp_doc, const_cast<char*>("An iterator over the games of a PGN source.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_value<ReaderHandle>)},
    {Py_tp_iter, reinterpret_cast<void*>(reader_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(reader_next)},
    {Py_tp_getset, reader_getset},
    {Py_tp_methods, reader_methods},
    {Py_tp_repr, reinterpret_cast<void*>(unary<reader_repr>)},
    {},
};

PyType_Spec reader_spec = {
    .name = "varo.pgn.PgnReader",
    .basicsize = sizeof(Boxed<ReaderHandle>),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = reader_slots,
};

// ---- Functions ----

bool skip_errors_arg(PyObject* o) { return o ? bool_arg(o, "skip_errors") : false; }

// A byte offset: an int from 0 to 2**63 - 1.
std::uint64_t offset_arg(PyObject* o) {
  if (!o) return 0;
  if (!PyLong_Check(o)) wrong_type("offset", "int", o);
  long long v = PyLong_AsLongLong(o);
  if ((v == -1 && PyErr_Occurred()) || v < 0) {
    if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_OverflowError)) throw ErrorSet{};
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError, "argument 'offset' must be an int from 0 to 2**63 - 1");
    throw ErrorSet{};
  }
  return std::uint64_t(v);
}

// pgn_read is defined after the range helpers below.

constexpr Params<2> headers_params{"pgn_headers", {"path", {"skip_errors", "False"}}, 1, 1};
Ref pgn_headers_impl(PyObject*, const Args<2>& a) {
  bool skip_errors = skip_errors_arg(a[1]);
  PgnInput input = open_input(a[0]);
  return reader_object(std::move(input.source), skip_errors, std::move(input.filename), true);
}

// For tests: pgn_headers reading every game line by line, the way it reads games that its
// buffer does not hold whole or that are not plain.
constexpr Params<2> headers_lines_params{"_pgn_headers_by_lines", {"path", {"skip_errors", "False"}}, 1, 1};
Ref pgn_headers_by_lines_impl(PyObject*, const Args<2>& a) {
  Ref reader = pgn_headers_impl(nullptr, a);
  unbox<ReaderHandle>(reader.get()).state->tag_reader->read_by_lines();
  return reader;
}

// For tests: pgn_read reading every game line by line, without the tags, moves and
// numbers it otherwise reads straight from its buffer.
constexpr Params<2> read_lines_params{"_pgn_read_by_lines", {"path", {"skip_errors", "False"}}, 1, 1};
Ref pgn_read_by_lines_impl(PyObject*, const Args<2>& a) {
  const bool skip_errors = skip_errors_arg(a[1]);
  PgnInput input = open_input(a[0]);
  Ref reader = reader_object(std::move(input.source), skip_errors, std::move(input.filename));
  unbox<ReaderHandle>(reader.get()).state->reader->read_by_lines();
  return reader;
}

// A text with a lone surrogate is refused where the surrogate stands, before reading.
void refuse_lone_surrogate(std::string_view text) {
  const std::size_t at = pgn::text::utf8_error_at(text);
  if (at == std::string_view::npos) return;
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  pgn::PgnError e{pgn::ErrorKind::UnreadableInput,
                  1 + std::uint64_t(std::count(before.begin(), before.end(), '\n')),
                  1 + pgn::text::count_chars(before.substr(line_start), false),
                  "a lone surrogate, " + quote(text.substr(at, 3)), 0};
  throw_pgn_error(e);
}

constexpr Params<2> read_string_params{"pgn_read_string", {"text", {"skip_errors", "False"}}, 1, 1};
Ref pgn_read_string_impl(PyObject*, const Args<2>& a) {
  Text text = text_arg(a[0], "text");
  bool skip_errors = skip_errors_arg(a[1]);
  refuse_lone_surrogate(text.view);
  auto source = pgn::Source::owned(std::string(text.view));
  source.set_gate(signals_gate, nullptr);
  return reader_object(std::move(source), skip_errors, Ref::borrow(Py_None));
}

// The int `o`, the argument `name`, of at least 1; any larger than `most` counts as `most`.
long long at_least_one(PyObject* o, const char* name, long long most) {
  const long long v = saturated_int(o);
  if (v < 1) {
    PyErr_Format(PyExc_ValueError, "argument '%s' must be at least 1", name);
    throw ErrorSet{};
  }
  return std::min(v, most);
}

// A thread count: None for every core, else an int of at least 1; 1 when not given.
unsigned threads_arg(PyObject* o) {
  if (!o) return 1;
  if (o == Py_None) return std::max(1u, std::thread::hardware_concurrency());
  if (!PyLong_Check(o) || PyBool_Check(o)) wrong_type("threads", "int or None", o);
  return unsigned(at_least_one(o, "threads", 1024));
}

// A count of at least 1 named `name`.
std::size_t count_arg(PyObject* o, const char* name) {
  if (!PyLong_Check(o) || PyBool_Check(o)) wrong_type(name, "int", o);
  return std::size_t(at_least_one(o, name, 1LL << 40));
}

// Asked by the waiting caller: the interpreter lock is taken back to see Ctrl-C.
bool signals_while_released(void* context) {
  auto* state = static_cast<PyThreadState**>(context);
  PyEval_RestoreThread(*state);
  const bool go_on = PyErr_CheckSignals() == 0;
  *state = PyEval_SaveThread();
  return go_on;
}

// An input that threads can read at any offset: a plain regular file, or a file object over
// one or an io.BytesIO, from where it stands. Empty otherwise: compressed paths, other
// streams, pipes and devices are read in order.
struct RangeSource {
  pgn::read::RangeInput input;
  Ref keep;      // the stream, or the view of its bytes, that must outlive the readers
  Ref filename;  // for OSErrors
  std::uint64_t size = 0;
};

std::optional<RangeSource> range_source(PyObject* o) {
  if (is_path_like(o)) {
    PathArg path = path_arg(o);
    if (!compressed_suffix(path.bytes).empty()) return std::nullopt;
    struct stat st;
    if (::stat(path.bytes.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return RangeSource{pgn::read::RangeInput::file(path.bytes), Ref(), std::move(path.fspath), std::uint64_t(st.st_size)};
  }
  Ref io = Ref::checked(PyImport_ImportModule("io"));
  if (is_instance_of<"BytesIO">(o, io.get())) {
    Ref view = Ref::checked(PyObject_CallMethodNoArgs(o, attribute_name<"getbuffer">()));
    Ref at = Ref::checked(PyObject_CallMethodNoArgs(o, attribute_name<"tell">()));
    const long long from = PyLong_AsLongLong(at.get());
    if (from == -1 && PyErr_Occurred()) throw ErrorSet{};
    Py_buffer buffer;
    check(PyObject_GetBuffer(view.get(), &buffer, PyBUF_SIMPLE));
    std::string_view bytes(static_cast<const char*>(buffer.buf), std::size_t(buffer.len));
    PyBuffer_Release(&buffer);  // the memoryview keeps the bytes in place
    bytes = bytes.substr(std::min<std::size_t>(std::size_t(std::max(from, 0LL)), bytes.size()));
    return RangeSource{pgn::read::RangeInput::memory(bytes), std::move(view), Ref::borrow(Py_None), bytes.size()};
  }
  bool file = is_instance_of<"FileIO">(o, io.get());
  if (!file && (is_instance_of<"BufferedReader">(o, io.get()) || is_instance_of<"BufferedRandom">(o, io.get()))) {
    Ref raw = Ref::checked(PyObject_GetAttr(o, attribute_name<"raw">()));
    file = is_instance_of<"FileIO">(raw.get(), io.get());
  }
  if (!file) return std::nullopt;
  Ref number = Ref::checked(PyObject_CallMethodNoArgs(o, attribute_name<"fileno">()));
  const long fd = PyLong_AsLong(number.get());
  if (fd == -1 && PyErr_Occurred()) throw ErrorSet{};
  struct stat st;
  if (::fstat(int(fd), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Ref at = Ref::checked(PyObject_CallMethodNoArgs(o, attribute_name<"tell">()));
  const long long from = PyLong_AsLongLong(at.get());
  if (from == -1 && PyErr_Occurred()) throw ErrorSet{};
  const std::uint64_t start = std::uint64_t(std::max(from, 0LL)), size = std::uint64_t(st.st_size);
  // Opened again by its name in /proc, each reader gets a file position of its own.
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (::access(name.c_str(), R_OK) != 0) return std::nullopt;
  return RangeSource{pgn::read::RangeInput::file(std::move(name), start), Ref::borrow(o), Ref::borrow(Py_None),
                     size > start ? size - start : 0};
}

// How many ranges `threads` threads read `size` bytes in: about half a MiB each, so that the
// games read ahead stay few and are still in the caches when the caller takes them, and the
// threads finish close together; one per thread at least when there are 64 KiB for each.
std::size_t read_pieces(std::uint64_t size, unsigned threads) {
  return std::size_t(std::max<std::uint64_t>({size >> 19, std::min<std::uint64_t>(threads, size >> 16), 1}));
}

// `points` of the input cut for `pieces` ranges; the cutting runs without the interpreter lock.
std::vector<std::uint64_t> cut(const RangeSource& r, std::size_t pieces) {
  Expected<std::vector<std::uint64_t>, int> points = Unexpected{0};
  Py_BEGIN_ALLOW_THREADS
  points = pgn::read::split_points(r.input, pieces);
  Py_END_ALLOW_THREADS
  if (!points) throw_os_error(points.error(), r.filename.get());
  return std::move(*points);
}

// A reader over ranges of `r`, read by `threads` threads.
Ref ranges_reader(RangeSource r, unsigned threads, std::size_t pieces, bool skip_errors) {
  auto points = cut(r, pieces);
  auto state = std::make_unique<ReaderState>();
  state->ranges = std::make_unique<pgn::read::RangeReader>(r.input, std::move(points), threads, skip_errors);
  state->filename = std::move(r.filename);
  state->keep = std::move(r.keep);
  state->size = r.size;
  return box(ReaderHandle{std::move(state)});
}

// A byte range: (begin, end) or (begin, end, first_line), begin <= end.
struct ByteRange {
  std::uint64_t begin = 0, end = pgn::read::NO_END, first_line = 1;
};
std::optional<ByteRange> byte_range_arg(PyObject* o) {
  if (!o || o == Py_None) return std::nullopt;
  const char* expected = "a tuple (begin, end) or (begin, end, first_line)";
  if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) < 2 || PyTuple_GET_SIZE(o) > 3) wrong_type("byte_range", expected, o);
  std::uint64_t v[3] = {0, 0, 1};
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o); ++i) {
    PyObject* item = PyTuple_GET_ITEM(o, i);
    if (!PyLong_Check(item) || PyBool_Check(item)) wrong_type("byte_range", expected, o);
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (n == -1 && PyErr_Occurred()) throw ErrorSet{};
    if (overflow > 0) {
      PyErr_SetString(PyExc_OverflowError, "byte_range: offsets and lines up to 2**63 - 1");
      throw ErrorSet{};
    }
    if (overflow < 0 || n < (i == 2 ? 1 : 0)) {
      PyErr_SetString(PyExc_ValueError, "byte_range: offsets from 0 and a first line from 1");
      throw ErrorSet{};
    }
    v[i] = std::uint64_t(n);
  }
  if (v[1] < v[0]) {
    PyErr_SetString(PyExc_ValueError, "byte_range: its end comes before its begin");
    throw ErrorSet{};
  }
  return ByteRange{v[0], v[1], v[2]};
}

constexpr Params<5> read_params{
    "pgn_read", {"path", {"skip_errors", "False"}, {"offset", "0"}, {"threads", "1"}, {"byte_range", "None"}}, 1, 1};
Ref pgn_read_impl(PyObject*, const Args<5>& a) {
  const bool skip_errors = skip_errors_arg(a[1]);
  const std::uint64_t offset = offset_arg(a[2]);
  const unsigned threads = threads_arg(a[3]);
  const auto range = byte_range_arg(a[4]);
  if (range && (offset || threads > 1)) {
    PyErr_SetString(PyExc_ValueError, "byte_range is read on one thread and without an offset");
    throw ErrorSet{};
  }
  if (threads > 1 && offset == 0) {
    if (auto r = range_source(a[0])) {
      const std::size_t pieces = read_pieces(r->size, threads);
      return ranges_reader(std::move(*r), threads, pieces, skip_errors);
    }
  }
  PgnInput input = open_input(a[0], range ? range->begin : offset);
  if (!range) return reader_object(std::move(input.source), skip_errors, std::move(input.filename));
  Ref reader = reader_object(std::move(input.source), false, std::move(input.filename));
  ReaderState& s = *unbox<ReaderHandle>(reader.get()).state;
  s.end = range->end;
  s.line_shift = range->first_line - 1;
  s.skip_malformed = skip_errors;
  return reader;
}

// For tests: pgn_read over exactly `pieces` ranges (fewer where there is no sure game start
// to cut at), by `threads` threads, whatever the input's size.
constexpr Params<4> read_ranges_params{"_pgn_read_ranges", {"path", "threads", "pieces", {"skip_errors", "False"}}, 3, 3};
Ref pgn_read_ranges_impl(PyObject*, const Args<4>& a) {
  const unsigned threads = threads_arg(a[1]);
  const std::size_t pieces = count_arg(a[2], "pieces");
  auto r = range_source(a[0]);
  if (!r) {
    PyErr_SetString(PyExc_ValueError, "not an input that can be read in ranges");
    throw ErrorSet{};
  }
  return ranges_reader(std::move(*r), threads, pieces, skip_errors_arg(a[3]));
}

// An input counted by `threads` threads over `pieces` ranges (0: a few per thread).
std::uint64_t count_in_threads(const RangeSource& r, unsigned threads, std::size_t pieces) {
  if (pieces == 0) pieces = std::size_t(std::clamp<std::uint64_t>(r.size >> 20, 1, std::uint64_t(threads) * 4));
  pgn::read::Count count;
  PyThreadState* state = PyEval_SaveThread();
  try {
    count = pgn::read::count_games_parallel(r.input, threads, pieces, signals_while_released, &state);
  } catch (...) {
    PyEval_RestoreThread(state);
    throw;
  }
  PyEval_RestoreThread(state);
  if (count.status != pgn::read::Status::End) raise_read_status(count.status, count.error, r.filename.get());
  return count.games;
}

std::uint64_t count_games(PyObject* path, unsigned threads, std::size_t pieces) {
  // A missing file or a directory is no range source: opening it below raises its error.
  if (threads > 1 || pieces > 0) {
    if (auto r = range_source(path)) return count_in_threads(*r, threads, pieces);
  }
  PgnInput input = open_input(path);
  auto count = pgn::read::count_games(std::move(input.source));
  if (count.status != pgn::read::Status::End) raise_read_status(count.status, count.error, input.filename.get());
  return count.games;
}

constexpr Params<3> count_params{"pgn_count", {"path", {"threads", "1"}, {"byte_range", "None"}}, 1, 1};
std::uint64_t pgn_count_impl(PyObject*, const Args<3>& a) {
  const unsigned threads = threads_arg(a[1]);
  const auto range = byte_range_arg(a[2]);
  if (!range) return count_games(a[0], threads, 0);
  if (threads > 1) {
    PyErr_SetString(PyExc_ValueError, "byte_range is read on one thread and without an offset");
    throw ErrorSet{};
  }
  PgnInput input = open_input(a[0], range->begin);
  pgn::read::Checker reader(std::move(input.source), false);
  pgn::read::Checked nothing;
  std::uint64_t games = 0;
  for (;;) {
    const auto status = reader.next(nothing);
    const bool game = status == pgn::read::Status::Game || (status == pgn::read::Status::Failed && !reader.error().os_error);
    if (game && reader.game_start() >= range->end) return games;
    if (status == pgn::read::Status::Game) ++games;
    else if (!game) {
      if (status == pgn::read::Status::End) return games;
      raise_read_status(status, reader.error(), input.filename.get());
    }
  }
}

// For tests: the count over exactly `pieces` ranges (fewer where the file has no sure game
// start to cut at).
constexpr Params<3> count_ranges_params{"_pgn_count_ranges", {"path", "threads", "pieces"}};
std::uint64_t pgn_count_ranges_impl(PyObject*, const Args<3>& a) {
  return count_games(a[0], threads_arg(a[1]), count_arg(a[2], "pieces"));
}

constexpr Params<3> ranges_params{"pgn_ranges", {"path", "parts", {"lines", "False"}}, 2, 2};
Ref pgn_ranges_impl(PyObject*, const Args<3>& a) {
  const std::size_t parts = count_arg(a[1], "parts");
  const bool lines = a[2] ? bool_arg(a[2], "lines") : false;
  const bool path_like = is_path_like(a[0]);
  if (path_like) {  // a missing file or a directory raises its OSError, without opening a pipe
    PathArg path = path_arg(a[0]);
    struct stat st;
    if (::stat(path.bytes.c_str(), &st) != 0) throw_os_error(errno, path.fspath.get());
    if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path.fspath.get());
  }
  auto r = path_like ? range_source(a[0]) : std::nullopt;
  if (!r) {
    PyErr_SetString(PyExc_ValueError, "pgn_ranges needs the path of an uncompressed regular file");
    throw ErrorSet{};
  }
  auto points = cut(*r, parts);
  std::vector<std::uint64_t> first_lines(points.size(), 1);
  if (lines) {
    int error = 0;
    Py_BEGIN_ALLOW_THREADS
    for (std::size_t i = 1; i < points.size() && !error; ++i) {
      auto n = r->input.newlines(points[i - 1], points[i]);
      if (n) first_lines[i] = first_lines[i - 1] + *n;
      else error = n.error();
    }
    Py_END_ALLOW_THREADS
    if (error) throw_os_error(error, r->filename.get());
  }
  Ref list = Ref::checked(PyList_New(Py_ssize_t(points.size())));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint64_t end = i + 1 < points.size() ? points[i + 1] : std::max(r->size, points[i]);
    Ref item = Ref::checked(lines ? Py_BuildValue("(KKK)", (unsigned long long)points[i], (unsigned long long)end,
                                                  (unsigned long long)first_lines[i])
                                  : Py_BuildValue("(KK)", (unsigned long long)points[i], (unsigned long long)end));
    PyList_SET_ITEM(list.get(), Py_ssize_t(i), item.release());
  }
  return list;
}

}  // namespace

PyObject* pgn_game_object(pgn::Game game) {
  return box(GameHandle{std::make_shared<pgn::Game>(std::move(game))}).release();
}

PyMethodDef pgn_functions[] = {
    function_def<read_params, pgn_read_impl,
                 "Streams the games of the PGN file at `path`.\n\n"
                 "With `skip_errors`, a malformed game is dropped; without it, one raises\n"
                 "`ValueError` naming the line and column, and the stream goes on with the\n"
                 "next game.\n\n"
                 "`path` may also be a binary stream, and a path ending in .gz, .bz2, .xz\n"
                 "or .zst is decompressed. With `offset`, reading starts at that byte of the\n"
                 "input, such as a game's offset from `pgn_headers`; line numbers in errors\n"
                 "then count from there.\n\n"
                 "With `threads` above 1 (None: one per core), an uncompressed file, or a\n"
                 "binary file object over one or an `io.BytesIO` from where it stands, is\n"
                 "cut into byte ranges read at once by that many threads without the\n"
                 "interpreter lock; the games and errors come out in file order, as one\n"
                 "thread reads them. Other inputs are read in order on one thread.\n\n"
                 "`byte_range=(begin, end)` reads the games that start in that range of a\n"
                 "range list from `pgn_ranges`; lines count from `begin`, or from the\n"
                 "third item, `(begin, end, first_line)`.">(),
    function_def<headers_params, pgn_headers_impl,
                 "Streams `(offset, headers)` for each game of a PGN input, without reading\n"
                 "its moves: the byte offset where the game starts and a dict of its tags.\n\n"
                 "Moves are not checked, so a game with a bad move still appears;\n"
                 "`pgn_read(path, offset=offset)` reads the whole game.">(),
    function_def<headers_lines_params, pgn_headers_by_lines_impl,
                 "pgn_headers reading every game line by line, for testing the other way.">(),
    function_def<read_lines_params, pgn_read_by_lines_impl,
                 "pgn_read reading every game line by line, for testing the other way.">(),
    function_def<read_string_params, pgn_read_string_impl, "Streams the games PGN `text` holds.">(),
    function_def<count_params, pgn_count_impl,
                 "How many games the PGN file at `path` holds that read without error.\n\n"
                 "With `threads` above 1 (None: one per core), an uncompressed file is cut\n"
                 "into byte ranges read at once by that many threads, without the\n"
                 "interpreter lock; the count is the same. `byte_range` counts the games\n"
                 "of one range from `pgn_ranges`.">(),
    function_def<count_ranges_params, pgn_count_ranges_impl,
                 "pgn_count over exactly `pieces` byte ranges, for testing the cuts.">(),
    function_def<read_ranges_params, pgn_read_ranges_impl,
                 "pgn_read over exactly `pieces` byte ranges, for testing the cuts.">(),
    function_def<ranges_params, pgn_ranges_impl,
                 "About `parts` byte ranges `(begin, end)` that together hold the PGN\n"
                 "file at `path`, each starting where a game surely starts, to be read\n"
                 "on their own (`pgn_read(path, byte_range=r)`), by other processes too:\n"
                 "the games of all ranges, in order, are the games of the file. Fewer\n"
                 "when the file has fewer sure game starts. With `lines`, each range\n"
                 "is `(begin, end, first_line)` (one pass over the file counts lines),\n"
                 "so that errors name the lines of the whole file.">(),
    {},
};

PyTypeObject* pgn_game_class() { return make_class(ClassOf<GameHandle>::type, pgn_game_spec); }
PyTypeObject* pgn_node_class() { return make_class(ClassOf<NodeHandle>::type, node_spec); }
PyTypeObject* pgn_reader_class() { return make_class(ClassOf<ReaderHandle>::type, reader_spec); }

}  // namespace varo::py
