// Endgame classification: the material signature of a position, the named ending it is,
// what theory says its result is, the technique it is played by, and the few facts of
// the position (a lone pawn's race, the bishops' square colours, the kings' opposition)
// that refine the result. A pure function of one position's units and side to move.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "position/position.hpp"
#include "types/types.hpp"

namespace varo::endings {

// The named endings, in catalogue order (the index is the identity).
enum class EndingClass : std::uint8_t {
  KvK, KQvK, KRvK, KBBvK, KBNvK, KNNvK, KBvK, KNvK, KPvK, KBPvK,
  KQvKQ, KQvKR, KQvKB, KQvKN, KQvKP, KQvTwoMinors,
  KRvKR, KRvKB, KRvKN, KRvKP, KRvTwoMinors, KRPvKR,
  KBBvKN, KBvKN, KBvKBSameColour, KBvKBOppositeColour, KNvKN, KBvKP, KNvKP,
  Pawns, Other, NotAnEnding,
};
constexpr int ENDING_CLASS_NB = 32;

// The named methods, in catalogue order.
enum class Technique : std::uint8_t {
  None, BoxMethod, TwoBishopMate, BishopKnightMate, KeySquares, Opposition,
  RuleOfTheSquare, Lucena, Philidor, WrongBishop, WrongRookPawn,
};
constexpr int TECHNIQUE_NB = 11;

enum class VerdictKind : std::uint8_t { Win, UsuallyWin, UsuallyDraw, Draw, Unknown };
constexpr int VERDICT_KIND_NB = 5;

std::string_view class_name(EndingClass c);
std::string_view class_sentence(EndingClass c);
std::string_view technique_name(Technique t);
std::string_view technique_sentence(Technique t);
std::string_view verdict_name(VerdictKind k);

// A result and, for win, usually_win and usually_draw, the side it names.
struct Verdict {
  VerdictKind kind = VerdictKind::Unknown;
  Colour winner = Colour::White;  // meaningless for draw and unknown

  bool names_winner() const { return kind <= VerdictKind::UsuallyDraw; }
  // Kinds equal and, where a winner is named, winners equal.
  bool operator==(const Verdict& o) const { return kind == o.kind && (!names_winner() || winner == o.winner); }
  std::string describe() const;
};

// Units per role (pawn, knight, bishop, rook, queen, king) of one colour.
using Counts = std::array<std::uint8_t, ROLE_NB>;

struct Signature {
  std::string text;  // stronger side first: "KRPvKR"
  ByColour<std::uint32_t> material;
  ByColour<Counts> counts;
  Colour stronger = Colour::White;

  std::uint32_t count(Colour c, Role r) const { return counts[c][index(r)]; }
  // Knights, bishops, rooks and queens.
  std::uint32_t pieces(Colour c) const;
  // "two rooks, a bishop and three pawns", or "nothing besides its king".
  std::string material_of(Colour c) const;
  std::string describe() const;
};

// The race of the only pawn on the board; its side attacks, the other defends.
struct PawnRace {
  Square pawn;
  Colour colour;
  Square promotion;
  std::uint32_t steps;  // pawn moves left, a double first step counted as one
  bool rook_pawn;
  bool defender_inside_square;
  bool attacker_in_front;
  bool defender_in_front;
  bool defender_holds_the_corner;

  std::string describe() const;
};

struct Bishops {
  bool opposite_colours;
  bool same_colour;
  bool wrong_bishop;

  std::string_view describe() const;
};

struct Evidence {
  std::optional<PawnRace> race;        // exactly one pawn on the board
  std::optional<Bishops> bishops;      // at least one bishop on the board
  bool opposition = false;

  std::string describe() const;
};

struct Ending {
  Signature signature;
  EndingClass ending_class;
  Verdict verdict;
  Technique technique;
  Evidence evidence;

  // "This is the KRPvKR ending.", or the sentence of `other` and `not_an_ending`.
  std::string describe() const;
};

// Total for every valid position.
Ending classify(const Position& position);

// "a rook", "two pawns", "9 pawns", "no pawns".
std::string units(unsigned count, Role role);
// A side's letters: "KRP".
std::string side_text(const Counts& counts);

}  // namespace varo::endings
