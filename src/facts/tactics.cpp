// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

void tactics(const TacticsInput&, MoveList&, AnnotatedMoves*, TacticsFacts&) {}
void exchange_facts(const Position&, const MoveList&, ExchangeFacts&) {}

}  // namespace varo::facts
