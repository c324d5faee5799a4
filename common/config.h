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
// The trade log beside the configuration: kept only when the sysop has made it.
inline constexpr char kTradeLogFileName[] = "barthld.log";
inline constexpr size_t kConfigNameLength = 35;
inline constexpr size_t kConfigDirLength = 255;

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

// The file as the module reads it: names cut to 35 characters, directories to 255
// and given their trailing separator, number lines to their low 8 bits. A number
// line that holds no number (a missing line included) throws an I/O error naming
// `fileName`.
ModuleConfig ParseModuleConfig(const std::vector<std::string>& lines, const std::string& fileName);

// The seven lines as the installer writes them, numbers in plain decimal.
std::string FormatConfig(const ModuleConfig& config);

}  // namespace bh
