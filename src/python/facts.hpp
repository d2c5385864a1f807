// The facts classes: Facts, one read-only class per group, MoveFacts and AnnotatedMove,
// and the module functions that read the catalogue.
#pragma once

#include <Python.h>

#include "game/game.hpp"
#include "position/position.hpp"
#include "python/ref.hpp"
#include "variant/rules.hpp"

namespace varo::py {

// Facts, the fourteen group classes, MoveFacts and AnnotatedMove, in registration order,
// NULL-terminated.
extern PyTypeObject* (*const facts_classes[])();
// _facts_group, facts_catalogue, move_facts_catalogue; NULL-terminated.
extern PyMethodDef facts_functions[];

// What Position.facts and Game.facts return.
Ref facts_object(const Position& position, const Variant& rules);
Ref facts_object(const Game& game);
// A new list of AnnotatedMove objects for the legal moves of `position`.
Ref annotated_moves(const Position& position, const Variant& rules);

}  // namespace varo::py
