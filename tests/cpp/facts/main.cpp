// The checks of the facts groups, built without Python and run by `make test`:
//
//   build/cpp-tests/varo_facts_check [name-part]
//
// Every file in this folder registers its cases with TEST(...).
#include "check.hpp"

int main(int argc, char** argv) { return check::run_all(argc, argv); }
