#include "common/config.h"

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

ModuleConfig ParseInstallerConfig(const std::vector<std::string>& lines) {
  // A line that is there but holds no number would turn into a guess at Quit
  // ("installed" or not), so the run stops instead and nothing is written.
  auto flag = [&](size_t n) -> uint8_t {
    if (n > lines.size()) return 0;
    const std::string& line = lines[n - 1];
    size_t start = line.find_first_not_of(" \t");
    size_t end = start == std::string::npos ? start : line.find_first_of(" \t", start);
    auto value = start == std::string::npos ? std::nullopt
                                            : ConfigFlag(line.substr(start, end - start));
    if (!value) throw IoError(kConfigFileName, NotANumber(n, line) + "; mend it or delete the file");
    return *value;
  };
  return ReadFields(lines, flag, [](const std::string& dir) { return dir; });
}

std::string FormatConfig(const ModuleConfig& c) {
  return JoinLines({c.sysopName, c.bbsName, Decimal(c.installedFlag), c.lordDir, c.dataDir,
                    Decimal(c.secondBankFlag), c.secondBankDir});
}

}  // namespace bh
