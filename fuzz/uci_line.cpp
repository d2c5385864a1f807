// Engine lines: reading a line never throws and gives the kind kind_of() gives; what reads
// as an option, info or bestmove writes back as a line that reads as the same value; an
// option's spec accepts the values it declares, and their texts read back as those values;
// commands built from what was read stay one line once the engine's line check passes.
#include "check.hpp"
#include "uci/protocol.hpp"
#include "variant/classic.hpp"

#include <limits>
#include <string>
#include <vector>

using namespace varo;
using namespace varo::uci;

namespace {

// Fills every field of an OptionValue. Fields that do not matter to `kind` keep the defaults
// false, 0 and empty, so each candidate value passed to `accepts` differs only in what its kind
// reads.
OptionValue value(OptionKind kind, bool flag = false, std::int64_t number = 0, std::string text = {}) {
  OptionValue v;
  v.kind = kind;
  v.flag = flag;
  v.number = number;
  v.text = std::move(text);
  return v;
}

Command command(Keyword keyword) {
  Command c;
  c.keyword = keyword;
  return c;
}

// Compares every field that option_line writes back. The vars list must match in order as well as
// in content.
bool same_spec(const OptionSpec& a, const OptionSpec& b) {
  return a.name == b.name && a.kind == b.kind && a.check_default == b.check_default &&
         a.spin_default == b.spin_default && a.min == b.min && a.max == b.max && a.text_default == b.text_default &&
         a.vars == b.vars;
}

// Rebuilds an option line in a fixed order: name, type, any defaults, min, max, then each var. An
// empty String default is written as the word <empty>, and check_option expects that word to read
// back as the empty text.
std::string option_line(const OptionSpec& s) {
  std::string line = "option name " + s.name + " type " + std::string(option_kind_text(s.kind));
  if (s.check_default) line += *s.check_default ? " default true" : " default false";
  if (s.spin_default) line += " default " + std::to_string(*s.spin_default);
  if (s.min) line += " min " + std::to_string(*s.min);
  if (s.max) line += " max " + std::to_string(*s.max);
  if (s.text_default) {
    if (s.kind == OptionKind::String)
      line += " default " + (s.text_default->empty() ? std::string("<empty>") : *s.text_default);
    else
      line += " default " + *s.text_default;
  }
  for (const std::string& v : s.vars) line += " var " + v;
  return line;
}

// Writes nothing for an empty list. Key "pv" with {e2e4, e7e5} appends " pv e2e4 e7e5".
void words(std::string& line, const char* key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  line += ' ';
  line += key;
  for (const std::string& w : list) line += ' ' + w;
}

// Appends " key value" only when the optional is set, so depth 12 gives " depth 12".
template <class N>
void number(std::string& line, const char* key, const std::optional<N>& n) {
  if (n) line += ' ' + std::string(key) + ' ' + std::to_string(*n);
}

// The fields an info line writes back: all but currline and the unknown words.
std::string info_line(const Info& i) {
  std::string line = "info";
  number(line, "depth", i.depth);
  number(line, "seldepth", i.seldepth);
  if (i.time) line += " time " + std::to_string(i.time->millis());
  number(line, "nodes", i.nodes);
  number(line, "multipv", i.multipv);
  // The score word goes out when a kind or a bound is set. A bound with no kind writes just "score
  // lowerbound" or "score upperbound".
  if (i.score_kind != ScoreKind::None || i.bound != Bound::None) {
    line += " score";
    if (i.score_kind != ScoreKind::None)
      line += (i.score_kind == ScoreKind::Mate ? " mate " : " cp ") + std::to_string(i.score);
    if (i.bound != Bound::None) line += i.bound == Bound::Lower ? " lowerbound" : " upperbound";
  }
  number(line, "hashfull", i.hashfull);
  number(line, "nps", i.nps);
  number(line, "tbhits", i.tbhits);
  number(line, "sbhits", i.sbhits);
  number(line, "cpuload", i.cpuload);
  number(line, "currmovenumber", i.currmovenumber);
  if (i.wdl) line += " wdl " + std::to_string((*i.wdl)[0]) + ' ' + std::to_string((*i.wdl)[1]) + ' ' + std::to_string((*i.wdl)[2]);
  if (i.currmove) line += " currmove " + *i.currmove;
  words(line, "pv", i.pv);
  words(line, "refutation", i.refutation);
  if (i.string) line += " string " + *i.string;
  return line;
}

// The score is compared only when a score kind is set, because info_line writes no number without
// one.
bool same_info(const Info& a, const Info& b) {
  return a.depth == b.depth && a.seldepth == b.seldepth && a.time == b.time && a.nodes == b.nodes &&
         a.multipv == b.multipv && a.score_kind == b.score_kind && (a.score_kind == ScoreKind::None || a.score == b.score) &&
         a.bound == b.bound && a.hashfull == b.hashfull && a.nps == b.nps && a.tbhits == b.tbhits &&
         a.sbhits == b.sbhits && a.cpuload == b.cpuload && a.currmovenumber == b.currmovenumber && a.wdl == b.wdl &&
         a.currmove == b.currmove && a.pv == b.pv && a.refutation == b.refutation && a.string == b.string;
}

// A command line goes out only when the engine's check on its parts passes; it is then one
// line.
void check_command(const Command& c, bool parts_single) {
  // The prefix check holds for every command, whether or not its parts passed the line check.
  // rfind at position 0 acts as a starts-with test.
  std::string line = c.to_line();
  if (parts_single) VARO_FUZZ_CHECK(single_line(line));
  VARO_FUZZ_CHECK(line.rfind(std::string(keyword_text(c.keyword)), 0) == 0);
}

// First the spec must survive a round trip through its own line. Then each kind gets candidate
// values, and each candidate is checked four ways: against the declared range, against a value of
// the wrong kind, as a default text that reads back, and as a setoption command.
void check_option(const OptionSpec& s) {
  Message again = parse(option_line(s));
  VARO_FUZZ_CHECK(again.kind == MessageKind::Option && same_spec(again.option, s));

  std::vector<OptionValue> values;
  switch (s.kind) {
    case OptionKind::Check:
      values = {value(OptionKind::Check, true), value(OptionKind::Check, false)};
      break;
    case OptionKind::Spin: {
      for (auto n : {s.spin_default, s.min, s.max})
        if (n) values.push_back(value(OptionKind::Spin, false, *n));
      // Stepping one below min is skipped at the lowest int64 so the subtraction cannot overflow.
      // The value one past either bound must be refused, which is an error present in the result.
      if (s.min && *s.min > std::numeric_limits<std::int64_t>::min())
        VARO_FUZZ_CHECK(s.accepts(value(OptionKind::Spin, false, *s.min - 1)).has_value());
      if (s.max && *s.max < std::numeric_limits<std::int64_t>::max())
        VARO_FUZZ_CHECK(s.accepts(value(OptionKind::Spin, false, *s.max + 1)).has_value());
      break;
    }
    case OptionKind::Combo:
      for (const std::string& v : s.vars) values.push_back(value(OptionKind::Combo, false, 0, v));
      if (!s.vars.empty()) {
        // Appending a \x01 byte to the first var gives a text that is refused unless the list
        // already declares it. With vars {"a", "a\x01"} the text is declared, so no refusal is
        // checked.
        std::string other = s.vars[0] + "\x01";
        bool declared = false;
        for (const std::string& v : s.vars) declared = declared || v == other;
        if (!declared) VARO_FUZZ_CHECK(s.accepts(value(OptionKind::Combo, false, 0, other)).has_value());
      }
      break;
    case OptionKind::Button: values = {value(OptionKind::Button)}; break;
    case OptionKind::String:
      // A String option's only candidate is its default, or the empty text when it declares none.
      values = {value(OptionKind::String, false, 0, s.text_default.value_or(""))};
      break;
  }
  for (const OptionValue& v : values) {
    // A spin value the declaration names is accepted when the bounds hold it.
    bool in_range = v.kind != OptionKind::Spin || ((!s.min || v.number >= *s.min) && (!s.max || v.number <= *s.max));
    VARO_FUZZ_CHECK(s.accepts(v).has_value() != in_range);
    // A value of another kind never is.
    OptionValue other = v;
    // The switch handles five kinds, so adding one modulo 5 always gives a kind other than v.kind.
    other.kind = OptionKind((int(v.kind) + 1) % 5);
    VARO_FUZZ_CHECK(s.accepts(other).has_value());

    auto text = v.to_text();
    // Every kind but Button has a text form.
    VARO_FUZZ_CHECK(text.has_value() == (v.kind != OptionKind::Button));
    if (text) {
      // The text declared as a default reads back as the same value.
      OptionSpec declared = s;
      declared.check_default.reset();
      declared.spin_default.reset();
      declared.text_default.reset();
      Message m = parse(option_line(declared) + " default " + *text);
      VARO_FUZZ_CHECK(m.kind == MessageKind::Option);
      if (v.kind == OptionKind::Check) VARO_FUZZ_CHECK(m.option.check_default == v.flag);
      if (v.kind == OptionKind::Spin) VARO_FUZZ_CHECK(m.option.spin_default == v.number);
      if (v.kind == OptionKind::String) VARO_FUZZ_CHECK(m.option.text_default == v.text);
    }
    Command c = command(Keyword::SetOption);
    c.name = s.name;
    c.value = text;
    // The command is held to one line only when the name and any value text each pass the engine's
    // line check.
    check_command(c, single_line(s.name) && (!text || single_line(*text)));
  }
}

void check_moves(const Message& m) {
  // The standard start of the classic variant, built once and copied into `game` on each call.
  static const Game start = Game::seeded(*classic_variant(), Position::standard_start());
  std::vector<std::string> line = m.info.pv;
  if (m.kind == MessageKind::BestMove) {
    if (m.bestmove.best) line.push_back(*m.bestmove.best);
    if (m.bestmove.ponder) line.push_back(*m.bestmove.ponder);
    // When a ponder move can be read, best and ponder together must read as two moves from the
    // start.
    auto ponder = ponder_move(m.bestmove, start);
    if (ponder) VARO_FUZZ_CHECK(moves_of_line(start, {*m.bestmove.best, *m.bestmove.ponder}).size() == 2);
  }
  // moves_of_line may give fewer moves than words, never more. Each move it gives must play in
  // turn from the start.
  auto moves = moves_of_line(start, line);
  VARO_FUZZ_CHECK(moves.size() <= line.size());
  Game game = start;
  for (const Move& mv : moves) VARO_FUZZ_CHECK(game.play(mv));
  // The position command of the game played is one line, whatever the engine sent.
  Command position = command(Keyword::Position);
  // The position command is built from the moves that actually played, so it must be one line
  // however odd the engine's words were.
  position.setup = Setup::of_game(game, CastlingStyle::KingTwoSquares);
  check_command(position, true);
  // Search moves pass the engine's line check one by one.
  bool single = true;
  for (const std::string& w : line) single = single && single_line(w);
  Command go = command(Keyword::Go);
  go.limits.search_moves = line;
  check_command(go, single);
}

}  // namespace

// Any exception from parsing or the checks below aborts the run, since reading a line must never
// throw.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  Message m;
  try {
    m = parse(text);
    // The classifier without a full parse must agree with parse. The line must be kept verbatim,
    // and parsing the kept line again must give the same kind.
    VARO_FUZZ_CHECK(kind_of(text) == m.kind);
    VARO_FUZZ_CHECK(m.line == text);
    VARO_FUZZ_CHECK(parse(m.line).kind == m.kind);

    switch (m.kind) {
      case MessageKind::Option: check_option(m.option); break;
      case MessageKind::Info: {
        Message again = parse(info_line(m.info));
        VARO_FUZZ_CHECK(again.kind == MessageKind::Info && same_info(again.info, m.info));
        break;
      }
      case MessageKind::BestMove: {
        // A bestmove with no best move is written back as "(none)", and it must read back with an
        // empty best.
        std::string line = "bestmove " + m.bestmove.best.value_or("(none)");
        if (m.bestmove.ponder) line += " ponder " + *m.bestmove.ponder;
        Message again = parse(line);
        VARO_FUZZ_CHECK(again.kind == MessageKind::BestMove && again.bestmove.best == m.bestmove.best &&
                        again.bestmove.ponder == m.bestmove.ponder);
        break;
      }
      case MessageKind::Id: {
        // An id is rebuilt as "id key value" and must give back both parts unchanged.
        Message again = parse("id " + m.key + " " + m.value);
        VARO_FUZZ_CHECK(again.kind == MessageKind::Id && again.key == m.key && again.value == m.value);
        break;
      }
      default: break;
    }
    check_moves(m);

    // Every state of the session answers every message without fault.
    for (int s = 0; s <= int(State::Quitting); ++s) {
      Session session;
      session.state = State(s);
      session.pending_ready = std::uint32_t(s % 2);
      auto e = session.received(m);
      if (e) VARO_FUZZ_CHECK(!e->text().empty() && session.state == State(s));
    }
  } catch (...) {
    std::fprintf(stderr, "parsing threw\n");
    std::abort();
  }
  return 0;
}
