// The Game class.
#pragma once

#include <Python.h>

#include "game/game.hpp"

namespace varo::py {

PyTypeObject* game_class();
// A new Game object owning `game`.
PyObject* to_py(Game game);
// The game a Game object holds; null for any other object.
const Game* game_value(PyObject* o);

}  // namespace varo::py
