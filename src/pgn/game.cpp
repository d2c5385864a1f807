/*
 * Implements the PGN game model: error messages, the tag table, a flat move tree with shared text
 * and glyph buffers, read-only views over that tree, set-up from the Variant and FEN tags, and
 * conversion between a PGN Game and a played game. Nodes and lines are vector indices chained
 * through `next` fields. Every string and glyph lives in one growing buffer each and is addressed
 * by offset and size. Game::setup is built lazily from the headers, and clear and set_header drop
 * the cached result so that it is rebuilt.
 */
#include "pgn/game.hpp"

#include <cstring>
#include <functional>
#include <new>

#include "fen/fen.hpp"
#include "game/game.hpp"
#include "moves/generator.hpp"
#include "moves/san.hpp"
#include "pgn/text.hpp"
#include "variant/chess960.hpp"
#include "variant/classic.hpp"

namespace varo::pgn {

// ---- errors ----

std::string PgnError::kind_message() const {
  // Kinds that report the offending text append it after a fixed head; the other kinds ignore
  // `text`.
  auto with = [&](const char* head) { return std::string(head) + text; };
  switch (kind) {
    case ErrorKind::UnterminatedComment: return "unterminated comment";
    case ErrorKind::UnterminatedTagValue: return "unterminated tag value";
    case ErrorKind::MalformedTagPair: return "malformed tag pair";
    case ErrorKind::UnterminatedVariation: return "unterminated variation";
    case ErrorKind::NoVariationToClose: return "no variation to close";
    case ErrorKind::VariationOfNoMove: return "a variation of no move";
    case ErrorKind::NoSuchMove: return with("no such legal move: ");
    case ErrorKind::AmbiguousMove: return with("ambiguous move text: ");
    case ErrorKind::MalformedMovetext: return with("malformed movetext: ");
    case ErrorKind::UnknownVariant: return with("unknown variant: ");
    case ErrorKind::UnreadableFen: return with("the FEN tag is unreadable: ");
    case ErrorKind::UnplayableFen: return with("the FEN tag is unplayable: ");
    case ErrorKind::UnreadableInput: return with("the input could not be read: ");
  }
  // Reached only for a kind outside the listed enumerators, where the bare text is all there is to
  // show.
  return text;
}

std::string PgnError::message() const {
  if (line == 0) return kind_message();
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + kind_message();
}

// ---- headers ----

namespace {

// Tag names of one length often share it ("Event", "Round", "White", "Black"): their first
// bytes settle most comparisons without a call to memcmp.
bool same_name(const std::string& a, std::string_view b) {
  return a.size() == b.size() && (b.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), b.size()) == 0));
}

}  // namespace

std::size_t Headers::find(std::string_view name) const {
  // With no slot table yet, the few pairs are scanned in order. On both paths pairs_.size() is the
  // answer for "not found".
  if (slots_.empty()) {
    for (std::size_t i = 0; i < pairs_.size(); ++i)
      if (same_name(pairs_[i].first, name)) return i;
    return pairs_.size();
  }
  const std::size_t mask = slots_.size() - 1;
  // Linear probing over a power-of-two table: the masked hash gives the first slot, then later
  // slots wrap round until a match or a NO_PAIR slot ends the search.
  for (std::size_t s = std::hash<std::string_view>{}(name) & mask;; s = (s + 1) & mask) {
    const std::uint32_t i = slots_[s];
    if (i == NO_PAIR) return pairs_.size();
    if (pairs_[i].first == name) return i;
  }
}

void Headers::rehash() {
  // Starts at 64 slots and doubles until the table is at least twice the pair count, so it stays
  // at most half full and every probe meets a free slot. For example, 40 pairs give 128 slots.
  std::size_t size = 64;
  while (size < 2 * pairs_.size()) size *= 2;
  slots_.assign(size, NO_PAIR);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    std::size_t s = std::hash<std::string_view>{}(pairs_[i].first) & mask;
    while (slots_[s] != NO_PAIR) s = (s + 1) & mask;
    slots_[s] = std::uint32_t(i);
  }
}

void Headers::set(std::string_view name, std::string_view value) {
  const std::size_t i = find(name);
  if (i < pairs_.size()) {
    pairs_[i].second.assign(value);
    return;
  }
  // NO_PAIR is reserved as the empty-slot mark among the stored 32-bit indices, so a pair count
  // that would reach it is reported as memory running out.
  if (pairs_.size() >= NO_PAIR - 1) throw std::bad_alloc();
  pairs_.emplace_back(std::string(name), std::string(value));
  // The slot table is built once the pairs pass SCAN_LIMIT, and rebuilt whenever they would fill
  // more than half of it. Otherwise an existing table only takes the new index.
  if (pairs_.size() > SCAN_LIMIT && 2 * pairs_.size() > slots_.size()) rehash();
  else if (!slots_.empty()) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = std::hash<std::string_view>{}(name) & mask;
    while (slots_[s] != NO_PAIR) s = (s + 1) & mask;
    slots_[s] = std::uint32_t(pairs_.size() - 1);
  }
}

const std::string* Headers::get(std::string_view name) const {
  const std::size_t i = find(name);
  // The pointer points into pairs_, so a later set that adds a pair and grows the vector can move
  // it.
  return i < pairs_.size() ? &pairs_[i].second : nullptr;
}

const char* header_problem(std::string_view name, std::string_view value) {
  // Returns the first rule the pair breaks, worded as the rule itself, or null when the pair keeps
  // every rule.
  if (name.empty()) return "a tag name is not empty";
  // The reader takes a name as a run of name characters, so nothing else may stand in one.
  if (!text::valid_utf8(name)) return "a tag name is UTF-8 text";
  for (std::size_t i = 0; i < name.size();) {
    auto c = text::decode(name, i, false);
    if (!text::is_name(c.cp)) return "a tag name holds only letters, digits and \"_\"";
    i += c.size;
  }
  if (value.find_first_of("\r\n") != std::string_view::npos) return "a tag value holds no line break";
  if (!text::valid_utf8(value)) return "a tag value holds no lone surrogate";
  return nullptr;
}

// ---- the tree ----

void Tree::clear() {
  nodes_.clear();
  lines_.clear();
  nags_.clear();
  text_.clear();
  lines_.push_back({});
}

std::size_t Tree::mainline_size() const {
  std::size_t n = 0;
  for (NodeId id = lines_[0].first; id != NONE; id = nodes_[id].next) ++n;
  return n;
}

Tree::Text Tree::store(std::string_view s) {
  Text t;
  open_text(t).append(s);
  close_text(t);
  return t;
}

std::string& Tree::open_text(Text& t) {
  // Text can grow only at the buffer's end. A text that is not last is copied there first and its
  // offset moved, and the old bytes stay behind unused. The caller appends to the returned string,
  // then calls close_text.
  std::size_t end = std::size_t(t.offset) + t.size;
  if (end != text_.size()) {
    std::size_t at = text_.size();
    text_.resize(at + t.size);
    std::memmove(text_.data() + at, text_.data() + t.offset, t.size);
    t.offset = std::uint32_t(at);
  }
  return text_;
}

void Tree::close_text(Text& t) {
  // Offsets are 32-bit: a game past 4 GiB of text is treated as memory running out.
  if (text_.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  // Size runs from the offset to the buffer's end, so everything appended since open_text belongs
  // to this text.
  t.size = std::uint32_t(text_.size() - t.offset);
}

NodeId Tree::add_node(const Move& move, std::string_view san) {
  // NONE is reserved as the "no node" id, so a tree that would reach it fails as memory running
  // out.
  if (nodes_.size() >= NONE - 1) throw std::bad_alloc();
  Node n;
  n.move = move;
  n.san = store(san);
  // A new node's glyph run starts empty at the buffer's end, so add_nag can append in place while
  // no other node's glyphs follow.
  n.nags_offset = std::uint32_t(nags_.size());
  nodes_.push_back(n);
  return NodeId(nodes_.size() - 1);
}

LineId Tree::add_variation(NodeId owner) {
  if (lines_.size() >= NONE - 1) throw std::bad_alloc();
  LineId id = LineId(lines_.size());
  lines_.push_back({});
  Node& n = nodes_[owner];
  // A node's variations form a list through each line's `next`; last_variation lets a new one be
  // appended without walking the list.
  if (n.last_variation == NONE) n.first_variation = id;
  else lines_[n.last_variation].next = id;
  n.last_variation = id;
  return id;
}

void Tree::add_nag(NodeId node, std::uint16_t nag) {
  Node& n = nodes_[node];
  if (std::size_t(n.nags_offset) + n.nags_size != nags_.size()) {
    // Not at the end (glyphs after a closed variation): move them there first.
    std::size_t at = nags_.size();
    nags_.resize(at + n.nags_size);
    // For example, a node holding 2 glyphs at offset 10 in a 15-entry buffer gets them copied to
    // 15 and 16. Its offset becomes 15, and the new glyph goes to 17.
    std::memmove(nags_.data() + at, nags_.data() + n.nags_offset, n.nags_size * sizeof(std::uint16_t));
    n.nags_offset = std::uint32_t(at);
  }
  if (nags_.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  nags_.push_back(nag);
  ++n.nags_size;
}

bool Tree::operator==(const Tree& o) const {
  // Pairs of lines still to compare, one from each tree.
  std::vector<std::pair<NodeId, NodeId>> todo{{lines_[0].first, o.lines_[0].first}};
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    for (; a != NONE && b != NONE; a = nodes_[a].next, b = o.nodes_[b].next) {
      const Node& x = nodes_[a];
      const Node& y = o.nodes_[b];
      if (!(x.move == y.move) || text(x.san) != o.text(y.san) ||
          text(x.comment_before) != o.text(y.comment_before) || text(x.comment_after) != o.text(y.comment_after))
        return false;
      auto nx = nags(x), ny = o.nags(y);
      if (!std::equal(nx.begin(), nx.end(), ny.begin(), ny.end())) return false;
      LineId la = x.first_variation, lb = y.first_variation;
      for (; la != NONE && lb != NONE; la = lines_[la].next, lb = o.lines_[lb].next) {
        if (text(lines_[la].comment) != o.text(o.lines_[lb].comment)) return false;
        todo.emplace_back(lines_[la].first, o.lines_[lb].first);
      }
      // The variation lists match only when both ran out together; otherwise one node has more
      // variations.
      if (la != lb) return false;
    }
    // Likewise, both lines must end at the same length.
    if (a != b) return false;
  }
  return true;
}

// ---- views ----

LineView::NodeIter& LineView::NodeIter::operator++() {
  node_ = tree_->raw(node_).next;
  return *this;
}
LineView::NodeIter LineView::begin() const { return {tree_, tree_->raw_line(id_).first}; }
LineView::NodeIter LineView::end() const { return {tree_, NONE}; }
std::string_view LineView::comment() const { return tree_->text(tree_->raw_line(id_).comment); }
bool LineView::empty() const { return tree_->raw_line(id_).first == NONE; }
std::size_t LineView::size() const {
  std::size_t n = 0;
  for (NodeId id = tree_->raw_line(id_).first; id != NONE; id = tree_->raw(id).next) ++n;
  return n;
}

const Move& NodeView::move() const { return tree_->raw(id_).move; }
std::string_view NodeView::san() const { return tree_->text(tree_->raw(id_).san); }
std::span<const std::uint16_t> NodeView::nags() const { return tree_->nags(tree_->raw(id_)); }
std::string_view NodeView::comment_before() const { return tree_->text(tree_->raw(id_).comment_before); }
std::string_view NodeView::comment_after() const { return tree_->text(tree_->raw(id_).comment_after); }

std::vector<LineView> NodeView::variations() const {
  std::vector<LineView> out;
  for (LineId l = tree_->raw(id_).first_variation; l != NONE; l = tree_->raw_line(l).next) out.emplace_back(tree_, l);
  return out;
}

std::size_t NodeView::variation_count() const {
  std::size_t n = 0;
  for (LineId l = tree_->raw(id_).first_variation; l != NONE; l = tree_->raw_line(l).next) ++n;
  return n;
}

// ---- set-up ----

Expected<Setup, PgnError> setup_from(const std::string* variant_tag, const std::string* fen_tag) {
  // Classic rules apply when there is no Variant tag.
  std::shared_ptr<const Variant> variant = classic_variant();
  if (variant_tag) {
    std::string key;
    // Spaces, hyphens and underscores are dropped and ASCII capitals lowered, so "Chess 960"
    // becomes "chess960" and "Fischer-Random" becomes "fischerrandom".
    for (char c : *variant_tag) {
      if (c == ' ' || c == '-' || c == '_') continue;
      key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    if (key.empty() || key == "chess" || key == "normal" || key == "standard" || key == "fromposition") {
      variant = classic_variant();
    } else if (key == "chess960" || key == "fischerandom" || key == "fischerrandom") {
      variant = chess960_variant();
    } else {
      // Line and column are 0 because the error belongs to the tags, not to a place in the text.
      return Unexpected{PgnError{ErrorKind::UnknownVariant, 0, 0, *variant_tag, 0}};
    }
  }
  // Without a FEN tag every variant, Chess960 too, starts from the classic array.
  if (!fen_tag) return Setup{variant, Position::standard_start()};
  auto pos = parse_fen(*fen_tag);
  if (!pos) return Unexpected{PgnError{ErrorKind::UnreadableFen, 0, 0, std::string(fen_error_text(pos.error())), 0}};
  // A FEN that parses may still break the chosen variant's rules, which its validate settles.
  if (auto e = variant->validate(*pos))
    return Unexpected{PgnError{ErrorKind::UnplayableFen, 0, 0, std::string(position_error_text(*e)), 0}};
  return Setup{variant, *pos};
}

// ---- games ----

void Game::clear() {
  // Dropping the cached set-up makes the next setup() call rebuild it from the cleared headers.
  setup_.reset();
  moves_fit_setup_ = false;
  headers.clear();
  comment.clear();
  tree.clear();
  result = GameResult::Undecided;
}

void Game::set_header(std::string_view name, std::string_view value) {
  // Only these two tags feed setup_from, so only they invalidate the cached set-up; other tags
  // leave it in place.
  if (name == "FEN" || name == "Variant") {
    setup_.reset();
    moves_fit_setup_ = false;
  }
  headers.set(name, value);
}

const Expected<Setup, PgnError>& Game::setup() const {
  // Filled on first use and kept, error included, until clear or set_header for FEN or Variant
  // resets it.
  if (!setup_) setup_.emplace(setup_from(headers.get("Variant"), headers.get("FEN")));
  return *setup_;
}

Game Game::from_game(const varo::Game& played) {
  Game g;
  GameResult result = GameResult::Undecided;
  // Either checkmate names a winner, and every other outcome counts as a draw. A game with no
  // outcome stays Undecided.
  if (auto o = played.outcome()) {
    result = *o == Outcome::WhiteCheckmates   ? GameResult::WhiteWins
             : *o == Outcome::BlackCheckmates ? GameResult::BlackWins
                                              : GameResult::Draw;
  }
  // The PGN seven-tag roster, filled with the standard's placeholders for unknown values.
  g.set_header("Event", "?");
  g.set_header("Site", "?");
  g.set_header("Date", "????.??.??");
  g.set_header("Round", "?");
  g.set_header("White", "?");
  g.set_header("Black", "?");
  g.set_header("Result", result_text(result));
  const Variant& rules = played.variant();
  // Any rules not named "chess" are tagged Chess960.
  const bool classic = rules.name() == "chess";
  if (!classic) g.set_header("Variant", "Chess960");
  // A Chess960 game always names its start: read without one, it would start from the
  // classic array.
  std::string start = format_fen(played.start_position());
  // A classic game omits SetUp and FEN only when it starts from its variant's start_position(0).
  if (!classic || start != format_fen(rules.start_position(0))) {
    g.set_header("SetUp", "1");
    g.set_header("FEN", start);
  }
  const auto& moves = played.moves();
  const auto& positions = played.positions();
  NodeId previous = NONE;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // The legal list's move carries the flags: a move stored without them (a castling
    // given as king-takes-rook, say) still gets its proper SAN.
    auto legal = find_legal_move(positions[i], moves[i]);
    Move m = legal ? *legal : moves[i];
    NodeId id = g.tree.add_node(m, move_to_san(positions[i], m));
    if (previous == NONE) g.tree.set_first(0, id);
    else g.tree.link(previous, id);
    previous = id;
  }
  g.result = result;
  g.moves_fit_setup_ = true;  // the tags name the played game's own start
  return g;
}

Expected<varo::Game, PgnError> Game::mainline_game() const {
  const auto& s = setup();
  if (!s) return Unexpected{s.error()};
  // Playing through the rules checks each main-line move in turn, and the first one that fails is
  // reported by its stored SAN.
  auto played = varo::Game::seeded(*s->variant, s->start);
  for (NodeView n : tree.mainline()) {
    if (!played.play(n.move())) return Unexpected{PgnError{ErrorKind::NoSuchMove, 0, 0, std::string(n.san()), 0}};
  }
  return played;
}

}  // namespace varo::pgn
