// FEN text: whatever reads as a position writes back as text that reads as the same
// position, and the position's legal moves survive their own SAN and UCI round trips.
#include "check.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "moves/uci.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"

using namespace varo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_fen(fuzz::as_text(data, size));
  if (!parsed) return 0;
  const Position& pos = *parsed;

  std::string text = format_fen(pos, pos.clocks_known());
  auto again = parse_fen(text);
  VARO_FUZZ_CHECK(again.has_value());
  VARO_FUZZ_CHECK(*again == pos);
  VARO_FUZZ_CHECK(again->hash() == pos.hash());
  VARO_FUZZ_CHECK(format_fen(*again, pos.clocks_known()) == text);

  Position flipped = mirrored(pos);
  VARO_FUZZ_CHECK(mirrored(flipped) == pos);
  (void)summary(pos);

  // Under Chess960 rules every position is accepted; each legal move names itself.
  MoveList moves;
  legal_moves(pos, moves);
  for (const Move& m : moves) {
    auto by_san = move_from_san(pos, move_to_san(pos, m));
    VARO_FUZZ_CHECK(by_san.has_value() && *by_san == m && by_san->flags == m.flags);
    auto by_uci = move_from_uci(pos, uci_text(m, false));
    VARO_FUZZ_CHECK(by_uci.has_value() && *by_uci == m);
    Position next = pos.after(m.origin, m.destination, m.promotion());
    auto next_again = parse_fen(format_fen(next));
    VARO_FUZZ_CHECK(next_again.has_value() && next_again->hash() == next.hash());
  }
  for (const auto& variant : {classic_variant(), chess960_variant()}) {
    MoveList list;
    if (variant->legal_moves(pos, list)) continue;  // the variant refuses the position
    VARO_FUZZ_CHECK(list.size() == moves.size());
  }
  return 0;
}
