#include "lord/node_info.h"

#include "common/text.h"

namespace bh {

NodeInfo NodeInfo::Parse(const std::vector<std::string>& lines) {
  // Counts from 1, as the field comments do. A line past the end gives an empty string, so a short
  // file never indexes outside the vector.
  auto line = [&](size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
  auto number = [&](size_t n) { return NumberOrZero(line(n)); };
  auto text = [&](size_t n) { return line(n).substr(0, 255); };
  NodeInfo info;
  // The cast keeps the low 16 bits: 65537 would become record 1.
  info.recordNumber = static_cast<uint16_t>(number(1));
  info.graphicsMode = static_cast<uint8_t>(number(2));
  info.ripFlag = line(3) == "RIP YES";
  info.fairyFlag = line(4) == "FAIRY YES";
  info.minutesLeft = number(5);
  info.handle = text(6);
  info.firstName = text(7);
  info.lastName = text(8);
  info.commPort = static_cast<uint8_t>(number(9));
  info.connectSpeed = number(10);
  info.extraNumber = number(11);
  info.fossilFlag = line(12) == "FOSSIL";
  // Taken with line, not text, so that it is not cut to 255 bytes and Format can return it whole.
  info.keptWord = line(13);
  info.cleanMode = line(14) == "CLEAN MODE ON";
  return info;
}

std::vector<std::string> NodeInfo::Format() const {
  return {Decimal(recordNumber),
          Decimal(graphicsMode),
          ripFlag ? "RIP YES" : "RIP NO",
          fairyFlag ? "FAIRY YES" : "FAIRY NO",
          Decimal(minutesLeft),
          handle,
          firstName,
          lastName,
          Decimal(commPort),
          Decimal(connectSpeed),
          Decimal(extraNumber),
          fossilFlag ? "FOSSIL" : "INTERNAL",
          keptWord,
          cleanMode ? "CLEAN MODE ON" : "CLEAN MODE OFF"};
}

bool RecordNumberFits(std::string_view line) {
  if (auto number = ConvertNumber(line)) return *number >= 0 && *number <= 65535;
  // Reached only when the conversion failed. Plain digits after optional spaces and one sign are
  // then a number too long to convert, which does not fit.
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return true;
  if (line[start] == '+' || line[start] == '-') ++start;
  const std::string_view digits = line.substr(start);
  const bool decimal = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  return !decimal;
}

std::optional<std::string> NodeFileDamage(const std::vector<std::string>& lines) {
  if (lines.empty()) return "the file is empty";
  struct NumberLine {
    size_t number;
    const char* field;
  };
  for (const NumberLine& n : {NumberLine{1, "the record number"}, NumberLine{5, "the minutes left"}}) {
    // A file cut off before its minutes left would read them as 0 and end
    // the visit at once as a time limit, the abort save and a rewrite of the
    // node file included: it is as damaged as one whose line 5 is empty.
    if (n.number > lines.size()) {
      return "the file ends after line " + Decimal(static_cast<int64_t>(lines.size())) + ", before line " +
             Decimal(static_cast<int64_t>(n.number)) + " (" + n.field + ")";
    }
    if (ConvertNumber(lines[n.number - 1])) continue;
    // The line is shown as far as a sysop can read it: junk such as NUL bytes
    // would otherwise disappear on the console or garble it.
    std::string shown = lines[n.number - 1].substr(0, 40);
    for (char& c : shown) {
      if (IsControlByte(c)) c = kControlStandIn;
    }
    return "line " + Decimal(static_cast<int64_t>(n.number)) + " (" + n.field + ") is not a number: \"" +
           shown + "\"";
  }
  return std::nullopt;
}

}  // namespace bh
