// The pieces (bishops, knights, rooks, queens: outposts, rooks' files, development and
// trapped units) and the endgame geometry (king centralisation, the race, opposition, key
// squares, the wrong bishop and the drawn material configurations).
#include "bitboard/attacks.hpp"
#include "facts/exchange.hpp"
#include "facts/groups.hpp"
#include "facts/spans.hpp"
#include "facts/values.hpp"

namespace varo::facts {

namespace {

constexpr SquareSet DARK_SQUARES(0xAA55AA55AA55AA55ULL);
constexpr SquareSet LIGHT_SQUARES = ~DARK_SQUARES;
constexpr SquareSet RIM(bb::FILE_A | bb::FILE_H | bb::RANK_1 | bb::RANK_8);

// The squares of the colours `bishops` stand on.
SquareSet bishop_colours(SquareSet bishops) {
  SquareSet out;
  if (!(bishops & DARK_SQUARES).empty()) out |= DARK_SQUARES;
  if (!(bishops & LIGHT_SQUARES).empty()) out |= LIGHT_SQUARES;
  return out;
}

// Whether the unit of `us` on `from` has a destination where it stands safely: one it
// attacks that holds no unit of its own side, read after it moved there (captures
// included, pins and checks ignored).
bool has_safe_destination(const Scan& scan, Colour us, Role role, Square from) {
  // An enemy pawn attacking a square attacks it whatever else moves, and rules it out.
  for (Square to : scan.attacks_from[index(from)] - scan.occupancy[us] - scan.attacked_by(~us, Role::Pawn)) {
    Placement after = scan.units;
    after[us][index(role)] = after[us][index(role)].without(from).with(to);
    for (SquareSet& units : after[~us]) units = units.without(to);
    if (safe_square(after, scan.occupied.without(from).with(to), to, role, us)) return true;
  }
  return false;
}

// Outposts of `us`: squares on its ranks 4 to 6 that its pawns defend and no enemy pawn
// can ever attack, an enemy pawn ahead on a neighbouring file being the only one that can.
SquareSet outposts_of(const Scan& scan, Colour us) {
  const SquareSet enemy_pawns = scan.of(~us, Role::Pawn);
  SquareSet out;
  for (Square s : scan.attacked_by(us, Role::Pawn) & (relative_rank_squares(us, 3) | relative_rank_squares(us, 4) |
                                                       relative_rank_squares(us, 5)))
    if ((enemy_pawns & adjacent_files(file_of(s)) & ranks_ahead(us, s)).empty()) out |= SquareSet::of(s);
  return out;
}

// Squares where a king of `us` escorts its passer on `s` home.
SquareSet key_squares(Colour us, Square s) {
  const int f = index(file_of(s)), r = relative_rank(us, s);
  const auto at = [us](int file, int relative) {
    return SquareSet::of(make_square(File(file), Rank(us == Colour::White ? relative : 7 - relative)));
  };
  // A rook-file passer is escorted from the neighbouring file on the last two ranks.
  if (f == 0) return at(1, 6) | at(1, 7);
  if (f == 7) return at(6, 6) | at(6, 7);
  const SquareSet files = file_squares(File(f)) | adjacent_files(File(f));
  SquareSet ranks = r <= 3 ? relative_rank_squares(us, r + 2) : relative_rank_squares(us, r + 1);
  if (r >= 4 && r + 2 <= 7) ranks |= relative_rank_squares(us, r + 2);
  return files & ranks;
}

bool wrong_colour_bishop(const Scan& scan, Colour us) {
  const SquareSet pawns = scan.of(us, Role::Pawn), bishops = scan.of(us, Role::Bishop);
  if (pawns.empty() || bishops.empty() || !pawns.is_subset(SquareSet(bb::FILE_A | bb::FILE_H))) return false;
  const SquareSet colour = bishop_colours(bishops);
  if (colour == SquareSet::full()) return false;
  for (Square s : pawns)
    if (colour.contains(promotion_square(us, s))) return false;
  return true;
}

bool bare_king(const Scan& scan, Colour c) { return scan.occupancy[c] == scan.of(c, Role::King); }

// Drawn material where `strong` has something and `bare` nothing but its king.
Option<DrawishMaterial> against_bare_king(const Scan& scan, Colour strong, const EndgameFacts& e) {
  const auto count = [&](Role r) { return count_few(scan.of(strong, r)); };
  if (count(Role::Knight) == 2 && count(Role::Pawn) == 0 && count(Role::Bishop) == 0 && count(Role::Rook) == 0 &&
      count(Role::Queen) == 0)
    return DrawishMaterial::TwoKnights;
  if (count(Role::Knight) == 0 && count(Role::Rook) == 0 && count(Role::Queen) == 0 && e.wrong_colour_bishop[strong])
    return DrawishMaterial::WrongBishop;
  return std::nullopt;
}

}  // namespace

PieceFacts piece_facts(const Scan& scan, const PawnFacts& pawns) {
  PieceFacts out;
  for (Colour us : {Colour::White, Colour::Black}) {
    const Colour them = ~us;
    const SquareSet bishops = scan.of(us, Role::Bishop), knights = scan.of(us, Role::Knight);
    const SquareSet rooks = scan.of(us, Role::Rook), own_pawns = scan.of(us, Role::Pawn);
    const SquareSet minors = bishops | knights;

    out.bishops_light[us] = saturate8(count_few(bishops & LIGHT_SQUARES));
    out.bishops_dark[us] = saturate8(count_few(bishops & DARK_SQUARES));
    out.bishop_pair[us] = out.bishops_light[us] > 0 && out.bishops_dark[us] > 0;
    out.knight_pair[us] = count_few(knights) >= 2;

    const SquareSet on_bishop_colour = own_pawns & bishop_colours(bishops);
    out.pawns_on_bishop_colour[us] = saturate8(count_few(on_bishop_colour));
    int fixed_on_colour = 0;
    for (Square s : on_bishop_colour)
      if (scan.occupied.contains(stop_square(us, s))) ++fixed_on_colour;
    out.fixed_pawns_on_bishop_colour[us] = saturate8(fixed_on_colour);

    int open = 0, semi_open = 0, seventh = 0, behind_own = 0, behind_enemy = 0;
    for (Square s : rooks) {
      const File f = file_of(s);
      if (pawns.open_files.contains(f)) ++open;
      else if (pawns.semi_open_files[us].contains(f)) ++semi_open;
      if (relative_rank(us, s) == 6) ++seventh;
      if (!(pawns.passed[us] & file_squares(f) & ranks_ahead(us, s)).empty()) ++behind_own;
      if (!(pawns.passed[them] & file_squares(f) & ranks_ahead(them, s)).empty()) ++behind_enemy;
      for (Square other : rooks - SquareSet::of(s)) {
        if ((SquareSet(between(s, other)) & scan.occupied).empty()) {
          if (rank_of(s) == rank_of(other)) out.rooks_connected_rank[us] = true;
          if (file_of(s) == file_of(other)) out.rooks_connected_file[us] = true;
        }
      }
    }
    out.rooks_on_open_file[us] = saturate8(open);
    out.rooks_on_semi_open_file[us] = saturate8(semi_open);
    out.rooks_on_seventh_rank[us] = saturate8(seventh);
    out.rook_behind_own_passer[us] = saturate8(behind_own);
    out.rook_behind_enemy_passer[us] = saturate8(behind_enemy);
    out.rook_on_seventh_with_king_on_eighth[us] = seventh > 0 && relative_rank(us, scan.king[them]) == 7;

    if (!scan.has_castling_right[us]) {
      const int king_file = index(file_of(scan.king[us]));
      for (Square s : rooks) {
        const int f = index(file_of(s));
        const bool beyond_king = king_file <= 3 ? f < king_file : f > king_file;
        if (beyond_king && count_few(scan.attacks_from[index(s)] - scan.occupied) < 3) out.trapped_rook[us] = true;
      }
    }

    const SquareSet outposts = outposts_of(scan, us);
    out.outposts[us] = outposts;
    out.minors_on_outpost[us] = saturate8(count_few(minors & outposts));
    out.outpost_squares_free[us] = saturate8(count_few(outposts - scan.occupied));

    out.knights_on_rim[us] = saturate8(count_few(knights & RIM));
    const SquareSet home = us == Colour::White ? SquareSet(0x66ULL) : SquareSet(0x66ULL << 56);
    out.minors_undeveloped[us] = saturate8(count_few(minors & home));
    const Square queen_home = us == Colour::White ? Square::D1 : Square::D8;
    out.queen_developed[us] = !scan.of(us, Role::Queen).without(queen_home).empty();

    int trapped = 0, trapped_value = 0;
    for (Role role : {Role::Knight, Role::Bishop, Role::Rook, Role::Queen})
      for (Square s : scan.of(us, role))
        if (!has_safe_destination(scan, us, role, s)) {
          ++trapped;
          trapped_value += unit_value(role);
        }
    out.trapped_pieces[us] = saturate8(trapped);
    out.trapped_value[us] = saturate8(trapped_value);
  }
  const SquareSet white_bishops = scan.of(Colour::White, Role::Bishop);
  const SquareSet black_bishops = scan.of(Colour::Black, Role::Bishop);
  out.opposite_coloured_bishops = count_few(white_bishops) == 1 && count_few(black_bishops) == 1 &&
                                  is_dark(white_bishops.lowest()) != is_dark(black_bishops.lowest());
  return out;
}

EndgameFacts endgame_facts(const Scan& scan, const PawnFacts& pawns, const PieceFacts& pieces) {
  EndgameFacts out;
  for (Colour us : {Colour::White, Colour::Black}) {
    const Square king = scan.king[us];
    int centre = 7;
    for (Square s : {Square::D4, Square::E4, Square::D5, Square::E5})
      if (distance(king, s) < centre) centre = distance(king, s);
    out.king_centralisation[us] = u8(centre);

    // The race counts pushes the way the square rule does: a pawn on its second rank
    // from its third. One fewer when the side moves first.
    if (const Option<u8> lead = pawns.passer_lead_rank[us]) {
      const int pushes = 8 - (*lead < 3 ? 3 : *lead) - (scan.side_to_move == us ? 1 : 0);
      out.race_plies[us] = u8(pushes < 0 ? 0 : pushes);
    } else {
      out.race_plies[us] = 8;
    }

    bool on_key_square = false;
    for (Square s : pawns.passed[us])
      if (key_squares(us, s).contains(king)) on_key_square = true;
    out.key_square_occupied[us] = on_key_square;
    out.wrong_colour_bishop[us] = wrong_colour_bishop(scan, us);
  }

  const Square white_king = scan.king[Colour::White], black_king = scan.king[Colour::Black];
  if (line(white_king, black_king) != 0) {
    const SquareSet gap(between(white_king, black_king));
    if (!gap.empty() && (gap & scan.occupied).empty()) {
      const int n = count_few(gap);
      if (n == 1) out.opposition = Opposition::Direct;
      else if (n == 3 || n == 5) out.opposition = Opposition::Distant;
    }
  }

  if (bare_king(scan, Colour::Black)) out.drawish_material = against_bare_king(scan, Colour::White, out);
  else if (bare_king(scan, Colour::White)) out.drawish_material = against_bare_king(scan, Colour::Black, out);
  else {
    bool heavy_or_knight = false;
    for (Colour c : {Colour::White, Colour::Black})
      heavy_or_knight |= !(scan.of(c, Role::Knight) | scan.of(c, Role::Rook) | scan.of(c, Role::Queen)).empty();
    if (!heavy_or_knight && pieces.opposite_coloured_bishops) out.drawish_material = DrawishMaterial::OppositeBishops;
  }
  return out;
}

}  // namespace varo::facts
