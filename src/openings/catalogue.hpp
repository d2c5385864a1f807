// The opening catalogue as the build embeds it: five UTF-8 tab-separated texts, ECO
// volumes A to E, each starting with the header line "eco\tname\tpgn".
#pragma once

#include <array>
#include <string_view>

namespace varo::openings {

constexpr int VOLUME_NB = 5;

// Defined in the source the build generates from src/openings/data (embed.cmake).
extern const std::array<std::string_view, VOLUME_NB> CATALOGUE;

}  // namespace varo::openings
