#include "python/extract.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/quote.hpp"
#include "facts/arrays.hpp"
#include "facts/facts.hpp"
#include "fen/fen.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"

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
Ref new_array(const char* format, std::size_t itemsize, std::size_t rows, const std::vector<int>& shape) {
  array_class();
  Array a;
  a.format = format;
  a.shape.push_back(Py_ssize_t(rows));
  for (int d : shape) a.shape.push_back(d);
  a.strides.assign(a.shape.size(), Py_ssize_t(itemsize));
  for (std::size_t i = a.shape.size() - 1; i > 0; --i) a.strides[i - 1] = a.strides[i] * a.shape[i];
  a.data.assign(std::size_t(a.strides[0]) * rows, std::byte{0});
  return box(std::move(a));
}

// ---- The batch: one position (or none, for bad input) per row ----

struct Batch {
  std::vector<std::optional<Position>> positions;
  std::vector<Ref> buffers;  // one array per column, then side_to_move and valid
  std::vector<std::byte*> arrays;
  std::uint8_t* side = nullptr;
  std::uint8_t* valid = nullptr;
};

void allocate(const Extractor& x, Batch& batch) {
  const std::size_t rows = batch.positions.size();
  for (const vt::Column& c : x.plan.columns) {
    batch.buffers.push_back(new_array(format_of(c.dtype), std::size_t(c.dtype.bits / 8), rows, c.shape));
    batch.arrays.push_back(unbox<Array>(batch.buffers.back().get()).data.data());
  }
  batch.buffers.push_back(new_array("B", 1, rows, {}));
  batch.side = reinterpret_cast<std::uint8_t*>(unbox<Array>(batch.buffers.back().get()).data.data());
  batch.buffers.push_back(new_array("?", 1, rows, {}));
  batch.valid = reinterpret_cast<std::uint8_t*>(unbox<Array>(batch.buffers.back().get()).data.data());
}

void fill_row(const Extractor& x, Batch& batch, std::size_t row, vf::MoveScratch& scratch) {
  const std::optional<Position>& position = batch.positions[row];
  if (!position) return;  // the row stays zero, valid false
  const Colour side = position->side_to_move();
  batch.side[row] = std::uint8_t(side);
  batch.valid[row] = 1;
  const bool mirror = x.side_to_move_view && side == Colour::Black;
  const vf::Facts facts = vf::compute(mirror ? mirrored(*position) : *position, classic_rules(), scratch);
  vt::write_row(x.plan, facts, batch.arrays, row);
}

// Fills every row on `x.threads` worker threads with the interpreter lock released. Each
// row is written by exactly one worker into its own place, so the arrays do not depend on
// the thread count. Every few milliseconds the calling thread takes the lock back to run
// the signal handlers; a pending exception (Ctrl-C) stops the workers and propagates.
void fill(const Extractor& x, Batch& batch) {
  const std::size_t rows = batch.positions.size();
  constexpr std::size_t BLOCK = 32;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable done_signal;
  int running = 0;
  bool failed = false;
  {
    PyThreadState* state = PyEval_SaveThread();
    const int workers = int(std::clamp<std::size_t>(std::size_t(x.threads), 1, std::max<std::size_t>(1, rows / BLOCK)));
    std::vector<std::thread> pool;
    running = workers;
    for (int w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        auto scratch = std::make_unique<vf::MoveScratch>();
        for (;;) {
          const std::size_t first = next.fetch_add(BLOCK);
          if (first >= rows || stop.load()) break;
          for (std::size_t r = first; r < std::min(rows, first + BLOCK) && !stop.load(); ++r)
            fill_row(x, batch, r, *scratch);
        }
        std::lock_guard guard(lock);
        if (--running == 0) done_signal.notify_all();
      });
    for (;;) {
      {
        std::unique_lock wait(lock);
        if (done_signal.wait_for(wait, std::chrono::milliseconds(20), [&] { return running == 0; })) break;
      }
      PyEval_RestoreThread(state);
      failed = PyErr_CheckSignals() != 0;
      state = PyEval_SaveThread();
      if (failed) {
        stop = true;
        break;
      }
    }
    for (std::thread& t : pool) t.join();
    PyEval_RestoreThread(state);
  }
  if (failed) throw ErrorSet{};
}

Ref extract(const Extractor& x, Batch& batch) {
  allocate(x, batch);
  fill(x, batch);
  Ref out = Ref::checked(PyDict_New());
  const auto put = [&](const char* name, const Ref& array) {
    Ref view = Ref::checked(PyMemoryView_FromObject(array.get()));
    check(PyDict_SetItemString(out.get(), name, view.get()));
  };
  const std::size_t k = x.plan.columns.size();
  for (std::size_t i = 0; i < k; ++i) put(x.plan.columns[i].entry->name.c_str(), batch.buffers[i]);
  put("side_to_move", batch.buffers[k]);
  put("valid", batch.buffers[k + 1]);
  return out;
}

// The items of an iterable argument, as a list.
Ref items_of(PyObject* o, const char* name) {
  if (PyUnicode_Check(o) || PyBytes_Check(o)) {
    PyErr_Format(PyExc_TypeError, "argument '%s' must be an iterable of items, not a single %.100s", name,
                 Py_TYPE(o)->tp_name);
    throw ErrorSet{};
  }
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
    const long n = PyLong_AsLong(a[3]);
    if (n == -1 && PyErr_Occurred()) throw ErrorSet{};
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
