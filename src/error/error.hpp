// Internal error values. Nothing in the core throws on caller input: failures come back as
// one of these, and the Python layer maps each kind to one exception with a fixed message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varo {

// Text that failed to be a value of some kind; `noun` names the kind ("square", "colour", ...).
struct ParseError {
  std::string text;
  const char* noun;
};

enum class FenError : std::uint8_t {
  FieldCount,
  Placement,
  SideToMove,
  Castling,
  EnPassant,
  HalfmoveClock,
  FullmoveNumber,
  IllegalPosition,
};

constexpr std::string_view fen_error_text(FenError e) {
  switch (e) {
    case FenError::FieldCount: return "a FEN has four or six fields";
    case FenError::Placement: return "invalid placement field";
    case FenError::SideToMove: return "invalid side-to-move field";
    case FenError::Castling: return "invalid castling field";
    case FenError::EnPassant: return "invalid en-passant field";
    case FenError::HalfmoveClock: return "invalid halfmove clock";
    case FenError::FullmoveNumber: return "invalid full-move number";
    case FenError::IllegalPosition: return "not a legal position";
  }
  return "";
}

enum class PositionError : std::uint8_t { CastlingRights };

constexpr std::string_view position_error_text(PositionError) {
  return "castling rights this variant cannot have";
}

enum class MoveParseError : std::uint8_t { Malformed, NoSuchMove, Ambiguous };

constexpr std::string_view move_parse_error_text(MoveParseError e) {
  switch (e) {
    case MoveParseError::Malformed: return "malformed move text";
    case MoveParseError::NoSuchMove: return "no such legal move";
    case MoveParseError::Ambiguous: return "ambiguous move text";
  }
  return "";
}

}  // namespace varo
