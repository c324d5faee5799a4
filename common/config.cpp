#include "common/config.h"

#include "common/ending.h"
#include "common/text.h"

namespace bh {

std::optional<uint8_t> ConfigFlag(const std::string& line) {
  auto value = ConvertNumber(line);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(static_cast<uint32_t>(*value) & 0xFF);
}

ModuleConfig ParseModuleConfig(const std::vector<std::string>& lines, const std::string& fileName) {
  auto line = [&](size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
  auto flag = [&](size_t n) {
    auto value = ConfigFlag(line(n));
    if (!value) throw IoError(fileName, "line " + Decimal(n) + " is not a number: \"" + line(n) + "\"");
    return *value;
  };
  ModuleConfig c;
  c.sysopName = line(1).substr(0, kConfigNameLength);
  c.bbsName = line(2).substr(0, kConfigNameLength);
  c.installedFlag = flag(3);
  c.lordDir = AddBackslash(line(4).substr(0, kConfigDirLength));
  c.dataDir = AddBackslash(line(5).substr(0, kConfigDirLength));
  c.secondBankFlag = flag(6);
  c.secondBankDir = AddBackslash(line(7).substr(0, kConfigDirLength));
  return c;
}

std::string FormatConfig(const ModuleConfig& c) {
  return JoinLines({c.sysopName, c.bbsName, Decimal(c.installedFlag), c.lordDir, c.dataDir,
                    Decimal(c.secondBankFlag), c.secondBankDir});
}

}  // namespace bh
