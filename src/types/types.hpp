// Board values: squares, files, ranks, colours, roles and the small sets and
// pairs the rest of the library is written in, with their text forms: every piece letter
// the library reads goes through role_from_char.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varo {

enum class Colour : std::uint8_t { White, Black };
constexpr int COLOUR_NB = 2;
constexpr Colour operator~(Colour c) { return Colour(std::uint8_t(c) ^ 1); }

// The order of every per-role table in the library.
enum class Role : std::uint8_t { Pawn, Knight, Bishop, Rook, Queen, King };
constexpr int ROLE_NB = 6;

enum class File : std::uint8_t { A, B, C, D, E, F, G, H };
enum class Rank : std::uint8_t { R1, R2, R3, R4, R5, R6, R7, R8 };
constexpr int FILE_NB = 8;
constexpr int RANK_NB = 8;

// Square index = rank * 8 + file: a1 = 0, h1 = 7, a8 = 56, h8 = 63.
enum class Square : std::uint8_t {
  A1, B1, C1, D1, E1, F1, G1, H1,
  A2, B2, C2, D2, E2, F2, G2, H2,
  A3, B3, C3, D3, E3, F3, G3, H3,
  A4, B4, C4, D4, E4, F4, G4, H4,
  A5, B5, C5, D5, E5, F5, G5, H5,
  A6, B6, C6, D6, E6, F6, G6, H6,
  A7, B7, C7, D7, E7, F7, G7, H7,
  A8, B8, C8, D8, E8, F8, G8, H8,
};
constexpr int SQUARE_NB = 64;

// Optional byte-sized values (en-passant file, promotion role, ...) use 255 for "none".
constexpr std::uint8_t NONE_BYTE = 255;

constexpr Square make_square(File f, Rank r) { return Square(std::uint8_t(r) * 8 + std::uint8_t(f)); }
constexpr File file_of(Square s) { return File(std::uint8_t(s) & 7); }
constexpr Rank rank_of(Square s) { return Rank(std::uint8_t(s) >> 3); }
constexpr int index(Square s) { return std::uint8_t(s); }
constexpr int index(File f) { return std::uint8_t(f); }
constexpr int index(Rank r) { return std::uint8_t(r); }
constexpr int index(Colour c) { return std::uint8_t(c); }
constexpr int index(Role r) { return std::uint8_t(r); }
// The same square seen from the other side of the board (rank r becomes 7 - r).
constexpr Square flip_rank(Square s) { return Square(std::uint8_t(s) ^ 56); }

// A set of squares: bit i for square i.
struct SquareSet {
  std::uint64_t bits = 0;

  constexpr SquareSet() = default;
  constexpr explicit SquareSet(std::uint64_t b) : bits(b) {}
  static constexpr SquareSet of(Square s) { return SquareSet(std::uint64_t(1) << index(s)); }
  static constexpr SquareSet full() { return SquareSet(~std::uint64_t(0)); }

  constexpr bool contains(Square s) const { return (bits >> index(s)) & 1; }
  constexpr bool empty() const { return bits == 0; }
  constexpr explicit operator bool() const { return bits != 0; }
  constexpr int count() const { return std::popcount(bits); }
  constexpr bool more_than_one() const { return bits & (bits - 1); }
  // Precondition: not empty.
  constexpr Square lowest() const { return Square(std::countr_zero(bits)); }
  constexpr SquareSet with(Square s) const { return SquareSet(bits | of(s).bits); }
  constexpr SquareSet without(Square s) const { return SquareSet(bits & ~of(s).bits); }
  constexpr bool is_subset(SquareSet o) const { return (bits & ~o.bits) == 0; }

  constexpr SquareSet operator|(SquareSet o) const { return SquareSet(bits | o.bits); }
  constexpr SquareSet operator&(SquareSet o) const { return SquareSet(bits & o.bits); }
  constexpr SquareSet operator^(SquareSet o) const { return SquareSet(bits ^ o.bits); }
  constexpr SquareSet operator-(SquareSet o) const { return SquareSet(bits & ~o.bits); }
  constexpr SquareSet operator~() const { return SquareSet(~bits); }
  constexpr SquareSet& operator|=(SquareSet o) { bits |= o.bits; return *this; }
  constexpr SquareSet& operator&=(SquareSet o) { bits &= o.bits; return *this; }
  constexpr SquareSet& operator^=(SquareSet o) { bits ^= o.bits; return *this; }
  constexpr bool operator==(const SquareSet&) const = default;

  // Ascending iteration: take the lowest bit, clear it, repeat.
  struct iterator {
    std::uint64_t rest;
    constexpr Square operator*() const { return Square(std::countr_zero(rest)); }
    constexpr iterator& operator++() { rest &= rest - 1; return *this; }
    constexpr bool operator!=(const iterator& o) const { return rest != o.rest; }
  };
  constexpr iterator begin() const { return {bits}; }
  constexpr iterator end() const { return {0}; }
};

// A set of files: bit f for file f.
struct FileSet {
  std::uint8_t bits = 0;

  constexpr FileSet() = default;
  constexpr explicit FileSet(std::uint8_t b) : bits(b) {}
  static constexpr FileSet of(File f) { return FileSet(std::uint8_t(1u << index(f))); }

  constexpr bool contains(File f) const { return (bits >> index(f)) & 1; }
  constexpr bool empty() const { return bits == 0; }
  constexpr int count() const { return std::popcount(bits); }
  constexpr bool is_subset(FileSet o) const { return (bits & ~o.bits) == 0; }
  constexpr FileSet operator|(FileSet o) const { return FileSet(bits | o.bits); }
  constexpr FileSet operator&(FileSet o) const { return FileSet(bits & o.bits); }
  constexpr FileSet operator-(FileSet o) const { return FileSet(std::uint8_t(bits & ~o.bits)); }
  // Complement over the eight files only.
  constexpr FileSet operator~() const { return FileSet(std::uint8_t(~bits)); }
  constexpr bool operator==(const FileSet&) const = default;

  struct iterator {
    unsigned rest;
    constexpr File operator*() const { return File(std::countr_zero(rest)); }
    constexpr iterator& operator++() { rest &= rest - 1; return *this; }
    constexpr bool operator!=(const iterator& o) const { return rest != o.rest; }
  };
  constexpr iterator begin() const { return {bits}; }
  constexpr iterator end() const { return {0}; }
};

constexpr FileSet files_of(SquareSet s) {
  std::uint8_t f = 0;
  for (Square sq : s) f |= std::uint8_t(1u << index(file_of(sq)));
  return FileSet(f);
}

// One value per colour, White's first.
template <class T>
struct ByColour {
  T white{};
  T black{};
  constexpr T& operator[](Colour c) { return c == Colour::White ? white : black; }
  constexpr const T& operator[](Colour c) const { return c == Colour::White ? white : black; }
  constexpr bool operator==(const ByColour&) const = default;
};

// ---- Text forms ----

constexpr char file_char(File f) { return char('a' + index(f)); }
constexpr char rank_char(Rank r) { return char('1' + index(r)); }
constexpr char role_char(Role r) { return "pnbrqk"[index(r)]; }
// FEN letter: upper case for White.
constexpr char piece_char(Colour c, Role r) {
  return c == Colour::White ? "PNBRQK"[index(r)] : "pnbrqk"[index(r)];
}
constexpr std::string_view colour_name(Colour c) { return c == Colour::White ? "white" : "black"; }
inline std::string square_name(Square s) { return {file_char(file_of(s)), rank_char(rank_of(s))}; }

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Parsers: nullopt when the text is not exactly one value of the kind.
constexpr std::optional<File> parse_file(std::string_view t) {
  if (t.size() != 1) return std::nullopt;
  char c = ascii_lower(t[0]);
  if (c < 'a' || c > 'h') return std::nullopt;
  return File(c - 'a');
}

constexpr std::optional<Square> parse_square(std::string_view t) {
  if (t.size() != 2) return std::nullopt;
  char f = ascii_lower(t[0]);
  char r = t[1];
  if (f < 'a' || f > 'h' || r < '1' || r > '8') return std::nullopt;
  return make_square(File(f - 'a'), Rank(r - '1'));
}

constexpr std::optional<Role> role_from_char(char c) {
  switch (ascii_lower(c)) {
    case 'p': return Role::Pawn;
    case 'n': return Role::Knight;
    case 'b': return Role::Bishop;
    case 'r': return Role::Rook;
    case 'q': return Role::Queen;
    case 'k': return Role::King;
    default: return std::nullopt;
  }
}

// A promotion letter: n, b, r or q in either case.
constexpr std::optional<Role> promotion_from_char(char c) {
  auto r = role_from_char(c);
  if (r == Role::Pawn || r == Role::King) return std::nullopt;
  return r;
}

// A piece letter of SAN: N, B, R, Q or K, upper case only (a lower-case "b" is a file).
constexpr std::optional<Role> san_piece_from_char(char c) {
  if (c < 'A' || c > 'Z' || c == 'P') return std::nullopt;
  return role_from_char(c);
}

constexpr std::optional<Role> parse_role(std::string_view t) {
  if (t.size() != 1) return std::nullopt;
  return role_from_char(t[0]);
}

constexpr std::optional<Colour> parse_colour(std::string_view t) {
  if (t.size() > 5) return std::nullopt;
  char buf[5];
  for (std::size_t i = 0; i < t.size(); ++i) buf[i] = ascii_lower(t[i]);
  std::string_view low(buf, t.size());
  if (low == "w" || low == "white") return Colour::White;
  if (low == "b" || low == "black") return Colour::Black;
  return std::nullopt;
}

}  // namespace varo
