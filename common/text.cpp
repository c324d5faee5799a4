#include "common/text.h"

#include <cctype>
#include <limits>

#include "common/colour.h"

namespace bh {

std::string AddBackslash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && (out.back() == '\\' || out.back() == '/')) return out;
  bool slashStyle = out.find('/') != std::string::npos && out.find('\\') == std::string::npos;
  out.push_back(slashStyle ? '/' : '\\');
  return out;
}

std::string AddCommandLineSeparator(std::string_view dir) {
  // A bare drive such as "C:" means the current directory of that drive; a separator added here
  // would turn it into the drive's root.
  if (dir.empty() || dir.back() == ':') return std::string(dir);
  return AddBackslash(dir);
}

std::optional<int32_t> ConvertNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // A sign or "$" with no digit behind it, such as "-$", ends here instead of converting to 0.
  if (i >= text.size()) return std::nullopt;
  // The magnitude is gathered in 64 bits and checked against the 32-bit range
  // at every digit, so no text can overflow it.
  int64_t magnitude = 0;
  // The negative side reaches one further: "-2147483648" converts and "2147483648" does not.
  // Hexadecimal gets no wrap-round either, so "$FFFFFFFF" is refused rather than read as -1.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

TypedNumber ReadTypedNumber(std::string_view text) {
  if (auto value = ConvertNumber(text)) return {*value, false};
  // It did not convert: either it is no number at all, or its digits are too
  // many for 32 bits. The same syntax with no limit tells which.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return {};
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return {};
  }
  if (negative) return {std::numeric_limits<int32_t>::min(), false};
  return {0, true};
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::vector<std::string> SplitLines(std::string_view content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      break;
    }
    size_t end = lf;
    // Just one CR belongs to the line end, so a second one before it stays in the line.
    if (end > start && content[end - 1] == '\r') --end;
    lines.emplace_back(content.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string CountOf(int64_t n, std::string_view thing) {
  return Decimal(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControlByte(c)) c = kControlStandIn;
  }
  return shown;
}

std::string AsReadInTheGame(std::string_view name) {
  // The rules of the game's own text output: a colour character or "B" after
  // the backtick takes two characters, "*" and a column four; after any
  // other character the backtick is an ordinary one.
  std::string plain;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '`' || i + 1 >= name.size()) {
      plain.push_back(name[i]);
      continue;
    }
    char code = name[i + 1];
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 32);
    if (ColourCodeColour(code) >= 0 || code == 'B') {
      ++i;
    } else if (code == '*') {
      // With the loop's own step this passes four characters: "`*12Tom" leaves "Tom". When fewer
      // remain, the index runs past the end and the loop stops.
      i += 3;
    } else {
      plain.push_back('`');
    }
  }
  return plain;
}

}  // namespace bh
