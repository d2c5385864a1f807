// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

HistoryFacts history_facts(const std::vector<Position>&, const std::vector<Move>&) { return {}; }
HistoryFacts bare_history(const Position&) { return {}; }

}  // namespace varo::facts
