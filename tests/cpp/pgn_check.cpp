// Checks of the SAN and PGN core, built without Python and run by `make test`:
//
//   cmake -S . -B build/cpp-tests -DVARO_PYTHON=OFF -DVARO_TESTS=ON
//   cmake --build build/cpp-tests --target varo_pgn_check
//   build/cpp-tests/varo_pgn_check tests/data/pgn/*.pgn tests/data/perft.txt
//
// Differential: the core's SAN reader and writer against references built on full
// legal-move lists, on every position of the given PGN files and of random walks from the
// positions of a perft file (.txt), for every legal move's SAN and its variants and for
// random texts; on the same positions, the make-move without a hash and the checkers and
// pins kept per position against the hashed make-move and a fresh computation. Round
// trip: every game written and read back is equal, and writing is stable. Then a table of
// small texts with the games, tags, nodes or errors each must give, and a game nested
// 200,000 variations deep. Prints failures; exits 1 if any.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fen/fen.hpp"
#include "game/game.hpp"
#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "pgn/read.hpp"
#include "pgn/skim.hpp"
#include "pgn/words.hpp"
#include "pgn/write.hpp"
#include "variant/classic.hpp"

using namespace varo;
using pgn::read::Status;

namespace {

// Counts every failed check across the whole run; main's exit status is 1 whenever it is nonzero.
int failures = 0;

// Every failure is counted, but only the first 40 are printed, so one broken rule repeated over
// thousands of positions cannot flood the output; the final count still gives the total.
void fail(const std::string& what) {
  if (++failures <= 40) std::printf("FAIL %s\n", what.c_str());
}

// Turns a parse result into one comparable string: the error's text on failure, else origin and
// destination names, promotion byte and flags joined by slashes. compare_san compares the reader
// and the reference only through this string, so they agree only when the error kind, or all four
// move fields, are the same.
std::string describe(const Expected<Move, MoveParseError>& r) {
  if (!r) return std::string(move_parse_error_text(r.error()));
  return square_name(r->origin) + square_name(r->destination) + "/" + std::to_string(r->promotion_byte) + "/" +
         std::to_string(r->flags);
}

// Tells short castling from long by direction alone: the side is short when the destination lies
// on a higher file than the origin.
bool is_short(const Move& m) { return index(file_of(m.destination)) > index(file_of(m.origin)); }

// The reader's rules, answered from the whole legal-move list.
Expected<Move, MoveParseError> reference_from_san(const Position& pos, std::string_view text) {
  // Any byte at or above 0x80 makes the text malformed before anything else is looked at, so
  // non-ASCII text never reaches the move matching.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return Unexpected{MoveParseError::Malformed};
  // Trailing check, mate and annotation marks are stripped in any number and order, so "Nf3+!?" is
  // read as "Nf3".
  while (!text.empty() && (text.back() == '+' || text.back() == '#' || text.back() == '!' || text.back() == '?'))
    text.remove_suffix(1);
  // Text made only of such marks, such as "+" or "#!", is malformed.
  if (text.empty()) return Unexpected{MoveParseError::Malformed};
  MoveList list;
  legal_moves(pos, list);
  // Castling is recognised only when the whole text is one of these spellings; a mix such as "O-0"
  // falls through to the piece-move path below.
  bool castle_short = text == "O-O" || text == "0-0" || text == "o-o";
  bool castle_long = text == "O-O-O" || text == "0-0-0" || text == "o-o-o";
  if (castle_short || castle_long) {
    // The first legal castling move on the asked side answers; with none, the answer is NoSuchMove
    // even though the text was well formed.
    for (const Move& m : list)
      if (m.is_castling() && is_short(m) == castle_short) return m;
    return Unexpected{MoveParseError::NoSuchMove};
  }
  std::optional<Role> role;
  // Only a capital letter sets the role, so a lower-case 'b' stays a file and the move is then a
  // pawn's.
  if (std::string_view("NBRQK").find(text.front()) != std::string_view::npos) {
    role = role_from_char(text.front());
    text.remove_prefix(1);
  }
  std::optional<Role> promotion;
  // A promotion must be '=' and exactly one letter at the very end: "e8=" and "e8=QQ" are
  // malformed, and so is a pawn or king as the promoted role.
  if (auto eq = text.find('='); eq != std::string_view::npos) {
    if (eq + 2 != text.size()) return Unexpected{MoveParseError::Malformed};
    auto p = role_from_char(text[eq + 1]);
    if (!p || *p == Role::Pawn || *p == Role::King) return Unexpected{MoveParseError::Malformed};
    promotion = p;
    text = text.substr(0, eq);
  }
  // Hyphens and capture marks are dropped wherever they stand, so "Ng1-f3", "Ngxf3" and "Nf3" are
  // matched alike; a capture mark is never checked against the move.
  std::string kept;
  for (char c : text)
    if (c != '-' && c != 'x') kept += c;
  // The last two kept characters must name the destination square.
  if (kept.size() < 2) return Unexpected{MoveParseError::Malformed};
  auto to = parse_square(std::string_view(kept).substr(kept.size() - 2));
  if (!to) return Unexpected{MoveParseError::Malformed};
  std::optional<File> file;
  std::optional<Rank> rank;
  // Every character before the destination is a disambiguator, with at most one file and one rank
  // in either order: "Ng1f3" keeps file g and rank 1, while "Nggf3" is malformed because the
  // second 'g' is neither a new file nor a digit.
  for (std::size_t i = 0; i + 2 < kept.size(); ++i) {
    if (auto f = parse_file(std::string_view(&kept[i], 1)); f && !file) file = f;
    else if (kept[i] >= '1' && kept[i] <= '8' && !rank) rank = Rank(kept[i] - '1');
    else return Unexpected{MoveParseError::Malformed};
  }
  std::optional<Move> found;
  // Every non-castling legal move with the right destination, promotion, role and origin hints is
  // a candidate; a second candidate makes the text Ambiguous. With no letter the role must be a
  // pawn, which is how "f6" finds the en-passant capture in the cases below, and a promotion move
  // never matches text without '='.
  for (const Move& m : list) {
    if (m.is_castling() || m.destination != *to || m.promotion() != promotion) continue;
    if (pos.board().role_at(m.origin) != role.value_or(Role::Pawn)) continue;
    if ((file && file_of(m.origin) != *file) || (rank && rank_of(m.origin) != *rank)) continue;
    if (found) return Unexpected{MoveParseError::Ambiguous};
    found = m;
  }
  if (!found) return Unexpected{MoveParseError::NoSuchMove};
  return *found;
}

// The writer's disambiguation, from the whole legal-move list: the origin's file, else its
// rank, else both, when another unit of the role may legally go to the same square.
std::string reference_hint(const Position& pos, const Move& m, const MoveList& list) {
  // Pawns and castling never carry a hint; the only rivals are other units of the same role with a
  // legal non-castling move to the same destination.
  Role role = pos.board().role_at(m.origin);
  if (role == Role::Pawn || m.is_castling()) return "";
  bool any = false, same_file = false, same_rank = false;
  for (const Move& o : list) {
    if (o.is_castling() || o.origin == m.origin || o.destination != m.destination) continue;
    if (pos.board().role_at(o.origin) != role) continue;
    any = true;
    same_file |= file_of(o.origin) == file_of(m.origin);
    same_rank |= rank_of(o.origin) == rank_of(m.origin);
  }
  // Worked: knights on b1 and f1 that both reach d2 differ in file, so the hint is "b"; rooks on
  // a1 and a3 that both reach a2 share a file but not a rank, so the hint is "1"; only when one
  // rival shares the file and another the rank is the full square given.
  if (!any) return "";
  if (!same_file) return std::string(1, file_char(file_of(m.origin)));
  if (!same_rank) return std::string(1, rank_char(rank_of(m.origin)));
  return square_name(m.origin);
}

// The core reader and the reference read the same text, and their described results, errors
// included, must match exactly.
void compare_san(const Position& pos, const std::string& text) {
  auto mine = move_from_san(pos, text);
  auto reference = reference_from_san(pos, text);
  if (describe(mine) != describe(reference))
    fail("san \"" + text + "\" in " + format_fen(pos) + ": " + describe(mine) + " vs " + describe(reference));
}

// The characters random texts are drawn from: piece letters, the castling characters, files,
// ranks, and the separators and suffixes the reader treats specially, so random words often come
// close to real moves.
const std::string SAN_ALPHABET = "NBRQKOo0abcdefghx12345678-=+#";

// The make-move without a hash and the checks each position keeps, against the hashed
// make-move and the checkers and pins found afresh through the slider lookups: the same
// board after every legal move, the same checkers and pinned units; and the attack test
// along the rays against the one through the lookups, on every square for both colours.
void compare_make(const Position& pos, const MoveList& list) {
  // The FEN is formatted once and reused in every failure message for this position.
  const std::string fen = format_fen(pos);
  for (const Move& m : list) {
    const Role role = pos.board().role_at(m.origin);
    // Both make-moves get the same origin, destination and promotion; the unhashed one also takes
    // the moving role, read from the origin square before the move.
    const Position hashed = pos.after(m.origin, m.destination, m.promotion());
    const Position unhashed = pos.after_unhashed(m.origin, m.destination, m.promotion(), role);
    const std::string what = " after " + square_name(m.origin) + square_name(m.destination) + " in " + fen;
    if (!(unhashed == hashed)) fail("unhashed make-move differs" + what);
    // Checkers and pins are recomputed from the hashed result's board, and both positions must
    // carry exactly those bitboards.
    const Board::Checks fresh = hashed.board().find_checks();
    for (const Position* p : {&hashed, &unhashed})
      if (p->checkers().bits != fresh.checkers || p->pinned().bits != fresh.pinned)
        fail("checkers or pins differ from the slider lookups" + what);
  }
  const Board& b = pos.board();
  for (int s = 0; s < 64; ++s)
    for (Colour by : {Colour::White, Colour::Black})
      for (Bitboard occ : {b.occupied(), b.occupied() ^ b.pieces(~by, Role::King)})
        if (b.attacked_by_rays(Square(s), occ, by) != b.attacked(Square(s), occ, by))
          fail("attack test along the rays differs on " + square_name(Square(s)) + " in " + fen);
}

// Every legal move's SAN and its variants, and random texts.
void compare_position(const Position& pos, std::mt19937& rng) {
  // The make-move and attack checks run on the full legal list first, then the SAN checks below
  // run on the same list.
  MoveList list;
  legal_moves(pos, list);
  compare_make(pos, list);
  for (const Move& m : list) {
    std::string san = move_to_san(pos, m);
    compare_san(pos, san);
    std::string from = square_name(m.origin), to = square_name(m.destination);
    Role role = pos.board().role_at(m.origin);
    std::string letter = role == Role::Pawn ? "" : std::string(1, "PNBRQK"[index(role)]);
    // For piece moves, the written SAN must be the role letter, the reference hint, 'x' on
    // captures and the destination, with at most one trailing '+' or '#'; whether that mark is
    // right is not checked here.
    if (role != Role::Pawn && !m.is_castling()) {
      std::string want = letter + reference_hint(pos, m, list) + (m.is_capture() ? "x" : "") + to;
      if (san != want && san != want + "+" && san != want + "#")
        fail("san written \"" + san + "\" in " + format_fen(pos) + ", wanted " + want);
    }
    // Other spellings for each move: long form, hyphenated, file with a capture mark, rank only,
    // bare destination, a queen promotion and a lower-case knight promotion from the origin file.
    // Many are illegal or ambiguous for the move at hand; the only demand is that the reader and
    // the reference agree. For pawns `letter` is empty, so the first is plain "e2e4".
    compare_san(pos, letter + from + to);
    compare_san(pos, letter + from + "-" + to);
    compare_san(pos, letter + std::string(1, from[0]) + "x" + to);
    compare_san(pos, letter + std::string(1, from[1]) + to);
    compare_san(pos, letter + to);
    compare_san(pos, letter + to + "=Q");
    compare_san(pos, from[0] + to + "=n");
  }
  // Castling is settled apart from the other moves: asked for in every position, legal or not.
  for (const char* t : {"O-O", "O-O-O"}) compare_san(pos, t);
  // Twelve random texts of one to six characters per position; `rng` is shared across the whole
  // run, so which texts a position gets depends on everything read before it.
  for (int i = 0; i < 12; ++i) {
    std::string t;
    int len = 1 + int(rng() % 6);
    for (int k = 0; k < len; ++k) t += SAN_ALPHABET[rng() % SAN_ALPHABET.size()];
    compare_san(pos, t);
  }
}

void san_differential(const char* path, std::mt19937& rng) {
  auto source = pgn::Source::open(path);
  pgn::read::MainlineReader r(std::move(*source), true);
  pgn::read::MainLine line;
  std::uint64_t positions = 0;
  // Reading stops at the first status other than Game, whether the end of the file or a failure.
  while (r.next(line) == Status::Game) {
    Position pos = line.start;
    // Each position is compared before the played move is applied, so the position after a game's
    // last move is not compared.
    for (const Move& played : line.moves) {
      ++positions;
      compare_position(pos, rng);
      pos = pos.after(played.origin, played.destination, played.promotion());
    }
  }
  std::printf("san: %llu positions compared\n", (unsigned long long)positions);
}

// Random walks of up to 80 plies from each position of a perft file ("variant;FEN;...").
void san_walks(const char* path, std::mt19937& rng) {
  // Each line is "variant;FEN;...": the text between the first and second ';' is parsed as the
  // FEN, the variant name is not read, and moves are made with Position::after.
  std::ifstream in(path);
  std::string text;
  std::uint64_t positions = 0;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    auto fen = text.substr(text.find(';') + 1);
    auto start = parse_fen(fen.substr(0, fen.find(';')));
    if (!start) {
      fail("perft file FEN: " + text);
      continue;
    }
    // Twenty walks of at most 80 plies from each start, so up to 1,600 compared positions per
    // line; a walk ends early when no legal move remains.
    for (int walk = 0; walk < 20; ++walk) {
      Position pos = *start;
      for (int ply = 0; ply < 80; ++ply) {
        ++positions;
        compare_position(pos, rng);
        MoveList list;
        legal_moves(pos, list);
        if (list.empty()) break;
        const Move& m = list[int(rng() % unsigned(list.size()))];
        pos = pos.after(m.origin, m.destination, m.promotion());
      }
    }
  }
  std::printf("san walks: %llu positions compared\n", (unsigned long long)positions);
}

// Reads every game in a text: failed games are skipped, and their messages are appended to
// `errors` when it is given. Reading ends at the first status that is neither a game nor a
// failure, such as the end or a memory error; `skip` goes to the reader unchanged.
std::vector<pgn::Game> read_all(std::string_view text, std::vector<std::string>* errors = nullptr,
                                bool skip = false) {
  pgn::read::Reader r(pgn::Source::borrowed(text), skip);
  std::vector<pgn::Game> out;
  for (;;) {
    pgn::Game g;
    Status s = r.next(g);
    if (s == Status::Game) out.push_back(std::move(g));
    else if (s == Status::Failed) {
      if (errors) errors->push_back(r.error().message());
    } else {
      break;
    }
  }
  return out;
}

void round_trip(const char* path) {
  auto source = pgn::Source::open(path);
  pgn::read::Reader r(std::move(*source), false);
  pgn::Game g;
  std::uint64_t games = 0;
  while (r.next(g) == Status::Game) {
    ++games;
    std::string text = pgn::write::to_string(g);
    auto back = read_all(text);
    // A written game that reads back as zero games or as several is reported, and the remaining
    // checks for that game are skipped.
    if (back.size() != 1) {
      fail("round trip: " + std::to_string(back.size()) + " games from\n" + text);
      continue;
    }
    // Tags come back roster first, and moves as SAN of their positions: compare the main
    // line's moves, the comment and result; a second trip gives the same tree and text.
    std::vector<Move> read, again;
    // Only main-line moves, the game comment and the result are compared with the original here;
    // the second trip compares whole trees, and writing the read-back game must reproduce the
    // first text byte for byte.
    for (pgn::NodeView n : g.tree.mainline()) read.push_back(n.move());
    for (pgn::NodeView n : back[0].tree.mainline()) again.push_back(n.move());
    if (read != again || back[0].comment != g.comment || back[0].result != g.result)
      fail("round trip differs:\n" + text);
    auto twice = read_all(pgn::write::to_string(back[0]));
    if (twice.size() != 1 || !(twice[0].tree == back[0].tree)) fail("second round trip differs:\n" + text);
    if (pgn::write::to_string(back[0]) != text) fail("writing is not stable:\n" + text);
    // mainline_game replays the main line, and its ply count must equal the tree's main-line
    // length.
    auto played = g.mainline_game();
    if (!played) fail("mainline_game: " + played.error().message());
    else if (played->ply() != g.tree.mainline_size()) fail("mainline_game ply");
  }
  std::printf("round trip: %llu games\n", (unsigned long long)games);
}

// A text and what it must read as: one line per game or error, as summarise() writes it.
struct Case {
  // The input text, read as one document that may hold several games.
  const char* text;
  // The expected summary: one '|'-terminated entry per game or error, in reading order.
  const char* expect;
  // Handed to the reader as its skip flag; the two cases that differ only here show that with it
  // set, a game holding an illegal move is dropped with no error entry.
  bool skip = false;
};

// Writes a line as space-separated SAN, with the comments before and after each node in braces,
// each NAG as '$' and its number, and each variation in parentheses straight after its node,
// recursing into it; "1. e4 (1. d4) e5" gives "e4(d4) e5".
std::string summarise_line(const pgn::Tree& t, pgn::LineView line) {
  std::string s;
  for (pgn::NodeView n : line) {
    if (!s.empty()) s += ' ';
    if (!n.comment_before().empty()) s += "{" + std::string(n.comment_before()) + "}";
    s += n.san();
    for (auto nag : n.nags()) {
      s += '$';
      s += std::to_string(nag);
    }
    if (!n.comment_after().empty()) s += "{" + std::string(n.comment_after()) + "}";
    for (auto v : n.variations()) {
      s += '(';
      s += summarise_line(t, v);
      s += ')';
    }
  }
  return s;
}

// Each game becomes "game", its headers as [key=value], its comment in braces, its main line if
// any and its result text, joined by spaces; each failure becomes "error " and the reader's
// message; any other status ends the summary.
std::string summarise(std::string_view text, bool skip) {
  pgn::read::Reader r(pgn::Source::borrowed(text), skip);
  std::string out;
  for (;;) {
    pgn::Game g;
    Status s = r.next(g);
    if (s == Status::Game) {
      std::vector<std::string> parts{"game"};
      for (const auto& [k, v] : g.headers) parts.push_back("[" + k + "=" + v + "]");
      if (!g.comment.empty()) parts.push_back("{" + g.comment + "}");
      if (std::string moves = summarise_line(g.tree, g.tree.mainline()); !moves.empty()) parts.push_back(moves);
      parts.push_back(std::string(pgn::result_text(g.result)));
      for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
      out += "|";
    } else if (s == Status::Failed) {
      out += "error " + r.error().message() + "|";
    } else {
      break;
    }
  }
  return out;
}

// Covers tag syntax, move numbers, NAG bounds ($65535 accepted, $65536 refused), joining of
// adjacent comments, variation errors, the Result tag yielding to a written terminator, the
// handling of non-ASCII bytes, and recovery after an error: the reader resumes at a tag section
// after a blank line, while without the blank line the next game is not reported.
const Case CASES[] = {
    {"", ""},
    {"  \n\n \t\n", ""},
    {"1. e4 e5", "game e4 e5 *|"},
    {"[A \"1\"] [B \"2\"]\n1. e4 *", "game [A=1] [B=2] e4 *|"},
    {"[A \"1\"]\n[B \"2\"]   \n1. e4 *", "game [A=1] [B=2] e4 *|"},
    {"[A \"a \\\"quoted\\\" word\"] *", "game [A=a \"quoted\" word] *|"},
    {"[A \"x]\n", "error line 1, column 1: unterminated tag value|"},
    {"[A x]\n", "error line 1, column 1: malformed tag pair|"},
    {"  [\"x\"]\n", "error line 1, column 3: malformed tag pair|"},
    {"1.e4 e5 2.Nf3", "game e4 e5 Nf3 *|"},
    {"1. e4 1... e5 2. Nf3", "game e4 e5 Nf3 *|"},
    {"1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 5. Nxf7+!?", "game e4 e5 Nf3 Nc6 Bc4 Nd4 Nxe5 Qg5 Nxf7+$5 *|"},
    {"1. e4 ! $14", "game e4$1$14 *|"},
    {"1. 0-0", "error line 1, column 4: no such legal move: 0-0|"},
    {"1. e4 {a   b\n  c} {d}", "game e4{a b c d} *|"},
    {"{start} 1. e4 (1. d4 {c} d5) e5", "game {start} e4(d4{c} d5) e5 *|"},
    {"1. e4 ( {why} 1. d4 )", "game e4({why}d4) *|"},
    {"1. e4 ()", "game e4() *|"},
    {"1. e4 (1. d4) (1. c4) e5", "game e4(d4)(c4) e5 *|"},
    {"1. e4 (", "error line 1, column 1: unterminated variation|"},
    {"1. e4 (\n1. d4", "error line 2, column 1: unterminated variation|"},
    {"1. e4 (1. d4 *", "error line 1, column 15: unterminated variation|"},
    {"1. e4 $x", "error line 1, column 7: malformed movetext: x|"},
    {"1. e4 $0 $65535", "game e4$0$65535 *|"},
    {"1. e4 $65536", "error line 1, column 7: malformed movetext: 65536|"},
    {"[Result \"0-1\"]\n1. e4 e5 1-0", "game [Result=0-1] e4 e5 1-0|"},
    {"[Result \"0-1\"]\n1. e4 e5", "game [Result=0-1] e4 e5 0-1|"},
    {"[Variant \"Fischer Random\"]\n1. e4 *", "game [Variant=Fischer Random] e4 *|"},
    {"[Event \"x\"]\n[Variant \"Atomic\"]\n1. e4 *", "error line 2, column 1: unknown variant: Atomic|"},
    {"[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n*", "error line 1, column 1: the FEN tag is unreadable: not a legal position|"},
    {"%skip\n1. e4 %x", "error line 2, column 7: malformed movetext: %x|"},
    {"1. e5 *\n\n[A \"1\"]\n1. d4 *", "error line 1, column 4: no such legal move: e5|game [A=1] d4 *|"},
    {"1. e5 *\n\n[A \"1\"]\n1. d4 *", "game [A=1] d4 *|", true},
    {"1. e5 *\n[A \"1\"]\n1. d4 *", "error line 1, column 4: no such legal move: e5|"},
    {"1. Nc3 Nc6 2. Nf3 Nf6 3. Nd5 Nd4 4. Ne5 Nb5 5. Nc4 Ne4 6. Nb4 Nc5 7. Nd3 *",
     "game Nc3 Nc6 Nf3 Nf6 Nd5 Nd4 Ne5 Nb5 Nc4 Ne4 Nb4 Nc5 Nd3 *|"},
    {"1. Nf3 Nf6 2. Nc3 Nc6 3. Ne4 Ne5 4. Nd4 Nd5 5. Nb5 Nb4 6. Nc5 *",
     "game Nf3 Nf6 Nc3 Nc6 Ne4 Ne5 Nd4 Nd5 Nb5 Nb4 Nc5 *|"},
    {"1. Nf3 Nf6 2. Nc3 Nc6 3. Ne4 Ne5 4. Nd4 Nd5 5. Nb5 Nb4 6. Nd6+ *",
     "error line 1, column 59: ambiguous move text: Nd6+|"},
    {"1. e4 e5 1-0 {trailing}\n\x1a", "game e4 e5 1-0|"},
    {"\xEF\xBB\xBF[A \"1\"]\n*", "game [A=1] *|"},
    {"[A \"1\"]\n\n[B \"2\"]\n1. e4 *", "game [A=1] *|game [B=2] e4 *|"},
    {"1. e4 {open\n\n[B \"2\"]\n1. d4 *", "error line 1, column 7: unterminated comment|game [B=2] d4 *|"},
    {"1. e4 {open\nstill", "error line 1, column 7: unterminated comment|"},
    {"1. e4 [B \"2\"]\n", "error line 1, column 7: malformed movetext: [|"},
    {"1. e4 e5 ]", "error line 1, column 10: malformed movetext: ]|"},
    {"1. e4 }", "error line 1, column 7: malformed movetext: }|"},
    {") 1. e4", "error line 1, column 1: no variation to close|"},
    {"( 1. e4", "error line 1, column 1: a variation of no move|"},
    {"[A \"\xE9t\xE9\"] 1. e5", "error line 1, column 14: no such legal move: e5|"},
    {"[A \"\xC3\xA9t\xC3\xA9\"] 1. e5", "error line 1, column 14: no such legal move: e5|"},
    {"[A \"\xE9t\xE9\"] *", "game [A=\xC3\xA9t\xC3\xA9] *|"},
    {"[\xC3\x89v \"1\"] *", "game [\xC3\x89v=1] *|"},
    {"1.\xC2\xA0" "e4 ;\xC2\xA0 a\xC2\xA0\xC2\xA0 b  \n e5", "game e4{a b} e5 *|"},
    // A line's encoding is only worked out when a byte above ASCII asks for it.
    {"[\xC9v \"1\"] *", "game [\xC3\x89v=1] *|"},
    {"[A \"x\"] {\xE9}\n1. e4 *", "game [A=x] {\xC3\xA9} e4 *|"},
    {"1. e4 {\xC3\xA9\xC3\xA9} e5 e5", "error line 1, column 15: no such legal move: e5|"},
    {"1. e4 {\xE9\xE9} e5 e5", "error line 1, column 15: no such legal move: e5|"},
    {"1. e4 e4 {\xC3\xA9}", "error line 1, column 7: no such legal move: e4|"},
    {"1. e4 e5\xC3\xA9", "error line 1, column 7: malformed movetext: e5\xC3\xA9|"},
    {"1. e4 e5\xE9 Nf3", "error line 1, column 7: malformed movetext: e5\xC3\xA9|"},
    {"1. e4 e5 2. Ke2 Ke7 3. Ke3 Ke6 4. Kd3 d5 5. exd5+ Kxd5 *",
     "game e4 e5 Ke2 Ke7 Ke3 Ke6 Kd3 d5 exd5+ Kxd5 *|"},
    {"1. e4 e5 2. Ke2 Ke7 3. Ke3 Ke6 4. Kf4 *", "error line 1, column 35: no such legal move: Kf4|"},
    {"1. e4 d5 2. e5 f5 3. exf6 *", "game e4 d5 e5 f5 exf6 *|"},
    // The SAN reader takes any pawn that reaches the square: here the en-passant capture.
    {"1. e4 d5 2. e5 f5 3. f6 *", "game e4 d5 e5 f5 f6 *|"},
    {"1. e4 d5 2. e5 f5 3. exf6 Nc6 4. f7+ Kd7 5. fxg8=Q *", "game e4 d5 e5 f5 exf6 Nc6 f7+ Kd7 fxg8=Q *|"},
    {"1. e4 d5 2. e5 f5 3. exf6 Nc6 4. f7+ Kd7 5. fxg8 *", "error line 1, column 45: no such legal move: fxg8|"},
};

// Every case's summary must equal its expectation exactly; a mismatch prints the text with both
// summaries.
void cases() {
  for (const Case& c : CASES) {
    std::string got = summarise(c.text, c.skip);
    if (got != c.expect) fail(std::string("case ") + c.text + "\n  got    " + got + "\n  wanted " + c.expect);
  }
}

// Writer cases: a text read, then written.
const Case WRITES[] = {
    {"", "*\n"},
    {"1. e4 {best} e5", "1. e4 {best} 1... e5 *\n"},
    {"1. e4 e5 2. Nf3 (2. Nc3 Nf6) Nc6", "1. e4 e5 2. Nf3 (2. Nc3 Nf6) 2... Nc6 *\n"},
    {"1. e4 !! $14", "1. e4 $3 $14 *\n"},
    {"[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 12\"]\n12... Nf6 13. Nc3",
     "[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 12\"]\n\n12... Nf6 13. Nc3 *\n"},
    {"[White \"a\"] [Event \"e\"] [X \"\\\\\\\"\"] *", "[Event \"e\"]\n[White \"a\"]\n[X \"\\\\\\\"\"]\n\n*\n"},
    {"1. e4 ()", "1. e4 () *\n"},
    {"1. e4 ({c} 1. d4)", "1. e4 ({c} 1. d4) *\n"},
};

// An empty text reads as no game, so a default Game is written instead and must give "*" alone.
// The cases show Event written before White, and a "1..." number restored after a comment or
// variation.
void writes() {
  for (const Case& c : WRITES) {
    auto games = read_all(c.text);
    std::string got = games.empty() ? pgn::write::to_string(pgn::Game{}) : pgn::write::to_string(games[0]);
    if (got != c.expect) fail(std::string("write ") + c.text + "\n  got    " + got + "  wanted " + c.expect);
  }
  // Comments that cannot be brace comments, and words that would start a "%" line.
  pgn::Game g = read_all("1. e4 e5")[0];
  // One game comment holds '}', the other thirty "%word" words; each must read back as the
  // collapsed comment with the same tree, and no written line may begin with '%'.
  g.comment = "a } b";
  std::string long_words;
  for (int i = 0; i < 30; ++i) long_words += "%word ";
  g.tree.set_comment(0, false, {});
  pgn::Game h = g;
  h.comment = long_words;
  for (const pgn::Game& x : {g, h}) {
    std::string text = pgn::write::to_string(x);
    auto back = read_all(text);
    if (back.size() != 1 || back[0].comment != pgn::read::collapse(x.comment) || !(back[0].tree == x.tree))
      fail("comment does not read back:\n" + text);
    // At the last line feed, text[at + 1] reads the string's terminating null character, which
    // std::string allows.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
      if (text[at + 1] == '%') fail("a line starts with %:\n" + text);
  }
  // From a played game: roster, result by checkmate, a flagless castling written as castling.
  auto played = Game::fresh(*classic_variant(), 0);
  for (const char* uci : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1h1"}) {
    // Moves are built from origin and destination alone, with no flags, so play must recognise
    // e1h1 as castling itself, and the writer must then show it as "O-O".
    Move m(*parse_square(std::string_view(uci, 2)), *parse_square(std::string_view(uci + 2, 2)));
    if (!played.play(m)) fail(std::string("cannot play ") + uci);
  }
  std::string text = pgn::write::to_string(pgn::Game::from_game(played));
  const char* want =
      "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n"
      "[Result \"*\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. O-O *\n";
  // A game from play must carry the seven roster tags with placeholder values and "*" as its
  // result.
  if (text != want) fail("from_game:\n" + text);
  // header_problem must refuse an empty name and names holding a space, a quote, a closing bracket
  // or a hyphen, and a value with a line break, while accepting a name made of letters, digits and
  // an underscore.
  for (const char* bad : {"", "a b", "a\"", "a]", "a-b"})
    if (!pgn::header_problem(bad, "v")) fail(std::string("header name accepted: ") + bad);
  if (!pgn::header_problem("A", "x\ny")) fail("header value with a line break accepted");
  if (pgn::header_problem("White_Elo2", "x")) fail("header name refused");
}

// Each "(1... d5 " opens inside the previous one, and all are closed at the end; reading, copying,
// comparing, writing and reading back must each cope with 200,000 levels of nesting.
void deep() {
  // 200,000 variations, each opened inside the last.
  const int depth = 200000;
  std::string text = "1. e4 e5 ";
  for (int i = 0; i < depth; ++i) text += "(1... d5 ";
  for (int i = 0; i < depth; ++i) text += ")";
  auto games = read_all(text);
  if (games.size() != 1) {
    fail("deep: not read");
    return;
  }
  pgn::Game copy = games[0];
  if (!(copy == games[0])) fail("deep: copy differs");
  std::string out = pgn::write::to_string(copy);
  auto back = read_all(out);
  if (back.size() != 1 || !(back[0] == copy)) fail("deep: written text reads back differently");
  // Prints the node count and written size; %zu matches the std::size_t values.
  std::printf("deep: %zu nodes, %zu bytes written\n", copy.tree.node_count(), out.size());
}

// A variation after every move of a real game, each holding a variation of its own: the
// reader plays the main line and each variation along in place and rebuilds the position
// before a move when a variation opens, so every opening must see that position.
std::string numbered(const Position& pos, const Move& m, bool always) {
  // White's moves always get "n. "; Black's get "n... " only when `always` is set, as at the start
  // of a text or a variation: after 1. e4, Black's e5 is "e5 " mid-line but "1... e5 " when it
  // opens a variation.
  std::string n = std::to_string(pos.fullmove_number());
  std::string prefix = pos.side_to_move() == Colour::White ? n + ". " : always ? n + "... " : "";
  return prefix + move_to_san(pos, m) + " ";
}

// Picks a legal move other than the played one, by `pick` modulo how many there are, so successive
// plies pick different indices; with no other move, the played move itself comes back and the
// caller stops there.
Move other_move(const Position& pos, const Move& played, std::size_t pick) {
  MoveList list;
  legal_moves(pos, list);
  std::vector<Move> others;
  for (const Move& m : list)
    if (!(m == played)) others.push_back(m);
  return others.empty() ? played : others[pick % others.size()];
}

// For at most the first three games, builds a text with a variation after every main-line move,
// reads it back, and checks that each main-line node holds one variation starting with the
// alternative move, whose second node holds its own variation starting with the other reply.
void variations_everywhere(const char* path) {
  auto source = pgn::Source::open(path);
  pgn::read::MainlineReader r(std::move(*source), false);
  pgn::read::MainLine line;
  for (int game = 0; game < 3 && r.next(line) == Status::Game; ++game) {
    std::string text;
    std::vector<Move> alternatives, nested;
    Position pos = line.start;
    for (std::size_t i = 0; i < line.moves.size(); ++i) {
      const Move m = line.moves[i];
      const Move alt = other_move(pos, m, i);
      text += numbered(pos, m, i == 0);
      // With no alternative, the text ends after this move, and the check below stops at
      // alternatives.size().
      if (alt == m) break;
      // ( alt reply (alt' ) reply' ): a second move in the variation, then a variation of that.
      const Position after_alt = pos.after(alt.origin, alt.destination, alt.promotion());
      MoveList replies;
      legal_moves(after_alt, replies);
      text += "( " + numbered(pos, alt, true);
      if (replies.size() >= 2) {
        // `reply` and `other` are neighbouring entries of the reply list, so they differ whenever
        // there are at least two replies.
        const Move reply = replies[i % replies.size()], other = replies[(i + 1) % replies.size()];
        text += numbered(after_alt, reply, true) + "( " + numbered(after_alt, other, true) + ") ";
        nested.push_back(other);
      } else {
        // Marks a ply with no nested variation; the check below treats a move whose origin equals
        // its destination as this mark.
        nested.push_back(Move{});
      }
      text += ") ";
      alternatives.push_back(alt);
      // The main line goes on from the played move, so the next variation opens from the position
      // after it.
      pos = pos.after(m.origin, m.destination, m.promotion());
    }
    text += "*\n";
    std::vector<std::string> errors;
    auto games = read_all(text, &errors);
    if (games.size() != 1) {
      fail("variations everywhere: not read: " + (errors.empty() ? std::string("?") : errors[0]));
      continue;
    }
    std::size_t i = 0;
    for (pgn::NodeView node : games[0].tree.mainline()) {
      if (i == alternatives.size()) break;
      auto vars = node.variations();
      // Moves are matched by origin, destination and promotion, leaving flags aside.
      const auto same = [](const Move& a, const Move& b) {
        return a.origin == b.origin && a.destination == b.destination && a.promotion_byte == b.promotion_byte;
      };
      if (vars.size() != 1 || vars[0].empty() || !same((*vars[0].begin()).move(), alternatives[i])) {
        fail("variations everywhere: ply " + std::to_string(i + 1));
        break;
      }
      if (nested[i].origin != nested[i].destination) {
        auto it = vars[0].begin();
        ++it;
        auto inner = (*it).variations();
        if (inner.size() != 1 || !same((*inner[0].begin()).move(), nested[i])) {
          fail("variations everywhere: nested at ply " + std::to_string(i + 1));
          break;
        }
      }
      ++i;
    }
  }
}

void sources() {
  auto dir = pgn::Source::open("/tmp");
  // Opening a directory must fail with EISDIR and opening a missing path with ENOENT, as errno
  // values.
  if (dir || dir.error() != EISDIR) fail("a directory opens");
  auto missing = pgn::Source::open("/nonexistent/x.pgn");
  if (missing || missing.error() != ENOENT) fail("a missing file opens");
  // A line far past the limit: a memory error, then the end.
  char name[] = "/tmp/varo_pgn_check_XXXXXX";
  // mkstemp replaces the six X's with a unique name and creates and opens the file; the file then
  // gets 3 MiB of 'a' with no line feed.
  int fd = ::mkstemp(name);
  if (fd < 0) {
    fail("cannot make a temporary file");
    return;
  }
  std::string path = name;
  {
    FILE* f = ::fdopen(fd, "wb");
    std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 3; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  auto s = pgn::Source::open(path);
  // The line limit is 1 MiB, a third of that single line, so the first read must end in
  // OutOfMemory and the next call must report End, not retry the line.
  s->set_line_limit(1 << 20);
  pgn::read::Reader r(std::move(*s), false);
  pgn::Game g;
  if (r.next(g) != Status::OutOfMemory) fail("endless line: no memory error");
  if (r.next(g) != Status::End) fail("endless line: no end after the memory error");
  std::remove(path.c_str());
}

}  // namespace

// The move-word splitter reads its common heads from fixed places; every word must split as
// the plain left-to-right scan below splits it, whatever follows on the line.
bool reference_split(std::string_view line, std::size_t i, pgn::read::SanParts& out) {
  const char* p = line.data();
  const std::size_t n = line.size();
  const char c0 = p[i];
  // A leading N, B, R, Q or K sets the role and is skipped; any other first character is read as
  // part of a pawn move.
  const Role role = c0 == 'N' ? Role::Knight : c0 == 'B' ? Role::Bishop : c0 == 'R' ? Role::Rook
                    : c0 == 'Q' ? Role::Queen : c0 == 'K' ? Role::King : Role::Pawn;
  i += role != Role::Pawn;
  unsigned char kept[4];
  std::size_t k = 0;
  // Files and ranks are kept, at most four, and 'x' is skipped wherever it stands; the first other
  // character ends the scan. "Nb1xc3" keeps b, 1, c, 3, and a fifth file or rank rejects the word.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if ((c >= 'a' && c <= 'h') || (c >= '1' && c <= '8')) {
      if (k == 4) return false;
      kept[k++] = c;
    } else if (c != 'x') {
      break;
    }
  }
  // The last two kept characters must be a file and then a rank; kept bytes are only a–h or 1–8,
  // so comparing against 'a' and '8' tells letters from digits.
  if (k < 2 || kept[k - 2] < 'a' || kept[k - 1] > '8') return false;
  std::uint8_t promotion = NONE_BYTE;
  // '=' must be followed by N, B, R or Q; '=' at the end of the line or before any other byte
  // rejects the word, whatever the role.
  if (i < n && p[i] == '=') {
    if (i + 1 == n) return false;
    switch (p[i + 1]) {
      case 'N': promotion = std::uint8_t(Role::Knight); break;
      case 'B': promotion = std::uint8_t(Role::Bishop); break;
      case 'R': promotion = std::uint8_t(Role::Rook); break;
      case 'Q': promotion = std::uint8_t(Role::Queen); break;
      default: return false;
    }
    i += 2;
  }
  // At most one check or mate mark is taken; the byte after the word, if any, must be ASCII and
  // not of the Word class, so a word that runs on into more letters or digits is rejected.
  if (i < n && (p[i] == '+' || p[i] == '#')) ++i;
  if (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || pgn::text::ASCII_CLASS[c] == pgn::text::Ascii::Word) return false;
  }
  // Kept characters before the destination narrow the origin mask, with at most one file and one
  // rank in either order: "Rh1a1" narrows it to h1, and with no hints the mask stays all squares.
  Bitboard mask = ~Bitboard(0);
  bool file_seen = false, rank_seen = false;
  for (std::size_t j = 0; j + 2 < k; ++j) {
    const unsigned char c = kept[j];
    if (c >= 'a') {
      if (file_seen) return false;
      file_seen = true;
      mask &= bb::file(File(c - 'a'));
    } else {
      if (rank_seen) return false;
      rank_seen = true;
      mask &= bb::rank(Rank(c - '1'));
    }
  }
  // `out` is filled only on success, so a rejected word leaves it as it was.
  out.role = role;
  out.to = make_square(File(kept[k - 2] - 'a'), Rank(kept[k - 1] - '1'));
  out.promotion = promotion;
  out.from_mask = mask;
  // `end` is the index just past the word, promotion and check mark included, where the reader
  // goes on.
  out.end = i;
  return true;
}

void split_words() {
  static constexpr std::string_view ALPHABET = "abh18x=Q+# -";
  static constexpr std::string_view LEADS[] = {"", "N", "K", "a", "h"};
  static constexpr std::string_view AFTER[] = {"", " ", "e4", ")"};
  std::uint64_t compared = 0;
  std::string word;
  for (int length = 1; length <= 5; ++length) {
    std::uint64_t total = 1;
    for (int i = 0; i < length; ++i) total *= ALPHABET.size();
    // 12 + 144 + 1,728 + 20,736 + 248,832 = 271,452 bodies, each tried under 5 leads and 4
    // endings, so 5,429,040 words before the filter below.
    for (std::uint64_t code = 0; code < total; ++code) {
      std::string body;
      // The code is read as base-12 digits, lowest first, so each string of this length over the
      // alphabet comes up exactly once.
      for (std::uint64_t c = code, i = 0; i < std::uint64_t(length); ++i, c /= ALPHABET.size())
        body += ALPHABET[c % ALPHABET.size()];
      for (std::string_view lead : LEADS)
        for (std::string_view after : AFTER) {
          word.assign(lead).append(body).append(after);
          // The reader hands over words that start with a piece or file letter.
          const char first = word[0];
          // Words are skipped unless they begin with a file letter, N or K; with the empty lead,
          // the body itself supplies that first character.
          if (!((first >= 'a' && first <= 'h') || first == 'N' || first == 'K')) continue;
          pgn::read::SanParts got{}, want{};
          const bool ok = pgn::read::split_san(word, 0, got), expected = reference_split(word, 0, want);
          ++compared;
          // The two must agree on success or failure, and on success on every field; when both
          // fail their outputs are not compared.
          if (ok != expected || (ok && (got.role != want.role || got.to != want.to || got.promotion != want.promotion ||
                                        got.from_mask != want.from_mask || got.end != want.end)))
            fail("split_san \"" + word + "\"");
        }
    }
  }
  std::printf("split words: %llu compared\n", static_cast<unsigned long long>(compared));
}

// The skim of whole lines byte by byte: what the wider skims must answer.
const char* reference_lines_skim_mark(const char* p, const char* limit, std::uint64_t& number, const char*& line) {
  // Walks from p to limit: each line feed adds one to `number` and sets `line` just past it; the
  // walk stops at the first byte the mark table flags, or at a '-' that is the first byte or
  // follows a byte for which ends_result_half holds. With no such byte it returns limit.
  const char* const start = p;
  for (; p < limit; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      ++number;
      line = p + 1;
    } else if (pgn::read::LINES_SKIM_MARK[c] || (c == '-' && (p == start || pgn::read::ends_result_half(p[-1])))) {
      return p;
    }
  }
  return limit;
}

// The skim of whole lines sixteen bytes at a time, and thirty-two on a CPU that has it,
// against the byte-by-byte rule: the mark found, the line feeds counted before it and the
// line after the last, on random texts (mostly plain movetext bytes, so marks fall anywhere
// in a block or several blocks on) from each of the first starts.
void skims(std::mt19937& rng) {
  static constexpr std::string_view PLAIN = "abcdefgh12345678 .NBRQKxO+#=\n0";
  static constexpr std::string_view MARKS = "-{}[];*%\x80\xff";
  const bool wide = pgn::read::cpu_has_wide_skim();
  std::uint64_t compared = 0;
  std::string text;
  for (int round = 0; round < 4000; ++round) {
    const std::size_t n = rng() % 160;
    // A byte comes from MARKS with odds of one in mark_odds, anywhere from one in 4 to one in 63,
    // and from PLAIN otherwise.
    const unsigned mark_odds = 4 + rng() % 60;
    text.clear();
    for (std::size_t i = 0; i < n; ++i)
      text += rng() % mark_odds ? PLAIN[rng() % PLAIN.size()] : MARKS[rng() % MARKS.size()];
    const char* const limit = text.data() + n;
    // Each text is skimmed from each of its first 40 offsets, fewer for short texts, so marks fall
    // at varied distances from the start and across block edges.
    for (std::size_t from = 0; from < std::min<std::size_t>(n, 40); ++from) {
      const char* p = text.data() + from;
      // `number` starts at 7 rather than zero, so a skim that resets the count instead of adding
      // to it is caught; `line` starts null and must stay null when no line feed is crossed.
      std::uint64_t want_number = 7;
      const char* want_line = nullptr;
      const char* const want = reference_lines_skim_mark(p, limit, want_number, want_line);
      for (const bool width : {false, true}) {
        // The 16-byte skim always runs; the 32-byte one only when cpu_has_wide_skim reports it.
        if (width && !wide) continue;
        std::uint64_t number = 7;
        const char* line = nullptr;
        const char* const got = pgn::read::next_lines_skim_mark(p, limit, number, line, width);
        ++compared;
        if (got != want || number != want_number || line != want_line)
          fail(std::string(width ? "32" : "16") + "-byte skim of \"" + text + "\" from " + std::to_string(from));
      }
    }
  }
  std::printf("skims: %llu compared%s\n", static_cast<unsigned long long>(compared),
              wide ? "" : " (no 32-byte skim on this CPU)");
}

int main(int argc, char** argv) {
  // The fixed seed makes every random text and walk repeat from run to run.
  std::mt19937 rng(12345);
  cases();
  split_words();
  skims(rng);
  writes();
  deep();
  sources();
  for (int i = 1; i < argc; ++i) {
    // A .txt argument is taken as a perft file and only walked; any other path is read as PGN for
    // the differential, round-trip and variation checks.
    if (std::string_view(argv[i]).ends_with(".txt")) {
      san_walks(argv[i], rng);
      continue;
    }
    san_differential(argv[i], rng);
    round_trip(argv[i]);
    variations_everywhere(argv[i]);
  }
  if (failures) std::printf("%d failures\n", failures);
  else std::printf("all checks pass\n");
  // The exit status is 1 when any check failed, even one whose message was not printed.
  return failures ? 1 : 0;
}
