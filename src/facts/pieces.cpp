// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

PieceFacts piece_facts(const Scan&, const PawnFacts&) { return {}; }
EndgameFacts endgame_facts(const Scan&, const PawnFacts&, const PieceFacts&) { return {}; }

}  // namespace varo::facts
