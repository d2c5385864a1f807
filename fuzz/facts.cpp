// FEN text -> the facts of the position: every position that reads yields a complete
// record under each variant that plays on it, the same record twice, annotated moves within
// the legal move count, a five-line summary, and attack sets that agree with each other and
// with the move generator.
#include <string>

#include "check.hpp"
#include "facts/facts.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"

using namespace varo;

namespace {

// Large: three move lists and the sink; kept out of the fuzzer's stack.
facts::MoveScratch scratch;
facts::AnnotatedMoves sink;

void check_record(const Position& pos, const Variant& variant) {
  sink.count = 0;
  const facts::Facts f = facts::compute(pos, variant, scratch, &sink);
  VARO_FUZZ_CHECK(facts::compute(pos, variant, scratch) == f);

  MoveList moves;
  legal_moves(pos, moves);
  VARO_FUZZ_CHECK(sink.count <= moves.size());
  VARO_FUZZ_CHECK(f.side_to_move == pos.side_to_move());
  VARO_FUZZ_CHECK(f.variant_name == variant.name());

  const std::string text = facts::summary(f);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  VARO_FUZZ_CHECK(lines == 5 && !text.empty() && text.back() == '\n');

  for (Colour c : {Colour::White, Colour::Black}) {
    const facts::AttackFacts& a = f.attacks;
    const SquareSet units = pos.by_colour(c).without(pos.king_of(c));
    VARO_FUZZ_CHECK(a.attacked[c] == (units & a.controlled[~c]));
    VARO_FUZZ_CHECK(a.hanging[c] == a.attacked[c] - a.controlled[c]);
    VARO_FUZZ_CHECK(a.hanging[c].is_subset(a.en_prise[c]) && a.en_prise[c].is_subset(a.attacked[c]));
    VARO_FUZZ_CHECK(f.placement.units[c] == pos.by_colour(c));
  }
  VARO_FUZZ_CHECK(f.attacks.pinned[pos.side_to_move()] == pos.pinned());
  if (const auto passed = pos.null_moved()) VARO_FUZZ_CHECK(f.attacks.pinned[~pos.side_to_move()] == passed->pinned());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_fen(fuzz::as_text(data, size));
  if (!parsed) return 0;
  for (const auto& variant : {classic_variant(), chess960_variant()}) {
    if (variant->validate(*parsed)) continue;  // the variant does not play on this position
    check_record(*parsed, *variant);
  }
  (void)facts::listed(parsed->occupied());
  return 0;
}
