// PGN text through every reader and the writer. The tree reader, the check-only reader,
// the main-line reader and the counter agree game for game; every game read writes out as
// text that reads back as the same game and writes out the same again; file, owned and
// borrowed sources hand out the same lines.
#include "check.hpp"
#include "pgn/read.hpp"
#include "pgn/write.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varo::pgn {
namespace {

std::vector<std::string> lines_of(Source source) {
  std::vector<std::string> out;
  std::string_view line;
  while (source.next(line)) out.emplace_back(line);
  VARO_FUZZ_CHECK(source.stop() == Source::Stop::None);
  return out;
}

// The bytes as a file, through a memory file descriptor's /proc path.
std::vector<std::string> lines_of_file(std::string_view bytes) {
  int fd = memfd_create("pgn", 0);
  if (fd < 0) return lines_of(Source::borrowed(bytes));
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    VARO_FUZZ_CHECK(n > 0);
    done += std::size_t(n);
  }
  auto source = Source::open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  VARO_FUZZ_CHECK(source.has_value());
  return lines_of(std::move(*source));
}

// The writer puts the seven-tag roster first, so the order of tags may change.
bool same_tags(const Game& a, const Game& b) {
  std::vector<Headers::Pair> ta(a.headers.begin(), a.headers.end()), tb(b.headers.begin(), b.headers.end());
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  return ta == tb && a.comment == b.comment && a.result == b.result;
}

std::vector<Move> mainline_moves(const Game& game) {
  std::vector<Move> moves;
  for (NodeView n : game.tree.mainline()) moves.push_back(n.move());
  return moves;
}

// The one game `text` holds.
Game read_back(const std::string& text) {
  read::Reader reader(Source::borrowed(text), false);
  Game game;
  read::Status s = reader.next(game);
  if (s != read::Status::Game) std::fprintf(stderr, "%s\n---\n%s\n", text.c_str(), reader.error().message().c_str());
  VARO_FUZZ_CHECK(s == read::Status::Game);
  Game none;
  VARO_FUZZ_CHECK(reader.next(none) == read::Status::End);
  return game;
}

// Writing spells every move as SAN of its position, so the first trip may change how a
// move was written but not which move it is; from then on the text is fixed.
void check_round_trip(const Game& game) {
  Game back = read_back(write::to_string(game));
  VARO_FUZZ_CHECK(same_tags(back, game));
  VARO_FUZZ_CHECK(mainline_moves(back) == mainline_moves(game));
  std::string text = write::to_string(back);
  Game again = read_back(text);
  if (!(same_tags(again, back) && again.tree == back.tree))
    std::fprintf(stderr, "written:\n%s\nread back as:\n%s\n", text.c_str(), write::to_string(again).c_str());
  VARO_FUZZ_CHECK(same_tags(again, back) && again.tree == back.tree);
  VARO_FUZZ_CHECK(write::to_string(again) == text);
}

}  // namespace

void fuzz_one(std::string_view bytes) {

  std::vector<std::string> lines = lines_of(Source::borrowed(bytes));
  VARO_FUZZ_CHECK(lines_of(Source::owned(std::string(bytes))) == lines);
  VARO_FUZZ_CHECK(lines_of_file(bytes) == lines);

  read::Reader trees(Source::borrowed(bytes), false);
  read::Checker checker(Source::borrowed(bytes), false);
  read::MainlineReader mainlines(Source::borrowed(bytes), false);
  std::uint64_t games = 0;
  Game game;
  read::MainLine line;
  read::Checked checked;
  for (;;) {
    read::Status s = trees.next(game);
    VARO_FUZZ_CHECK(checker.next(checked) == s);
    VARO_FUZZ_CHECK(mainlines.next(line) == s);
    if (s == read::Status::Failed) {
      VARO_FUZZ_CHECK(checker.error().message() == trees.error().message());
      VARO_FUZZ_CHECK(mainlines.error().message() == trees.error().message());
      continue;
    }
    if (s != read::Status::Game) {
      VARO_FUZZ_CHECK(s == read::Status::End);
      break;
    }
    ++games;
    VARO_FUZZ_CHECK(line.result == game.result);
    std::vector<Move> moves;
    for (NodeView n : game.tree.mainline()) moves.push_back(n.move());
    VARO_FUZZ_CHECK(moves.size() == line.moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i)
      VARO_FUZZ_CHECK(moves[i] == line.moves[i] && moves[i].flags == line.moves[i].flags);
    auto setup = game.setup();
    VARO_FUZZ_CHECK(setup.has_value() && setup->start == line.start);
    check_round_trip(game);
  }

  read::Count count = read::count_games(Source::borrowed(bytes));
  VARO_FUZZ_CHECK(count.status == read::Status::End);
  VARO_FUZZ_CHECK(count.games == games);

  read::Reader skipping(Source::borrowed(bytes), true);
  std::uint64_t kept = 0;
  while (skipping.next(game) == read::Status::Game) ++kept;
  VARO_FUZZ_CHECK(kept == games);
}

}  // namespace varo::pgn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varo::pgn::fuzz_one(varo::fuzz::as_text(data, size));
  return 0;
}
