#include "module/door/drop_file.h"

#include <vector>

#include "common/ending.h"
#include "common/os.h"
#include "common/text.h"

namespace bh {

namespace {

constexpr size_t kDoor32Lines = 11;
constexpr size_t kDoorSysLines = 52;

// The result is a view into `text` and lives no longer than the string behind it. Blank text has
// to return early, because substr throws when its start is npos.
std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// ASCII letters only, whatever the locale; bytes above 127 compare as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A plain decimal number, blanks around it allowed, as hosts write them; no
// hexadecimal and nothing after the digits, unlike a number a caller types.
std::optional<int64_t> PlainNumber(std::string_view text, bool signedNumber) {
  text = Trimmed(text);
  bool negative = false;
  if (signedNumber && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Ten characters at most, the sign not counted, keep the value at or below 9999999999, so the
  // sum below cannot overflow; the callers check the real range. Leading zeros count towards the
  // ten. A lone "-" is empty by now and is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// "COM0:" to "COM255:" as DOOR.SYS writes its port; the colon is left out by
// some hosts and the letters' case varies, neither of which matters.
std::optional<int64_t> ComPort(std::string_view text) {
  text = Trimmed(text);
  // " com1: " gives 1. "COM:" passes this test, but nothing is left of it once the colon goes, and
  // PlainNumber refuses it.
  if (text.size() < 4 || !EqualIgnoringCase(text.substr(0, 3), "COM")) return std::nullopt;
  text.remove_prefix(3);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  auto port = PlainNumber(text, false);
  if (!port || *port > 255) return std::nullopt;
  return port;
}

// The file's lines, counted from 1 as the messages count them. The path and the error string are
// not copied and must outlive the object. An index of 0 or above size() reads outside the vector.
class Lines {
 public:
  Lines(std::vector<std::string> lines, const std::string& path, std::string* error)
      : lines_(std::move(lines)), path_(path), error_(error) {}

  size_t size() const { return lines_.size(); }
  const std::string& operator[](size_t n) const { return lines_[n - 1]; }

  // Sets the error naming the line and what it should have held; always false.
  bool Bad(size_t n, std::string_view field, std::string_view should) {
    *error_ = "Drop file " + path_ + ": line " + bh::Decimal(static_cast<int64_t>(n)) + " (" +
              std::string(field) + ") is \"" + WithoutControlBytes((*this)[n]) + "\": " +
              std::string(should);
    return false;
  }

  // A sign is accepted only where `low` is negative, so "+3" is refused as a node number but is
  // good as minutes. On failure `*out` is left as it was and the error is set.
  bool Number(size_t n, std::string_view field, int64_t low, int64_t high, int64_t* out) {
    auto value = PlainNumber((*this)[n], low < 0);
    if (!value || *value < low || *value > high) {
      return Bad(n, field,
                 low < 0 ? std::string("not a whole number")
                         : "not a number from " + bh::Decimal(low) + " to " + bh::Decimal(high));
    }
    *out = *value;
    return true;
  }

  std::string Name(size_t n) const { return std::string(Trimmed((*this)[n]).substr(0, 255)); }

 private:
  std::vector<std::string> lines_;
  const std::string& path_;
  std::string* error_;
};

// The range of int32_t, so the casts to minutesLeft lose nothing.
constexpr int64_t kMinutesLow = -2147483647 - 1, kMinutesHigh = 2147483647;

bool ParseDoor32(Lines& lines, DropFile& d) {
  int64_t comm = 0, minutes = 0, emulation = 0, node = 0;
  // The numbers are checked in line order before `d` is touched, so the error names the first bad
  // one.
  if (!lines.Number(1, "comm type", 0, 2, &comm)) return false;
  if (!lines.Number(9, "minutes left", kMinutesLow, kMinutesHigh, &minutes)) return false;
  if (!lines.Number(10, "emulation", 0, 4, &emulation)) return false;
  if (!lines.Number(11, "node number", 0, 65535, &node)) return false;
  d.format = DropFileFormat::kDoor32;
  d.local = comm == 0;
  d.realName = lines.Name(6);
  d.handle = lines.Name(7);
  d.minutesLeft = static_cast<int32_t>(minutes);
  // 0 ASCII; ANSI, Avatar, RIP and Max Graphics terminals all show ANSI.
  d.ansi = emulation != 0;
  d.rip = emulation == 3;
  d.node = static_cast<uint16_t>(node);
  // One name is enough to know the caller by; only when both are blank is the file refused.
  if (d.realName.empty() && d.handle.empty()) {
    return lines.Bad(6, "real name", "blank, and so is the handle on line 7");
  }
  return true;
}

bool ParseDoorSys(Lines& lines, DropFile& d) {
  int64_t node = 0, minutes = 0;
  const auto port = ComPort(lines[1]);
  if (!port) return lines.Bad(1, "port", "not COM0: to COM255:");
  if (!lines.Number(4, "node number", 0, 65535, &node)) return false;
  if (!lines.Number(19, "minutes left", kMinutesLow, kMinutesHigh, &minutes)) return false;
  // A view into the string that `lines` holds, so it stays good for the comparisons below.
  const std::string_view graphics = Trimmed(lines[20]);
  const bool gr = EqualIgnoringCase(graphics, "GR"), rip = EqualIgnoringCase(graphics, "RIP");
  if (!gr && !rip && !EqualIgnoringCase(graphics, "NG") && !EqualIgnoringCase(graphics, "7E")) {
    return lines.Bad(20, "graphics", "not GR, NG, 7E or RIP");
  }
  d.format = DropFileFormat::kDoorSys;
  d.local = *port == 0;
  d.node = static_cast<uint16_t>(node);
  d.realName = lines.Name(10);
  d.minutesLeft = static_cast<int32_t>(minutes);
  // NG and 7E are valid values too, but both leave ANSI off.
  d.ansi = gr || rip;
  d.rip = rip;
  d.handle = lines.Name(36);
  if (d.realName.empty() && d.handle.empty()) {
    return lines.Bad(10, "full name", "blank, and so is the handle on line 36");
  }
  return true;
}

}  // namespace

bool SameUserName(std::string_view a, std::string_view b) {
  // The game keeps colour codes in a name; the BBS user can only type it as
  // it reads.
  const std::string plainA = AsReadInTheGame(a), plainB = AsReadInTheGame(b);
  // From here on `a` and `b` point into plainA and plainB, which live until the return.
  a = Trimmed(plainA);
  b = Trimmed(plainB);
  // Two blank names would compare equal, so the test for empty keeps a missing name from matching
  // another missing name.
  return !a.empty() && EqualIgnoringCase(a, b);
}

std::optional<DropFile> ParseDropFile(std::string_view content, const std::string& path,
                                      std::string* error) {
  // A DOS end-of-file mark ends the text, as some hosts still write one.
  if (const size_t mark = content.find(kEndOfFileMark); mark != std::string_view::npos) {
    content = content.substr(0, mark);
  }
  Lines lines(SplitLines(content), path, error);
  if (lines.size() == 0) {
    *error = "Drop file " + path + ": empty, neither a DOOR32.SYS nor a DOOR.SYS";
    return std::nullopt;
  }
  const bool doorSys = ComPort(lines[1]).has_value();
  // Any plain number passes as a DOOR32.SYS here; a "7" is refused later, when ParseDoor32 checks
  // for 0 to 2.
  if (!doorSys && !PlainNumber(lines[1], false)) {
    lines.Bad(1, "comm type or port",
              "neither a DOOR32.SYS comm type (0, 1 or 2) nor a DOOR.SYS port (COM0: ...)");
    return std::nullopt;
  }
  const size_t needed = doorSys ? kDoorSysLines : kDoor32Lines;
  if (lines.size() < needed) {
    *error = "Drop file " + path + ": line " + bh::Decimal(static_cast<int64_t>(lines.size() + 1)) +
             " is missing: a " + (doorSys ? "DOOR.SYS" : "DOOR32.SYS") + " has " +
             bh::Decimal(static_cast<int64_t>(needed)) + " lines, this file " +
             bh::Decimal(static_cast<int64_t>(lines.size()));
    return std::nullopt;
  }
  DropFile d;
  if (!(doorSys ? ParseDoorSys(lines, d) : ParseDoor32(lines, d))) return std::nullopt;
  return d;
}

std::optional<DropFile> ReadDropFile(const std::string& path, std::string* error) {
  if (!os::FileExists(path)) {
    *error = "Drop file " + path + ": not found (or not a regular file)";
    return std::nullopt;
  }
  // One byte more than the limit, so that a file that is too large shows itself without being read
  // whole: 65536 bytes pass, while a larger file can fill all 65537 and is refused below.
  std::string content(kDropFileMaxBytes + 1, '\0');
  try {
    os::File file = os::OpenShared(path, os::Access::kReadOnly);
    content.resize(file.ReadAt(0, content.data(), content.size()));
    file.Close();
  } catch (const Ending& e) {
    *error = "Drop file " + path + ": cannot be read: " + IoErrorReport(e);
    return std::nullopt;
  }
  if (content.size() > kDropFileMaxBytes) {
    *error = "Drop file " + path + ": larger than " + bh::Decimal(kDropFileMaxBytes) +
             " bytes, not a drop file";
    return std::nullopt;
  }
  return ParseDropFile(content, path, error);
}

}  // namespace bh
