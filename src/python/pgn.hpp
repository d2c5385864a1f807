// The PGN classes PgnGame, PgnNode and PgnReader, and the module functions that read PGN.
#pragma once

#include <Python.h>

#include "pgn/game.hpp"
#include "pgn/read.hpp"

namespace varo::py {

PyTypeObject* pgn_game_class();
PyTypeObject* pgn_node_class();
PyTypeObject* pgn_reader_class();
// pgn_read, pgn_read_string, pgn_count; NULL-terminated.
extern PyMethodDef pgn_functions[];

// Raises the exception for a reader's answer other than a game (an OSError naming
// `filename` for a failed read, KeyboardInterrupt for an abandoned one); returns for End.
void raise_read_status(pgn::read::Status status, const pgn::PgnError& error, PyObject* filename);

// A new PgnGame object owning `game`.
PyObject* pgn_game_object(pgn::Game game);

}  // namespace varo::py
