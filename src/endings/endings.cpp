/*
 * Classifies a position as a named endgame from its material and says how it usually ends.
 * make_signature counts each side's units, scores them 9/5/3/3/1 and picks the stronger side.
 * classify then gathers evidence: a pawn race when exactly one pawn stands, bishop colours when
 * any bishop stands, and whether the kings are in opposition. classify_outcome maps the counts and
 * that evidence to a class, a verdict and a technique; for balances that win against a bare king
 * it consults the lone king's replies one step deep. The name and sentence tables are read by enum
 * value, and the describe methods turn each result into English.
 */
#include "endings/endings.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bitboard/attacks.hpp"
#include "explain/english.hpp"

namespace varo::endings {
namespace {

// Turns an enum into its underlying value for indexing the tables below. No bound is checked.
template <class E>
constexpr std::size_t index_of(E e) {
  return static_cast<std::size_t>(e);
}

// One entry per ending class, at the position of that class's enum value. The same holds for the
// sentence, technique and verdict tables.
constexpr std::string_view CLASS_NAMES[ENDING_CLASS_NB] = {
    "k_v_k", "kq_v_k", "kr_v_k", "kbb_v_k", "kbn_v_k", "knn_v_k", "kb_v_k", "kn_v_k", "kp_v_k", "kbp_v_k",
    "kq_v_kq", "kq_v_kr", "kq_v_kb", "kq_v_kn", "kq_v_kp", "kq_v_two_minors",
    "kr_v_kr", "kr_v_kb", "kr_v_kn", "kr_v_kp", "kr_v_two_minors", "krp_v_kr",
    "kbb_v_kn", "kb_v_kn", "kb_v_kb_same_colour", "kb_v_kb_opposite_colour", "kn_v_kn", "kb_v_kp", "kn_v_kp",
    "pawns", "other", "not_an_ending",
};

constexpr std::string_view CLASS_SENTENCES[ENDING_CLASS_NB] = {
    "Only the two kings are left, so nothing can be won.",
    "King and queen against a lone king: the queen takes squares away until the lone king stands on the edge, "
    "and the king comes up to mate.",
    "King and rook against a lone king: the rook cuts the lone king off and the two push it to the edge.",
    "King and two bishops against a lone king: the two diagonals build a wall that forces the lone king into a "
    "corner of either colour.",
    "King, bishop and knight against a lone king: the longest of the basic mates, and only in a corner the bishop "
    "covers.",
    "King and two knights against a lone king: mate can be reached on the board but never forced.",
    "King and one bishop against a lone king, which no sequence of legal moves can ever mate.",
    "King and one knight against a lone king, which no sequence of legal moves can ever mate.",
    "King and pawn against a lone king, the ending every pawn ending comes down to.",
    "King, bishop and pawn against a lone king: the extra piece wins unless the bishop is of the wrong colour for "
    "a rook pawn.",
    "A queen each and nothing else: neither king can be sheltered from perpetual check.",
    "Queen against rook: a win, but one that takes a long and exact technique.",
    "Queen against a lone bishop, which the queen wins easily.",
    "Queen against a lone knight, which the queen wins easily.",
    "Queen against a lone pawn: won, except where a rook or bishop pawn on the seventh rank buys a stalemate.",
    "Queen against two minor pieces, which defend each other well enough that the position decides the result.",
    "A rook each and nothing else, which neither side can win.",
    "Rook against a lone bishop: a draw once the bishop's king reaches a safe corner.",
    "Rook against a lone knight: a draw as long as knight and king stay together.",
    "Rook against a lone pawn: the rook wins once it gets behind the pawn in time.",
    "Rook against two minor pieces, where the two pieces are the better side without a forced win.",
    "Rook and pawn against rook, the most common ending of all: the Lucena position wins it and the Philidor "
    "position holds it.",
    "Two bishops against a knight: a win, but one that can take more than fifty moves.",
    "Bishop against knight and nothing else, which neither side can win.",
    "A bishop each on the same square colour, so the two bishops meet but nothing can be forced.",
    "A bishop each on opposite square colours, so the two bishops never meet.",
    "A knight each and nothing else, which neither side can win.",
    "Bishop against a lone pawn: the bishop draws wherever it can reach the pawn's path.",
    "Knight against a lone pawn: the knight draws wherever it can reach the pawn's path in time.",
    "A pawn ending: kings and pawns only, where the opposition and the race decide everything.",
    "An ending this catalogue does not name; the material signature says what is on the board.",
    "Too much material is left for this to be an ending at all.",
};

constexpr std::string_view TECHNIQUE_NAMES[TECHNIQUE_NB] = {
    "none", "box_method", "two_bishop_mate", "bishop_knight_mate", "key_squares", "opposition",
    "rule_of_the_square", "lucena", "philidor", "wrong_bishop", "wrong_rook_pawn",
};

constexpr std::string_view TECHNIQUE_SENTENCES[TECHNIQUE_NB] = {
    "This ending is played by no method with a name of its own.",
    "The box method: the piece draws a box the lone king may not leave, and every move makes the box one file or "
    "one rank smaller until the king stands on the edge.",
    "The two bishops stand side by side on next-door diagonals, which the lone king cannot cross, and the king "
    "walks it into a corner.",
    "The lone king is driven to a corner of the bishop's own colour, the knight walking the W-shaped path along "
    "the edge that closes off the escape.",
    "The pawn queens if its own king reaches one of the key squares in front of it, so the defending king has to "
    "keep the attacking king off them.",
    "The kings stand on one line with an odd number of squares between them; the side not to move holds the "
    "opposition, and the other has to give ground.",
    "Draw the square whose side is the pawn's run to promotion: a lone king that cannot step inside it never "
    "catches the pawn.",
    "The Lucena position: with the pawn on the seventh and its own king in front of it, the rook builds a bridge "
    "that shelters the king from the checks, and the pawn queens.",
    "The Philidor position: the defending rook holds its own third rank until the pawn steps onto it, then drops "
    "to the far end of the board and checks the attacking king from behind.",
    "The bishop stands on the colour the pawn does not promote on, so the defending king sits on the promotion "
    "square and can never be driven off it.",
    "The pawn is a rook pawn and the lone king has reached its promotion corner, where the attacking king cannot "
    "come near without stalemating it.",
};

constexpr std::string_view VERDICT_NAMES[VERDICT_KIND_NB] = {"win", "usually_win", "usually_draw", "draw",
                                                             "unknown"};

// Rank 1's byte 0xAA sets b1, d1, f1 and h1. The mask holds one square colour, and its complement
// holds the other.
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;

constexpr std::string_view colour_title(Colour c) { return c == Colour::White ? "White" : "Black"; }

// Counts ranks from 0 on the colour's own side, so e7 is 6 for White and 1 for Black.
int relative_rank(Square s, Colour c) {
  int r = index(rank_of(s));
  return c == Colour::White ? r : 7 - r;
}

// The number of king steps between two squares: from a1 to c4 it is max(2, 3) = 3.
int distance(Square a, Square b) {
  return std::max(std::abs(index(file_of(a)) - index(file_of(b))), std::abs(index(rank_of(a)) - index(rank_of(b))));
}

// The side with more points is stronger. On a tie, the first role in queen-to-pawn order whose
// counts differ decides: in KB against KN both sides have 3 points, and the side with the bishop
// wins the tie. With equal counts in every role, `stronger` keeps its initial value.
Signature make_signature(const Board& b) {
  Signature sig;
  for (Colour c : {Colour::White, Colour::Black}) {
    Counts& n = sig.counts[c];
    for (int r = 0; r < ROLE_NB; ++r) n[r] = std::uint8_t(bb::count(b.pieces(c, Role(r))));
    auto at = [&](Role r) { return std::uint32_t(n[index(r)]); };
    sig.material[c] = at(Role::Queen) * 9 + at(Role::Rook) * 5 + (at(Role::Bishop) + at(Role::Knight)) * 3 +
                      at(Role::Pawn);
  }
  if (sig.material.white != sig.material.black) {
    sig.stronger = sig.material.white > sig.material.black ? Colour::White : Colour::Black;
  } else {
    for (Role r : {Role::Queen, Role::Rook, Role::Bishop, Role::Knight, Role::Pawn}) {
      auto w = sig.counts.white[index(r)], k = sig.counts.black[index(r)];
      if (w != k) {
        sig.stronger = w > k ? Colour::White : Colour::Black;
        break;
      }
    }
  }
  // The stronger side's letters come first, giving texts such as KRvKB.
  sig.text = side_text(sig.counts[sig.stronger]) + "v" + side_text(sig.counts[~sig.stronger]);
  return sig;
}

// Measures the race of a lone pawn. A pawn on its relative rank 1 needs 5 moves, because it may
// step twice; one on relative rank 4 needs 3. The defender is inside the square when its distance
// to the promotion square is at most the steps, plus one if it moves first. Take a White pawn on
// e5 and a Black king on a5 with Black to move: the distance is 4 and the reach is 3 + 1, so the
// king is inside.
PawnRace make_race(const Position& pos, Square pawn, Colour colour) {
  const Board& b = pos.board();
  PawnRace race{};
  race.pawn = pawn;
  race.colour = colour;
  int rel = relative_rank(pawn, colour);
  race.promotion = make_square(file_of(pawn), colour == Colour::White ? Rank::R8 : Rank::R1);
  race.steps = rel == 1 ? 5 : std::uint32_t(7 - rel);
  race.rook_pawn = file_of(pawn) == File::A || file_of(pawn) == File::H;
  Square defender = b.king(~colour), attacker = b.king(colour);
  int dist = distance(defender, race.promotion);
  int reach = int(race.steps) + (b.side == ~colour ? 1 : 0);
  race.defender_inside_square = dist <= reach;
  // Holding the corner means standing on the promotion square or next to it.
  race.defender_holds_the_corner = dist <= 1;
  auto in_front = [&](Square k) { return file_of(k) == file_of(pawn) && relative_rank(k, colour) > rel; };
  race.attacker_in_front = in_front(attacker);
  race.defender_in_front = in_front(defender);
  return race;
}

// same_colour is true when every bishop on the board, of either side, stands on one colour; a
// single bishop counts. wrong_bishop needs a rook-pawn race: the pawn's side has bishops and none
// of them is on the promotion square's colour. A White h-pawn promotes on dark h8, so a
// light-squared bishop beside it is the wrong bishop.
Bishops make_bishops(const Board& b, const std::optional<PawnRace>& race) {
  Bitboard all = b.pieces(Role::Bishop);
  Bitboard white = b.pieces(Colour::White, Role::Bishop), black = b.pieces(Colour::Black, Role::Bishop);
  Bishops out{};
  out.same_colour = !(all & LIGHT_SQUARES) || !(all & ~LIGHT_SQUARES);
  out.opposite_colours = bb::count(white) == 1 && bb::count(black) == 1 &&
                         bb::has(LIGHT_SQUARES, bb::lowest(white)) != bb::has(LIGHT_SQUARES, bb::lowest(black));
  if (race && race->rook_pawn) {
    Bitboard own = b.pieces(race->colour, Role::Bishop);
    Bitboard promotion_colour = bb::has(LIGHT_SQUARES, race->promotion) ? LIGHT_SQUARES : ~LIGHT_SQUARES;
    out.wrong_bishop = own && !(own & promotion_colour);
  }
  return out;
}

// True only when exactly one empty square separates the kings on a shared rank, file or diagonal.
bool kings_in_opposition(const Board& b) {
  Bitboard between_kings = between(b.king(Colour::White), b.king(Colour::Black));
  return bb::count(between_kings) == 1 && !(between_kings & b.occupied());
}

// ---- What a lone king can do at once ----
//
// A balance that wins against a bare king can still be lost on the move: the lone king
// may be stalemated, or may take a unit nothing guards, or walk up to a minor piece that
// cannot get away. These read the position as it stands, one king step deep.

// The squares the lone king of `lone` (its only unit) may legally step to, captures included.
Bitboard lone_king_moves(const Position& pos, Colour lone) {
  // The king's own square is taken out of the occupancy, so a slider checking along a line still
  // covers the square behind the king. The unit standing on a target square does not count as
  // guarding it, so capturing a lone attacker is allowed.
  const Board& b = pos.board();
  Square k = b.king(lone);
  Bitboard occ = b.occupied() & ~bb::of(k);
  Bitboard theirs = b.pieces(~lone);
  Bitboard out = 0;
  for (Bitboard t = king_attacks(k) & ~b.pieces(lone); t;) {
    Square s = bb::pop(t);
    if (!(b.attackers_to(s, occ, ~lone) & theirs & ~bb::of(s))) out |= bb::of(s);
  }
  return out;
}

// `units` (a side's units other than its king) win against a bare king wherever they stand.
bool wins_against_bare_king(const Board& b, Bitboard units) {
  // A queen or rook always wins. Bishop with knight wins, and so do bishops on both square
  // colours.
  if (units & (b.pieces(Role::Queen) | b.pieces(Role::Rook))) return true;
  Bitboard bishops = units & b.pieces(Role::Bishop), knights = units & b.pieces(Role::Knight);
  return (bishops && knights) || ((bishops & LIGHT_SQUARES) && (bishops & ~LIGHT_SQUARES));
}

// `units` can never mate a bare king: nothing, one minor piece, or bishops of one square colour.
bool dead_against_bare_king(const Board& b, Bitboard units) {
  // Any pawn, rook or queen rules this out. Without knights, bishops on one colour or no units at
  // all are dead. With knights, only a single knight and no bishops is dead.
  if (units & ~(b.pieces(Role::Bishop) | b.pieces(Role::Knight))) return false;
  Bitboard bishops = units & b.pieces(Role::Bishop), knights = units & b.pieces(Role::Knight);
  if (!knights) return !(bishops & LIGHT_SQUARES) || !(bishops & ~LIGHT_SQUARES);
  return !bishops && !bb::many(knights);
}

// Minor pieces of `strong` beside a lone king standing on `king` that nothing of theirs guards.
Bitboard loose_minors(const Position& pos, Colour strong, Square king, Bitboard occ) {
  // Only minors on squares next to `king` are checked. They are judged against `occ`, so a caller
  // can test a square the lone king has not yet moved to.
  const Board& b = pos.board();
  Bitboard ours = b.pieces(strong);
  Bitboard out = 0;
  for (Bitboard t = king_attacks(king) & ours & (b.pieces(Role::Bishop) | b.pieces(Role::Knight)); t;) {
    Square s = bb::pop(t);
    if (!(b.attackers_to(s, occ, strong) & ~bb::of(s))) out |= bb::of(s);
  }
  return out;
}

// The verdict for material of `strong` that wins against a bare king, read against the
// lone king's replies: a stalemate draws; a capture is judged by what it leaves; a lone
// king beside an unguarded minor piece of a minors-only balance may win it, so the win is
// then only usual.
Verdict against_bare_king(const Position& pos, Colour strong) {
  // When the strong side is to move, it wins unless a minors-only balance already has a loose
  // minor beside the lone king.
  const Board& b = pos.board();
  const Colour lone = ~strong;
  const Verdict win{VerdictKind::Win, strong};
  const Verdict usual{VerdictKind::UsuallyWin, strong};
  Bitboard units = b.pieces(strong) & ~b.pieces(Role::King);
  bool minors_only = !(units & ~(b.pieces(Role::Bishop) | b.pieces(Role::Knight)));
  Square king = b.king(lone);
  if (b.side == strong) return minors_only && loose_minors(pos, strong, king, b.occupied()) ? usual : win;

  // With no legal step, the lone king is either mated (a win) or stalemated (a draw).
  Bitboard moves = lone_king_moves(pos, lone);
  if (!moves) return pos.in_check() ? win : Verdict{VerdictKind::Draw, strong};
  bool unclear = false;
  // Each capture the lone king could make is judged by what it leaves. If any capture leaves dead
  // material, the result is a draw at once; if a capture leaves material that cannot surely win,
  // the verdict is only usual. For example, in KBN the king taking the knight leaves one bishop,
  // which is a draw.
  for (Bitboard t = moves & units; t;) {
    Bitboard left = units & ~bb::of(bb::pop(t));
    if (dead_against_bare_king(b, left)) return Verdict{VerdictKind::Draw, strong};
    if (!wins_against_bare_king(b, left)) unclear = true;
  }
  if (unclear) return usual;
  if (minors_only) {
    // The king is placed on each empty step to see whether a minor there would become loose and
    // could be taken next.
    for (Bitboard t = moves & ~units; t;) {
      Square s = bb::pop(t);
      if (loose_minors(pos, strong, s, (b.occupied() & ~bb::of(king)) | bb::of(s))) return usual;
    }
  }
  return win;
}

// Queen against a lone rook, bishop or knight wins, but not when the piece (or the king,
// if nothing guards the queen) takes the queen on the move, or has already forked it with
// a check.
Verdict queen_against_piece(const Position& pos, Colour strong) {
  // Attackers of the queen are gathered from both colours. If the queen's own side guards it, the
  // defending king cannot take it and is dropped from the takers.
  const Board& b = pos.board();
  Square queen = bb::lowest(b.pieces(strong, Role::Queen));
  Bitboard attackers = b.attackers_to(queen, b.occupied(), Colour::White) | b.attackers_to(queen, b.occupied(), Colour::Black);
  Bitboard takers = attackers & b.pieces(~strong);
  if (attackers & b.pieces(strong)) takers &= ~b.pieces(Role::King);
  // With the strong side to move, the queen is lost only if it is attacked while its king is in
  // check, which is a fork. With the defender to move, any taker wins the queen.
  bool lost = b.side == strong ? takers && pos.in_check() : takers != 0;
  return {lost ? VerdictKind::UsuallyWin : VerdictKind::Win, strong};
}

struct Outcome {
  EndingClass ending_class;
  Verdict verdict;
  Technique technique = Technique::None;
};

// A balance that wins against a bare king, as the lone king's replies leave it.
Outcome bare_king_win(const Position& pos, Colour strong, EndingClass cls, Technique technique) {
  // A drawn outcome names no technique.
  Verdict v = against_bare_king(pos, strong);
  return {cls, v, v.kind == VerdictKind::Draw ? Technique::None : technique};
}

// King and pawn against king.
Outcome king_and_pawn(const Position& pos, const PawnRace& race) {
  // The order matters. A rook pawn whose corner the defender holds is drawn first of all.
  // Stalemate comes next, then the square. When the strong side is to move, moves is every square,
  // so the stalemate test never fires.
  const Colour strong = race.colour;
  const Board& b = pos.board();
  if (race.defender_holds_the_corner && race.rook_pawn)
    return {EndingClass::KPvK, {VerdictKind::Draw, strong}, Technique::WrongRookPawn};
  bool defender_to_move = b.side == ~strong;
  Bitboard moves = defender_to_move ? lone_king_moves(pos, ~strong) : ~Bitboard(0);
  if (!moves && !pos.in_check()) return {EndingClass::KPvK, {VerdictKind::Draw, strong}, Technique::None};
  if (race.defender_inside_square) return {EndingClass::KPvK, {VerdictKind::UsuallyWin, strong}, Technique::KeySquares};
  // Outside the square the pawn outruns the king, unless the king takes it at once or
  // the pawn's own king stands in its way and costs it a move.
  bool takes_the_pawn = defender_to_move && bb::has(moves, race.pawn);
  // Outside the square, the pawn wins by force unless the defender can capture it now or the
  // pawn's own king blocks its file.
  VerdictKind kind = takes_the_pawn || race.attacker_in_front ? VerdictKind::UsuallyWin : VerdictKind::Win;
  return {EndingClass::KPvK, {kind, strong}, Technique::RuleOfTheSquare};
}

// S and W count each side's knights, bishops, rooks and queens, not pawns or kings. `only` asks
// for exactly k of one role and no other piece, with pawns ignored.
Outcome classify_outcome(const Position& pos, const Signature& sig, const Evidence& ev) {
  const Colour strong = sig.stronger, weak = ~strong;
  const Counts& s = sig.counts[strong];
  const Counts& w = sig.counts[weak];
  auto n = [](const Counts& c, Role r) { return unsigned(c[index(r)]); };
  const unsigned S = sig.pieces(strong), W = sig.pieces(weak);
  const Verdict usually_win{VerdictKind::UsuallyWin, strong};
  const Verdict usually_draw{VerdictKind::UsuallyDraw, strong}, draw{VerdictKind::Draw, strong};
  const Verdict unknown{VerdictKind::Unknown, strong};
  auto only = [&](const Counts& c, Role r, unsigned k) {  // exactly k of r and no other piece
    return n(c, r) == k && (n(c, Role::Knight) + n(c, Role::Bishop) + n(c, Role::Rook) + n(c, Role::Queen)) == k;
  };

  // More than two pieces on either side is not an ending.
  if (S >= 3 || W >= 3) return {EndingClass::NotAnEnding, unknown};

  const unsigned strong_pawns = n(s, Role::Pawn), weak_pawns = n(w, Role::Pawn);
  if (W == 0 && weak_pawns == 0) {
    if (S == 0 && strong_pawns == 0) return {EndingClass::KvK, draw};
    // The board holds exactly one pawn here, so classify has filled race.
    if (S == 0 && strong_pawns == 1) return king_and_pawn(pos, *ev.race);
    if (S == 0) return {EndingClass::Pawns, unknown, Technique::Opposition};
    if (strong_pawns == 0) {
      if (only(s, Role::Queen, 1)) return bare_king_win(pos, strong, EndingClass::KQvK, Technique::BoxMethod);
      if (only(s, Role::Rook, 1)) return bare_king_win(pos, strong, EndingClass::KRvK, Technique::BoxMethod);
      if (only(s, Role::Bishop, 2)) {
        // Bishops stand on the board, so classify has filled the bishop evidence. In KBP below,
        // both race and bishops are present.
        if (ev.bishops->same_colour) return {EndingClass::KBBvK, draw};
        return bare_king_win(pos, strong, EndingClass::KBBvK, Technique::TwoBishopMate);
      }
      if (n(s, Role::Bishop) == 1 && n(s, Role::Knight) == 1)
        return bare_king_win(pos, strong, EndingClass::KBNvK, Technique::BishopKnightMate);
      if (only(s, Role::Knight, 2)) return {EndingClass::KNNvK, draw};
      if (only(s, Role::Bishop, 1)) return {EndingClass::KBvK, draw};
      if (only(s, Role::Knight, 1)) return {EndingClass::KNvK, draw};
    }
    if (strong_pawns == 1 && only(s, Role::Bishop, 1)) {
      // The wrong bishop only draws once the lone king holds the corner; before that the
      // race decides.
      if (!ev.bishops->wrong_bishop) return {EndingClass::KBPvK, usually_win};
      if (ev.race->defender_holds_the_corner) return {EndingClass::KBPvK, draw, Technique::WrongBishop};
      return {EndingClass::KBPvK, unknown, Technique::WrongBishop};
    }
    // A queen or a rook with more material wins against a bare king.
    if (n(s, Role::Queen) + n(s, Role::Rook) > 0) {
      Verdict v = against_bare_king(pos, strong);
      return {EndingClass::Other, v};
    }
    return {EndingClass::Other, unknown};
  }

  // Only pawns remain, and the weak side has at least one, since the bare-king branch above took
  // every case without weak pawns.
  if (W == 0 && S == 0) return {EndingClass::Pawns, unknown, Technique::Opposition};

  if (W >= 1 && strong_pawns + weak_pawns == 0) {
    const bool weak_minors = n(w, Role::Bishop) + n(w, Role::Knight) == 2;  // W is 1 or 2, all pieces
    if (only(s, Role::Queen, 1)) {
      if (only(w, Role::Rook, 1)) return {EndingClass::KQvKR, queen_against_piece(pos, strong)};
      if (only(w, Role::Bishop, 1)) return {EndingClass::KQvKB, queen_against_piece(pos, strong)};
      if (only(w, Role::Knight, 1)) return {EndingClass::KQvKN, queen_against_piece(pos, strong)};
      if (weak_minors) return {EndingClass::KQvTwoMinors, unknown};
      if (only(w, Role::Queen, 1)) return {EndingClass::KQvKQ, draw};
    }
    if (only(s, Role::Rook, 1)) {
      if (only(w, Role::Rook, 1)) return {EndingClass::KRvKR, draw};
      if (only(w, Role::Bishop, 1)) return {EndingClass::KRvKB, usually_draw};
      if (only(w, Role::Knight, 1)) return {EndingClass::KRvKN, usually_draw};
    }
    if (only(s, Role::Bishop, 2) && only(w, Role::Knight, 1)) return {EndingClass::KBBvKN, usually_win};
    if (only(s, Role::Bishop, 1)) {
      if (only(w, Role::Knight, 1)) return {EndingClass::KBvKN, draw};
      if (only(w, Role::Bishop, 1))
        return {ev.bishops->opposite_colours ? EndingClass::KBvKBOppositeColour : EndingClass::KBvKBSameColour, draw};
    }
    if (only(s, Role::Knight, 1) && only(w, Role::Knight, 1)) return {EndingClass::KNvKN, draw};
    // Two minors (6 points) outscore a rook (5), so the minors' side is the stronger one.
    if (n(s, Role::Bishop) + n(s, Role::Knight) == 2 && S == 2 && only(w, Role::Rook, 1))
      return {EndingClass::KRvTwoMinors, unknown};
    return {EndingClass::Other, unknown};
  }

  if (strong_pawns == 0 && weak_pawns == 1 && W == 0) {
    // The pawn side is named in the verdict as the side that wins the positions not drawn.
    const Verdict pawn_side{VerdictKind::UsuallyDraw, weak};
    if (only(s, Role::Queen, 1)) return {EndingClass::KQvKP, usually_win};
    if (only(s, Role::Rook, 1)) return {EndingClass::KRvKP, usually_win};
    if (only(s, Role::Bishop, 1)) return {EndingClass::KBvKP, pawn_side};
    if (only(s, Role::Knight, 1)) return {EndingClass::KNvKP, pawn_side};
    return {EndingClass::Other, unknown};
  }
  if (strong_pawns == 1 && only(s, Role::Rook, 1) && weak_pawns == 0 && only(w, Role::Rook, 1)) {
    // The Philidor draw is chosen when the defending king stands on the pawn's file, ahead of the
    // pawn.
    if (ev.race->defender_in_front) return {EndingClass::KRPvKR, usually_draw, Technique::Philidor};
    return {EndingClass::KRPvKR, usually_win, Technique::Lucena};
  }
  return {EndingClass::Other, unknown};
}

}  // namespace

std::string_view class_name(EndingClass c) { return CLASS_NAMES[index_of(c)]; }
std::string_view class_sentence(EndingClass c) { return CLASS_SENTENCES[index_of(c)]; }
std::string_view technique_name(Technique t) { return TECHNIQUE_NAMES[index_of(t)]; }
std::string_view technique_sentence(Technique t) { return TECHNIQUE_SENTENCES[index_of(t)]; }
std::string_view verdict_name(VerdictKind k) { return VERDICT_NAMES[index_of(k)]; }

// Unknown breaks out of the switch and reaches the final return.
std::string Verdict::describe() const {
  switch (kind) {
    case VerdictKind::Win:
      return std::string(colour_title(winner)) + " wins this ending by force, against any defence.";
    case VerdictKind::UsuallyWin:
      return std::string(colour_title(winner)) + " usually wins this ending, though particular positions are drawn.";
    case VerdictKind::UsuallyDraw:
      return "This ending is usually drawn, and the positions that are not are won by " +
             std::string(colour_title(winner)) + ".";
    case VerdictKind::Draw: return "This ending is a draw against correct defence, whoever is to move.";
    case VerdictKind::Unknown: break;
  }
  return "Theory gives this ending no single result; it has to be judged position by position.";
}

// Pawns and kings are left out of this count.
std::uint32_t Signature::pieces(Colour c) const {
  const Counts& n = counts[c];
  return std::uint32_t(n[index(Role::Knight)]) + n[index(Role::Bishop)] + n[index(Role::Rook)] + n[index(Role::Queen)];
}

// Roles are listed queen to pawn; a rook and two pawns gives the list of "a rook" and "two pawns".
std::string Signature::material_of(Colour c) const {
  std::vector<std::string> items;
  for (Role r : {Role::Queen, Role::Rook, Role::Bishop, Role::Knight, Role::Pawn})
    if (unsigned k = counts[c][index(r)]) items.push_back(units(k, r));
  if (items.empty()) return "nothing besides its king";
  return english_list(items);
}

std::string Signature::describe() const {
  return "The material is " + text + ": White has " + material_of(Colour::White) + ", Black has " +
         material_of(Colour::Black) + ".";
}

std::string PawnRace::describe() const {
  return std::string(colour_title(colour)) + "'s pawn on " + square_name(pawn) + " is " + std::to_string(steps) +
         " moves from promoting on " + square_name(promotion) + ", and the defending king " +
         (defender_inside_square ? "is inside" : "is outside") + " the square of the pawn.";
}

// The wrong bishop is checked before opposite colours, and opposite colours before same colour.
std::string_view Bishops::describe() const {
  if (wrong_bishop)
    return "The bishop stands on the square colour its rook pawn does not promote on, so it can never cover the "
           "promotion square.";
  if (opposite_colours) return "The two bishops stand on opposite square colours and can never attack each other.";
  if (same_colour) return "Every bishop on the board stands on one square colour.";
  return "The bishops on the board cover both square colours.";
}

std::string Evidence::describe() const {
  std::vector<std::string> items;
  if (race) items.emplace_back("the pawn race");
  if (bishops) items.emplace_back("the bishops");
  if (opposition) items.emplace_back("the opposition the kings stand in");
  if (items.empty()) return "Nothing in this position changes what theory says about the ending.";
  return "What theory says about this ending is read here against " + english_list(items) + ".";
}

std::string Ending::describe() const {
  if (ending_class == EndingClass::Other)
    return "The material is " + signature.text + ", an ending the catalogue has no name for.";
  if (ending_class == EndingClass::NotAnEnding)
    return "The material is " + signature.text + ", which is more than an ending has.";
  return "This is the " + signature.text + " ending.";
}

// Counts 0 to 8 are written as words, and larger counts as digits. Every count but 1 adds an s:
// "no pawns", "a rook", "12 pawns".
std::string units(unsigned count, Role role) {
  static constexpr std::string_view WORDS[] = {"no", "a", "two", "three", "four", "five", "six", "seven", "eight"};
  static constexpr std::string_view ROLES[ROLE_NB] = {"pawn", "knight", "bishop", "rook", "queen", "king"};
  std::string out = count <= 8 ? std::string(WORDS[count]) : std::to_string(count);
  out.append(" ").append(ROLES[index(role)]);
  if (count != 1) out += 's';
  return out;
}

// The K is repeated for each king counted. Each role's letter is picked from "PNBRQK" by the
// role's index and written queen to pawn, so one king, one rook and one pawn give "KRP".
std::string side_text(const Counts& counts) {
  std::string out(counts[index(Role::King)], 'K');
  for (Role r : {Role::Queen, Role::Rook, Role::Bishop, Role::Knight, Role::Pawn})
    out.append(counts[index(r)], "PNBRQK"[index(r)]);
  return out;
}

Ending classify(const Position& position) {
  const Board& b = position.board();
  Ending e;
  e.signature = make_signature(b);
  Bitboard pawns = b.pieces(Role::Pawn);
  // Race evidence exists only when exactly one pawn stands on the board. Its colour is whichever
  // side owns that square.
  if (pawns && !bb::many(pawns)) {
    Square p = bb::lowest(pawns);
    e.evidence.race = make_race(position, p, bb::has(b.pieces(Colour::White), p) ? Colour::White : Colour::Black);
  }
  // This runs after the race is filled, because the wrong-bishop test reads it.
  if (b.pieces(Role::Bishop)) e.evidence.bishops = make_bishops(b, e.evidence.race);
  e.evidence.opposition = kings_in_opposition(b);
  Outcome o = classify_outcome(position, e.signature, e.evidence);
  e.ending_class = o.ending_class;
  e.verdict = o.verdict;
  e.technique = o.technique;
  return e;
}

}  // namespace varo::endings
