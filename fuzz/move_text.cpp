// SAN and UCI move text against a fixed set of positions: the first byte picks the
// position and the rules, the rest is the text. What reads is a legal move of the
// position, and writing it back gives text that reads as the same move.
#include "check.hpp"
#include "positions.hpp"
#include "fen/fen.hpp"
#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "moves/uci.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"

#include <vector>

using namespace varo;

namespace {

// Castling both ways, promotions with and without capture, en passant, check, pins,
// positions where two or three units reach one square, and Chess960 arrays.
constexpr const char* FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "1n2k3/P1P5/8/8/8/8/5p1p/4K1N1 w - - 0 1",
    "4k3/8/8/2N1N3/8/2N1N3/8/4K3 w - - 0 1",
    "k7/8/8/8/3Q1Q2/8/3Q1Q2/4K3 w - - 0 1",
    "R6R/8/8/8/8/8/8/1k2K3 w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "7k/8/8/8/8/8/6q1/7K w - - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2r1kr2/8/8/8/8/8/8/1R2K1R1 w GBfc - 0 1",
    "rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1",
    "1r2k1r1/8/8/8/8/8/8/R3K2R b KQgb - 0 1",
};
constexpr std::size_t FEN_COUNT = sizeof FENS / sizeof *FENS;

const std::vector<Position>& positions() {
  static const std::vector<Position> all = positions_from(FENS);
  return all;
}

bool is_legal(const MoveList& legal, const Move& m) {
  for (const Move& l : legal)
    if (l == m && l.flags == m.flags) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Position& pos = positions()[data[0] % FEN_COUNT];
  const Variant& variant = (data[0] / FEN_COUNT) % 2 ? *chess960_variant() : *classic_variant();
  std::string_view text = fuzz::as_text(data + 1, size - 1);

  MoveList legal;
  legal_moves(pos, legal);

  // The core readers.
  if (auto m = move_from_san(pos, text)) {
    VARO_FUZZ_CHECK(is_legal(legal, *m));
    auto back = move_from_san(pos, move_to_san(pos, *m));
    VARO_FUZZ_CHECK(back.has_value() && *back == *m);
  }
  if (auto m = move_from_uci(pos, text)) {
    VARO_FUZZ_CHECK(is_legal(legal, *m));
    auto back = move_from_uci(pos, uci_text(*m, false));
    VARO_FUZZ_CHECK(back.has_value() && *back == *m);
    // The king's own target names the castling unless the king stays put or steps there
    // by a plain move as well.
    if (m->is_castling()) {
      Square target = castling_king_target(*m);
      bool plain = false;
      for (const Move& l : legal) plain |= l == Move(m->origin, target) && !l.is_castling();
      if (target != m->origin && !plain) {
        auto two = move_from_uci(pos, uci_text(*m, true));
        VARO_FUZZ_CHECK(two.has_value() && *two == *m);
      }
    }
  }
  if (auto m = parse_uci_text(text)) {
    auto back = parse_uci_text(uci_text(*m, false));
    VARO_FUZZ_CHECK(back.has_value() && *back == *m);
  }

  // The same through a variant's rules, which may refuse the position.
  if (auto m = variant.move_from_san(pos, text)) {
    VARO_FUZZ_CHECK(is_legal(legal, *m));
    auto san = variant.move_to_san(pos, *m);
    VARO_FUZZ_CHECK(san.has_value());
    auto back = variant.move_from_san(pos, *san);
    VARO_FUZZ_CHECK(back.has_value() && *back == *m);
    auto named = variant.is_legal(pos, *m);
    VARO_FUZZ_CHECK(named.has_value() && named->has_value() && **named == *m && (*named)->flags == m->flags);
    auto after = parse_fen(format_fen(variant.play(pos, **named)));
    VARO_FUZZ_CHECK(after.has_value() && !variant.validate(*after));
  }
  if (auto m = variant.move_from_uci(pos, text)) {
    VARO_FUZZ_CHECK(is_legal(legal, *m));
    for (auto style : {CastlingStyle::KingToRook, CastlingStyle::KingTwoSquares}) {
      auto uci = variant.move_to_uci(pos, *m, style);
      VARO_FUZZ_CHECK(uci.has_value());
      auto back = variant.move_from_uci(pos, *uci);
      VARO_FUZZ_CHECK(back.has_value() && *back == *m);
    }
  }
  return 0;
}
