// The UCI classes: values (Limits, Option, Info, Answer), protocol (Command, Message,
// Session, uci_parse), and the engine process (Engine, Search) with its four exceptions.
#pragma once

#include <Python.h>

namespace varo::py {

PyTypeObject* limits_class();
PyTypeObject* option_class();
PyTypeObject* info_class();
PyTypeObject* answer_class();
PyTypeObject* engine_class();
PyTypeObject* search_class();
PyTypeObject* command_class();
PyTypeObject* message_class();
PyTypeObject* session_class();

// uci_parse; NULL-terminated.
extern PyMethodDef uci_functions[];

// Makes UciError, EngineTimeout, EngineDied and ProtocolError once per process and adds
// them to the module.
void add_uci_errors(PyObject* module);

}  // namespace varo::py
