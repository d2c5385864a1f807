#include "moves/san.hpp"

#include "moves/generator.hpp"

namespace varo {

namespace {

constexpr char PIECE_LETTERS[] = "PNBRQK";

bool is_short_castling(const Move& m) { return index(file_of(m.destination)) > index(file_of(m.origin)); }

}  // namespace

std::string move_to_san(const Position& pos, const Move& m) {
  std::string out;
  if (m.is_castling()) {
    out = is_short_castling(m) ? "O-O" : "O-O-O";
  } else {
    Role role = pos.board().role_at(m.origin);
    if (role == Role::Pawn) {
      if (m.is_capture()) {
        out += file_char(file_of(m.origin));
        out += 'x';
      }
    } else {
      out += PIECE_LETTERS[index(role)];
      // Rivals: other units of the role that attack the destination and may legally go there.
      Colour us = pos.side_to_move();
      Bitboard rivals = 0;
      for (Bitboard c = pos.board().pieces(us, role) & ~bb::of(m.origin); c;) {
        Square s = bb::pop(c);
        if (bb::has(attacks_of(role, us, s, pos.board().occupied()), m.destination) &&
            find_legal_move(pos, s, m.destination, std::nullopt))
          rivals |= bb::of(s);
      }
      if (rivals) {
        if (!(rivals & bb::file(file_of(m.origin)))) out += file_char(file_of(m.origin));
        else if (!(rivals & bb::rank(rank_of(m.origin)))) out += rank_char(rank_of(m.origin));
        else out += square_name(m.origin);
      }
      if (m.is_capture()) out += 'x';
    }
    out += square_name(m.destination);
    if (auto p = m.promotion()) {
      out += '=';
      out += PIECE_LETTERS[index(*p)];
    }
  }
  Position next = pos.after(m.origin, m.destination, m.promotion());
  if (next.in_check()) out += has_legal_move(next) ? '+' : '#';
  return out;
}

Expected<Move, MoveParseError> move_from_san(const Position& pos, std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return Unexpected{MoveParseError::Malformed};
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?'))
    text.remove_suffix(1);
  if (text.empty()) return Unexpected{MoveParseError::Malformed};

  const Board& b = pos.board();
  Colour us = b.side;
  bool castle_short = text == "O-O" || text == "0-0" || text == "o-o";
  bool castle_long = text == "O-O-O" || text == "0-0-0" || text == "o-o-o";
  if (castle_short || castle_long) {
    MoveList list;
    legal_moves(pos, list, SquareSet::of(b.king(us)), SquareSet::full());
    for (const Move& m : list)
      if (m.is_castling() && is_short_castling(m) == castle_short) return m;
    return Unexpected{MoveParseError::NoSuchMove};
  }

  Role role = Role::Pawn;
  switch (text.front()) {
    case 'N': role = Role::Knight; break;
    case 'B': role = Role::Bishop; break;
    case 'R': role = Role::Rook; break;
    case 'Q': role = Role::Queen; break;
    case 'K': role = Role::King; break;
    default: break;
  }
  if (role != Role::Pawn) text.remove_prefix(1);

  std::optional<Role> promotion;
  if (auto eq = text.find('='); eq != std::string_view::npos) {
    if (eq + 2 != text.size()) return Unexpected{MoveParseError::Malformed};
    auto p = role_from_char(text[eq + 1]);
    if (!p || *p == Role::Pawn || *p == Role::King) return Unexpected{MoveParseError::Malformed};
    promotion = p;
    text = text.substr(0, eq);
  }

  char kept[16];
  std::size_t n = 0;
  for (char c : text) {
    if (c == '-' || c == 'x') continue;
    if (n == sizeof kept) return Unexpected{MoveParseError::Malformed};
    kept[n++] = c;
  }
  if (n < 2) return Unexpected{MoveParseError::Malformed};
  auto to = parse_square(std::string_view(kept + n - 2, 2));
  if (!to) return Unexpected{MoveParseError::Malformed};
  Bitboard from_mask = b.pieces(us, role);
  bool file_seen = false, rank_seen = false;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    char c = kept[i];
    if (auto f = parse_file(std::string_view(&kept[i], 1)); f && !file_seen) {
      file_seen = true;
      from_mask &= bb::file(*f);
    } else if (c >= '1' && c <= '8' && !rank_seen) {
      rank_seen = true;
      from_mask &= bb::rank(Rank(c - '1'));
    } else {
      return Unexpected{MoveParseError::Malformed};
    }
  }

  MoveList list;
  legal_moves(pos, list, SquareSet(from_mask), SquareSet::of(*to));
  std::optional<Move> found;
  for (const Move& m : list) {
    if (m.is_castling() || m.promotion() != promotion) continue;
    if (found) return Unexpected{MoveParseError::Ambiguous};
    found = m;
  }
  if (!found) return Unexpected{MoveParseError::NoSuchMove};
  return *found;
}

}  // namespace varo
