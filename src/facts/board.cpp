// Placeholder: filled in by the group's own work.
#include "facts/groups.hpp"

namespace varo::facts {

AttackFacts attack_facts(const Scan&) { return {}; }
MobilityFacts mobility_facts(const Scan&) { return {}; }
MaterialFacts material_facts(const Scan&) { return {}; }
StateFacts state_facts(const Position&, const Scan&) { return {}; }
PlacementFacts placement_facts(const Scan&) { return {}; }
MapFacts map_facts(const AttackFacts&, const ThreatFacts&) { return {}; }

}  // namespace varo::facts
