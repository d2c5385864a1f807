// The extension module _varo: one exec step that registers everything in a fixed order.
#include <Python.h>

#include "bitboard/attacks.hpp"
#include "polyglot/book.hpp"
#include "python/binding.hpp"
#include "python/board.hpp"
#include "python/endings.hpp"
#include "python/errors.hpp"
#include "python/explain.hpp"
#include "python/facts.hpp"
#include "python/game.hpp"
#include "python/extract.hpp"
#include "python/layout.hpp"
#include "python/openings.hpp"
#include "python/pgn.hpp"
#include "python/polyglot.hpp"
#include "python/uci.hpp"
#include "python/values.hpp"

// The package version, passed in by the build from pyproject.toml, its one source.
#ifndef VARO_VERSION
#error "VARO_VERSION must be defined by the build"
#endif

namespace varo::py {
namespace {

// The classes, in registration order. Each maker builds its class once per process.
using ClassMaker = PyTypeObject* (*)();
constexpr ClassMaker board_classes[] = {
    variant_class,
    squareset_class,
    fileset_class,
    bycolour_class,
    move_class,
    position_class,
    game_class,
};

constexpr ClassMaker endings_classes[] = {
    ending_class,
    ending_class_class,
    ending_verdict_class,
    ending_technique_class,
    material_signature_class,
    ending_evidence_class,
    pawn_race_class,
    bishops_class,
};

constexpr ClassMaker pgn_classes[] = {
    pgn_game_class,
    pgn_node_class,
    pgn_reader_class,
};

constexpr ClassMaker polyglot_classes[] = {
    polyglot_raw_class,
    polyglot_entry_class,
    polyglot_book_class,
    polyglot_book_iter_class,
    polyglot_builder_class,
};

constexpr ClassMaker uci_classes[] = {
    limits_class, option_class, info_class,    answer_class,  engine_class,
    search_class, command_class, message_class, session_class,
};

void add_object(PyObject* module, const char* name, PyObject* value) {
  check(PyModule_AddObjectRef(module, name, value));
}

void add_string(PyObject* module, const char* name, const char* value) {
  Ref text = Ref::checked(PyUnicode_FromString(value));
  add_object(module, name, text.get());
}

int exec_module(PyObject* module) noexcept {
  return guarded<int>(-1, [&] {
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "_varo's exec step needs a module object");
      throw ErrorSet{};
    }
    // First of all: any other code of the module could hold an instruction this CPU lacks.
    if (const char* missing = cpu_lacks_baseline()) {
      PyErr_Format(PyExc_ImportError,
                   "this build of varo needs a CPU with %s, which this one lacks; build it for any x86-64 CPU "
                   "with: pip install --no-binary varo --config-settings cmake.define.VARO_POPCNT=OFF varo",
                   missing);
      throw ErrorSet{};
    }
    // The classes and exceptions are process-wide: they belong to the main interpreter.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
      PyErr_SetString(PyExc_ImportError, "varo._varo can only be imported in the main interpreter");
      throw ErrorSet{};
    }
    // The attack tables are filled once while the library loads (bitboard/attacks.cpp) and
    // the two variants on first use (thread-safe statics); asking for them here only makes
    // sure they exist before any class can reach them. The exception types and cached
    // names are made here, once per process, under the import lock.
    init_attack_tables();
    classic_rules();
    chess960_rules();
    if (!init_error_table() || !init_convert()) throw ErrorSet{};

    for (int k = 0; k < int(ErrorKind::Count); ++k)
      add_object(module, error_name(ErrorKind(k)), error_type(ErrorKind(k)));
    for (ClassMaker make : board_classes) check(PyModule_AddType(module, make()));
    for (auto make = explain_classes; *make; ++make) check(PyModule_AddType(module, (*make)()));
    for (ClassMaker make : endings_classes) check(PyModule_AddType(module, make()));
    check(PyModule_AddFunctions(module, endings_functions));
    for (auto make = facts_classes; *make; ++make) check(PyModule_AddType(module, (*make)()));
    check(PyModule_AddFunctions(module, facts_functions));
    check(PyModule_AddFunctions(module, layout_functions));
    check(PyModule_AddType(module, facts_extractor_class()));
    for (ClassMaker make : pgn_classes) check(PyModule_AddType(module, make()));
    check(PyModule_AddFunctions(module, pgn_functions));
    for (ClassMaker make : polyglot_classes) check(PyModule_AddType(module, make()));
    check(PyModule_AddIntConstant(module, "POLYGLOT_ENTRY_SIZE", long(polyglot::ENTRY_SIZE)));
    check(PyModule_AddType(module, opening_class()));
    check(PyModule_AddFunctions(module, openings_functions));
    for (ClassMaker make : uci_classes) check(PyModule_AddType(module, make()));
    check(PyModule_AddFunctions(module, uci_functions));
    add_uci_errors(module);

    add_object(module, "CLASSIC", variant_object(classic_rules()).get());
    add_object(module, "CHESS960", variant_object(chess960_rules()).get());
    add_string(module, "KING_TO_ROOK", "king_to_rook");
    add_string(module, "KING_TWO_SQUARES", "king_two_squares");
    add_string(module, "__version__", VARO_VERSION);
    check(PyModule_AddFunctions(module, board_functions));
    return 0;
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_varo",
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
};

}  // namespace
}  // namespace varo::py

PyMODINIT_FUNC PyInit__varo() { return PyModuleDef_Init(&varo::py::module_def); }
