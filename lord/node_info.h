// The node file "INFO.<node>" that the game writes before it starts the module
// and reads back afterwards: 14 CR LF lines, read and rewritten in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct NodeInfo {
  uint16_t recordNumber = 0;  // 1: the caller's 0-based record in PLAYER.DAT
  uint8_t graphicsMode = 0;   // 2: 1 = plain text, anything else ANSI
  bool ripFlag = false;       // 3: "RIP YES" / "RIP NO"
  bool fairyFlag = false;     // 4: "FAIRY YES" / "FAIRY NO"
  int32_t minutesLeft = 0;    // 5
  std::string handle;         // 6: the caller's name as the game passes it
  std::string firstName;      // 7
  std::string lastName;       // 8
  uint8_t commPort = 0;       // 9: 0 = local session, 1 to 8 = remote
  int32_t connectSpeed = 0;   // 10
  int32_t extraNumber = 0;    // 11
  bool fossilFlag = false;    // 12: "FOSSIL" / "INTERNAL"
  std::string keptWord;       // 13: written back exactly as read
  bool cleanMode = false;     // 14: "CLEAN MODE ON" / "CLEAN MODE OFF"

  // Flag words are compared exactly; numbers convert as typed numbers do
  // (anything invalid gives 0) and are then cut to their field's width; a missing
  // line reads as empty text.
  static NodeInfo Parse(const std::vector<std::string>& lines);
  std::vector<std::string> Format() const;
};

// Whether line 1 names a record that the 16-bit field can hold. A number
// outside 0 to 65535 (a decimal one too long for any number included) would be
// cut to another character's record. A line that is no number at all is
// NodeFileDamage's to report.
bool RecordNumberFits(std::string_view line);

// Why a node file cannot start a visit, or nothing when it can: it is empty,
// it ends before line 5, or its record number (line 1) or minutes left (line
// 5) is no number at all. Read as 0, as the design reads every invalid number,
// such a file would play some other character's record or end at once on "no
// time left". The lines after line 5 may be missing: they read as empty text.
std::optional<std::string> NodeFileDamage(const std::vector<std::string>& lines);

}  // namespace bh
