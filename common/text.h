// Small text rules shared by both programs: directory separators, the number
// conversion that every typed or stored number goes through, and text lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The directory rule for configured and typed directories: unchanged when the
// text ends in '\' or '/'; otherwise the separator the text already uses is
// appended ('/' when it holds a '/' and no '\', '\' in every other case, so an
// empty text becomes "\").
std::string AddBackslash(std::string_view dir);

// The game directory of the command line: left alone when empty or ending in
// '\', '/' or ':'; otherwise given a separator by the same rule.
std::string AddCommandLineSeparator(std::string_view dir);

// The conversion of a typed or stored number: leading blanks skipped, an optional
// sign, then decimal digits or '$' and hexadecimal digits; the whole rest of the
// text must be used and the value must fit a signed 32-bit number. nullopt when it
// does not convert (an empty text does not convert either).
std::optional<int32_t> ConvertNumber(std::string_view text);

// ConvertNumber with every failure read as 0, as the caller's entries are.
inline int32_t NumberOrZero(std::string_view text) { return ConvertNumber(text).value_or(0); }

// A number typed at a prompt: ConvertNumber, except that a well-formed number
// beyond the signed 32-bit range is not read as 0. One above the range is
// `tooLarge`, for the prompt to refuse; one below it reads as the lowest value,
// which every prompt treats as it treats any negative number. An empty entry
// and one that is not a number read as 0, as the design reads them.
struct TypedNumber {
  int32_t value = 0;
  bool tooLarge = false;
};
TypedNumber ReadTypedNumber(std::string_view text);

// Plain decimal, '-' before negatives, no blanks or leading zeros.
std::string Decimal(int64_t value);

// Texts that come from files (names, item names) may hold anything, and a
// control byte (below 32, or 127) sent on would drive the reader's terminal or
// break a mail message into forged lines; each is shown as this character.
inline constexpr char kControlStandIn = '?';
inline bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}
std::string WithoutControlBytes(std::string_view text);

// A name as it reads in the game: LORD's colour codes ("`" and a colour
// character, "`B", "`*" and a column) are colour, not letters, and are left
// out the way the game's screens leave them out.
std::string AsReadInTheGame(std::string_view name);

// A number of things for the sysop to read: "1 record", "3 records".
std::string CountOf(int64_t n, std::string_view thing);

// The DOS end-of-file mark (Ctrl-Z), honoured where the game's own files use
// it (the mail files, the add-on list): nothing behind it is read.
inline constexpr char kEndOfFileMark = 26;

// Splits file content into lines: CR LF, a lone LF and a last line without an
// ending are all accepted; the line ends are not part of the lines.
std::vector<std::string> SplitLines(std::string_view content);

// Joins lines, each ended by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace bh
