// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

PawnFacts pawn_facts(const Scan&) { return {}; }

}  // namespace varo::facts
