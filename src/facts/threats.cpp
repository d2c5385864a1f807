// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

ThreatFacts threat_facts(const Position&, const Scan&) { return {}; }

}  // namespace varo::facts
