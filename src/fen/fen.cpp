/*
 * Reads and writes FEN text for a Position. parse_fen splits the text at any white space, needs 4
 * or 6 fields, fills a Board one field at a time, and returns the FenError of the first field that
 * fails. It then hands the board and clocks to Position::build for its own checks. format_fen and
 * summary write a built position back out, and mirrored flips the board top to bottom with the
 * colours swapped.
 */
#include "fen/fen.hpp"

#include <cstdint>
#include <vector>

namespace varo {

namespace {

// Length of the white-space character starting at text[i] (any Unicode white space,
// UTF-8 encoded), or 0 when there is none there.
std::size_t space_length(std::string_view t, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  // Besides ASCII white space, the bytes 0x1C–0x1F count as one-byte separators here, which
  // facts::is_white_space does not include.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
  // A byte past the end reads as 0, so a sequence cut short at the end of the text never matches.
  auto byte = [&](std::size_t k) -> unsigned { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    unsigned d = byte(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Runs of separators collapse and separators at either end produce no empty field: "  8/8 w "
// yields "8/8" and "w".
std::vector<std::string_view> split_fields(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_field = false;
  while (i < t.size()) {
    std::size_t n = space_length(t, i);
    if (n) {
      if (in_field) out.push_back(t.substr(start, i - start));
      in_field = false;
      i += n;
    } else {
      if (!in_field) start = i;
      in_field = true;
      ++i;
    }
  }
  if (in_field) out.push_back(t.substr(start));
  return out;
}

// Fills from rank 8 (index 7) down. A "/" is accepted only after exactly eight files and not after
// the last rank, and digits add up within a rank, so "44" covers eight squares.
bool parse_placement(std::string_view field, Board& b) {
  int rank = 7;
  int file = 0;
  for (char ch : field) {
    if (ch == '/') {
      if (file != 8 || rank == 0) return false;
      --rank;
      file = 0;
      continue;
    }
    if (ch >= '1' && ch <= '9') {
      file += ch - '0';
      if (file > 8) return false;  // fail at once, whatever follows
      continue;
    }
    bool white = ch >= 'A' && ch <= 'Z';
    std::optional<Role> role = role_from_char(ch);
    if (!role || file > 7) return false;
    Bitboard sq = bb::of(make_square(File(file), Rank(rank)));
    b.roles[index(*role)] |= sq;
    b.colours[white ? 0 : 1] |= sq;
    ++file;
  }
  // Together with the "/" rule, this requires exactly eight ranks of eight squares.
  return rank == 0 && file == 8;
}

bool parse_castling(std::string_view field, Board& b) {
  if (field == "-") return true;
  for (char ch : field) {
    // Uppercase letters give White rights and every other character gives Black's; characters that
    // are not k, q or a–h then fail.
    Colour c = (ch >= 'A' && ch <= 'Z') ? Colour::White : Colour::Black;
    Bitboard rank = bb::rank(back_rank(c));
    Bitboard kings = b.pieces(c, Role::King) & rank;
    if (!kings) return false;
    int king_file = index(file_of(bb::lowest(kings)));
    Bitboard rooks = b.pieces(c, Role::Rook) & rank;
    char low = ascii_lower(ch);
    int rook_file;
    Wing wing;
    if (low == 'k') {
      // Shifting the king's bit left by one and subtracting one masks a1 up to the king's square;
      // its complement on the back rank leaves the rooks beyond it. With the king on e1 and rooks
      // on a1 and h1, the highest such bit is square 7 and "& 7" gives file h.
      Bitboard above = rooks & ~((bb::of(make_square(File(king_file), back_rank(c))) << 1) - 1);
      if (!above) return false;
      rook_file = 63 - std::countl_zero(above);
      rook_file &= 7;
      wing = Wing::Short;
    } else if (low == 'q') {
      Bitboard below = rooks & (bb::of(make_square(File(king_file), back_rank(c))) - 1);
      if (!below) return false;
      rook_file = index(file_of(bb::lowest(below)));
      wing = Wing::Long;
    } else if (low >= 'a' && low <= 'h') {
      rook_file = low - 'a';
      wing = rook_file > king_file ? Wing::Short : Wing::Long;
    } else {
      return false;
    }
    std::uint8_t& slot = b.castling.files[CastlingRights::slot(c, wing)];
    // Repeats such as "KK", or "K" together with a file letter for the same wing, fail here.
    if (slot != NONE_BYTE) return false;  // one rook per colour and wing
    slot = std::uint8_t(rook_file);
  }
  return true;
}

// The loop stops as soon as the value passes 2^32 − 1, so the 64-bit accumulator cannot overflow
// however long the digits run.
std::optional<std::uint32_t> parse_clock(std::string_view f) {
  if (!f.empty() && f[0] == '+') f.remove_prefix(1);
  if (f.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : f) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(ch - '0');
    if (v > 0xFFFFFFFFULL) return std::nullopt;
  }
  return std::uint32_t(v);
}

}  // namespace

Expected<Position, FenError> parse_fen(std::string_view text) {
  std::vector<std::string_view> fields = split_fields(text);
  if (fields.size() != 4 && fields.size() != 6) return Unexpected{FenError::FieldCount};
  Board b;
  if (!parse_placement(fields[0], b)) return Unexpected{FenError::Placement};
  if (fields[1] == "w") b.side = Colour::White;
  else if (fields[1] == "b") b.side = Colour::Black;
  else return Unexpected{FenError::SideToMove};
  if (!parse_castling(fields[2], b)) return Unexpected{FenError::Castling};
  if (fields[3] != "-") {
    auto sq = parse_square(fields[3]);
    // With White to move, the passed square lies on rank 6 behind Black's pawn, and on rank 3 with
    // Black to move. Only the file is kept.
    if (!sq || rank_of(*sq) != (b.side == Colour::White ? Rank::R6 : Rank::R3)) return Unexpected{FenError::EnPassant};
    b.ep_file = std::uint8_t(file_of(*sq));
  }
  Clocks clocks;
  if (fields.size() == 6) {
    auto half = parse_clock(fields[4]);
    if (!half) return Unexpected{FenError::HalfmoveClock};
    auto full = parse_clock(fields[5]);
    // A fullmove number of 0 is refused.
    if (!full || *full == 0) return Unexpected{FenError::FullmoveNumber};
    clocks = Clocks{*half, *full, true};
  } else {
    // Four fields mean no clocks: halfmove 0, move 1, and the third member marks them as absent.
    clocks = Clocks{0, 1, false};
  }
  return Position::build(b, clocks);
}

std::string format_fen(const Position& pos, bool with_clocks) {
  const Board& b = pos.board();
  std::string out;
  out.reserve(90);
  Bitboard occ = b.occupied();
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      Square s = make_square(File(f), Rank(r));
      if (!bb::has(occ, s)) {
        ++empty;
        continue;
      }
      if (empty) out += char('0' + empty);
      empty = 0;
      // Only occupied squares get here, so a square outside White's pieces is Black's.
      Colour c = bb::has(b.pieces(Colour::White), s) ? Colour::White : Colour::Black;
      out += piece_char(c, b.role_at(s));
    }
    if (empty) out += char('0' + empty);
    if (r) out += '/';
  }
  out += b.side == Colour::White ? " w " : " b ";
  out += b.castling.to_fen_field();
  out += ' ';
  if (auto ep = b.ep_square()) out += square_name(*ep);
  else out += '-';
  if (with_clocks) {
    out += ' ';
    out += std::to_string(pos.halfmove_clock());
    out += ' ';
    out += std::to_string(pos.fullmove_number());
  }
  return out;
}

Position mirrored(const Position& pos) {
  const Board& src = pos.board();
  Board b;
  // With bit 0 as a1 and one byte per rank, a byte swap reverses the rank order and keeps each
  // file.
  for (int r = 0; r < ROLE_NB; ++r) b.roles[r] = __builtin_bswap64(src.roles[r]);
  b.colours[0] = __builtin_bswap64(src.colours[1]);
  b.colours[1] = __builtin_bswap64(src.colours[0]);
  b.side = ~src.side;
  // The first two castling slots trade places with the last two, matching the colour swap above;
  // the en passant file is unchanged by a top-to-bottom flip.
  b.castling.files[0] = src.castling.files[2];
  b.castling.files[1] = src.castling.files[3];
  b.castling.files[2] = src.castling.files[0];
  b.castling.files[3] = src.castling.files[1];
  b.ep_file = src.ep_file;
  auto out = Position::build(b, pos.clocks());
  return out ? *out : pos;  // a mirrored valid position is always valid
}

// Prints rank 8 first, each rank labelled, with "." for an empty square and file letters below.
std::string summary(const Position& pos) {
  const Board& b = pos.board();
  std::string out;
  for (int r = 7; r >= 0; --r) {
    out += char('1' + r);
    out += ' ';
    for (int f = 0; f < 8; ++f) {
      Square s = make_square(File(f), Rank(r));
      if (auto c = pos.colour_at(s)) out += piece_char(*c, b.role_at(s));
      else out += '.';
      out += ' ';
    }
    out += '\n';
  }
  out += "  a b c d e f g h\n";
  out += b.side == Colour::White ? "White to move" : "Black to move";
  if (pos.in_check()) out += ", in check";
  out += '\n';
  out += "castling " + b.castling.to_fen_field() + ", en passant ";
  if (auto ep = b.ep_square()) out += square_name(*ep);
  else out += '-';
  out += ", halfmove clock " + std::to_string(pos.halfmove_clock()) + ", move " +
         std::to_string(pos.fullmove_number()) + '\n';
  return out;
}

}  // namespace varo
