// Opening names: the embedded ECO catalogue, indexed once per process by the Polyglot key
// of the position each catalogue line reaches, so transpositions find their name too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "position/position.hpp"

namespace varo::openings {

// An ECO code and its name; both point into the embedded catalogue text.
struct Opening {
  std::string_view eco;
  std::string_view name;
  bool operator==(const Opening&) const = default;
};

// The Polyglot key of the position reached by playing the SAN moves of `text` from the
// classic start position; tokens starting with a digit (move numbers) are skipped.
// Nothing when a move does not read as a legal move.
std::optional<std::uint64_t> key_after(std::string_view text);

// The name of the position with this Polyglot key, if the catalogue names it.
std::optional<Opening> lookup(std::uint64_t polyglot_key);
// The same for a position; its variant plays no part.
std::optional<Opening> lookup(const Position& pos);
// The last named position of a game's history, searched from the start.
std::optional<Opening> deepest(std::span<const Position> history);

// How many distinct positions the index names.
std::size_t count();

}  // namespace varo::openings
