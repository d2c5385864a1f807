// The facts' tensor layout as data: the module function facts_layout.
#pragma once

#include <Python.h>

namespace varo::py {

// facts_layout; NULL-terminated.
extern PyMethodDef layout_functions[];

}  // namespace varo::py
