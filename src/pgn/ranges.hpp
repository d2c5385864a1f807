// One PGN file read by several threads: the file is cut into byte ranges at likely game
// starts (a line starting with "[" right after a blank line), and each range is read by a
// fresh reader of its own.
//
// A fresh reader at a cut does not always read what the reader from the start of the file
// reads there: the game before may run on past the cut (an unterminated variation closed
// by a tag line, whose recovery skips that line). Two readers that begin a game at the same
// byte read the same from there on, so the reader of a range reads on past its end until it
// begins a game at a byte where the fresh reader of the next range also begins one, and
// counts what the two read differently before that byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error/expected.hpp"
#include "pgn/read.hpp"
#include "pgn/source.hpp"

namespace varo::pgn::read {

// Where ranges start: 0, then for each k from 1 to pieces - 1 the first likely game start
// at or after k * size / pieces, when one comes before the next such mark. Fails with errno.
Expected<std::vector<std::uint64_t>, int> split_points(const std::string& path, std::size_t pieces);

// The games the range [begin, end) adds to a count of the whole file: those the fresh
// reader at `begin` reads before the byte where it meets the fresh reader at `end`, less
// those the reader at `end` reads before that byte (end = UINT64_MAX: the last range).
// The sum over all ranges is count_games() of the file. A status other than End ends the
// count, as in count_games.
Count count_range(const std::string& path, std::uint64_t begin, std::uint64_t end, ReadGate gate, void* context);

// count_games() of the file at `path`, its ranges read by `threads` threads. `wait` is
// called on the calling thread every few milliseconds while the threads work; false
// abandons the count (Status::Interrupted).
using WaitPoll = bool (*)(void* context);
Count count_games_parallel(const std::string& path, unsigned threads, std::size_t pieces, WaitPoll wait,
                           void* context);

}  // namespace varo::pgn::read
