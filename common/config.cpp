#include "common/config.h"

#include <algorithm>

#include "common/ending.h"
#include "common/text.h"

namespace bh {

namespace {

// Line n (counted from 1), or an empty text past the end of the file.
std::string Line(const std::vector<std::string>& lines, size_t n) {
  return n <= lines.size() ? lines[n - 1] : std::string();
}

std::string NotANumber(size_t n, const std::string& line) {
  return "line " + Decimal(static_cast<int64_t>(n)) + " is not a number: \"" + line + "\"";
}

// The seven fields in their order: `flag` reads a number line by its number and
// `dir` finishes a directory line cut to its length.
template <typename FlagRule, typename DirRule>
ModuleConfig ReadFields(const std::vector<std::string>& lines, FlagRule flag, DirRule dir) {
  ModuleConfig c;
  c.sysopName = Line(lines, 1).substr(0, kConfigNameLength);
  c.bbsName = Line(lines, 2).substr(0, kConfigNameLength);
  c.installedFlag = flag(3);
  c.lordDir = dir(Line(lines, 4).substr(0, kConfigDirLength));
  c.dataDir = dir(Line(lines, 5).substr(0, kConfigDirLength));
  c.secondBankFlag = flag(6);
  c.secondBankDir = dir(Line(lines, 7).substr(0, kConfigDirLength));
  return c;
}

}  // namespace

std::optional<uint8_t> ConfigFlag(const std::string& line) {
  auto value = ConvertNumber(line);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(static_cast<uint32_t>(*value) & 0xFF);
}

ModuleConfig ParseModuleConfig(const std::vector<std::string>& lines, const std::string& fileName) {
  auto flag = [&](size_t n) {
    auto value = ConfigFlag(Line(lines, n));
    if (!value) throw IoError(fileName, NotANumber(n, Line(lines, n)));
    return *value;
  };
  return ReadFields(lines, flag, [](const std::string& dir) { return AddBackslash(dir); });
}

InstallerConfigReading ParseInstallerConfig(const std::vector<std::string>& lines, const ModuleConfig& defaults) {
  InstallerConfigReading reading;
  auto flag = [&](size_t n) -> uint8_t {
    const uint8_t fallback = n == 3 ? defaults.installedFlag : defaults.secondBankFlag;
    if (n > lines.size()) {
      reading.gaps.push_back({n, ConfigGap::kMissing});
      return fallback;
    }
    const std::string& line = lines[n - 1];
    size_t start = line.find_first_not_of(" \t");
    size_t end = start == std::string::npos ? start : line.find_first_of(" \t", start);
    auto value = start == std::string::npos ? std::nullopt
                                            : ConfigFlag(line.substr(start, end - start));
    if (!value) {
      reading.gaps.push_back({n, ConfigGap::kNotANumber});
      return fallback;
    }
    return *value;
  };
  reading.config = ReadFields(lines, flag, [](const std::string& dir) { return dir; });
  // A text line the file lacks would read as empty: a blank where the file had
  // nothing, written back at Quit as if the sysop had meant it.
  ModuleConfig& c = reading.config;
  const struct {
    size_t line;
    std::string ModuleConfig::*field;
  } texts[] = {{1, &ModuleConfig::sysopName}, {2, &ModuleConfig::bbsName}, {4, &ModuleConfig::lordDir},
               {5, &ModuleConfig::dataDir},   {7, &ModuleConfig::secondBankDir}};
  for (const auto& t : texts) {
    if (t.line <= lines.size()) continue;
    c.*t.field = defaults.*t.field;
    reading.gaps.push_back({t.line, ConfigGap::kMissing});
  }
  if (lines.size() == 6 && c.secondBankFlag == 1 && c.secondBankFlag != defaults.secondBankFlag) {
    c.secondBankFlag = defaults.secondBankFlag;
    reading.gaps.push_back({6, ConfigGap::kWithoutItsDirectory});
  }
  std::sort(reading.gaps.begin(), reading.gaps.end(),
            [](const ConfigGap& a, const ConfigGap& b) { return a.line < b.line; });
  return reading;
}

std::string FormatConfig(const ModuleConfig& c) {
  return JoinLines({c.sysopName, c.bbsName, Decimal(c.installedFlag), c.lordDir, c.dataDir,
                    Decimal(c.secondBankFlag), c.secondBankDir});
}

}  // namespace bh
