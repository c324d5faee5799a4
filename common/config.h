// barthld.cfg: seven CR LF lines that the installer writes and the module reads.
//   1 sysopName  2 bbsName  3 installedFlag  4 lordDir  5 dataDir
//   6 secondBankFlag  7 secondBankDir ("NOT INSTALLED" while line 6 is 0)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bh {

inline constexpr char kConfigFileName[] = "barthld.cfg";
// The module's program, which the game starts from the Barterhold directory
// and which reads the configuration beside it.
inline constexpr char kProgramFileName[] = "BARTER";
// The trade log beside the configuration: kept only when the sysop has made it.
inline constexpr char kTradeLogFileName[] = "barthld.log";
inline constexpr size_t kConfigNameLength = 35;
inline constexpr size_t kConfigDirLength = 255;
// Line 7 while the second bank takes no part.
inline constexpr char kSecondBankNotInstalled[] = "NOT INSTALLED";

struct ModuleConfig {
  std::string sysopName;
  std::string bbsName;
  uint8_t installedFlag = 0;
  std::string lordDir;
  std::string dataDir;
  uint8_t secondBankFlag = 0;
  std::string secondBankDir;
};

// A number line of the file: its value's low 8 bits, or nullopt when the line
// does not hold a number.
std::optional<uint8_t> ConfigFlag(const std::string& line);

// The file is read two ways. Both cut names to 35 characters and directories to
// 255, keep a number line's low 8 bits, and read a missing text line as empty.

// The file as the module reads it: directories given their trailing separator,
// a number line taken whole. A number line that holds no number (a missing line
// included) throws an I/O error naming `fileName`.
ModuleConfig ParseModuleConfig(const std::vector<std::string>& lines, const std::string& fileName);

// The file as the installer reads it from its current directory, to show and
// edit: directories as they stand, a number line's first word taken and the
// rest of the line skipped. A line the file lacks, and a number line that holds
// no number, take their value from `defaults` and are named in `gaps` (line
// numbers 1 to 7, in order), so that the sysop learns of them and what is
// written back holds a value on every line. So does a second bank turned on in
// line 6 when line 7, its directory, is missing: it would name no directory.
struct ConfigGap {
  enum Kind { kMissing, kNotANumber, kWithoutItsDirectory };
  size_t line = 0;
  Kind kind = kMissing;
};
struct InstallerConfigReading {
  ModuleConfig config;
  std::vector<ConfigGap> gaps;
};
InstallerConfigReading ParseInstallerConfig(const std::vector<std::string>& lines, const ModuleConfig& defaults);

// The seven lines as the installer writes them, numbers in plain decimal.
std::string FormatConfig(const ModuleConfig& config);

}  // namespace bh
