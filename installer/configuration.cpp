#include <string>
#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/installer.h"

namespace bh::installer {

namespace {

constexpr char kTitleRule[] = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
constexpr char kNotInstalled[] = "NOT INSTALLED";

ModuleConfig DefaultConfiguration() {
  ModuleConfig c;
  c.sysopName = "Quenby";
  c.bbsName = "Quillmoor BBS";
  c.installedFlag = 0;
  c.lordDir = "D:\\LORD\\";
  c.dataDir = "D:\\LORD\\BH\\";
  c.secondBankFlag = 0;
  c.secondBankDir = kNotInstalled;
  return c;
}

// A number line as the installer reads it: the first word, the rest of the line
// skipped, its low 8 bits kept as the module keeps them. A line past the end of
// the file reads as 0. A line that is there but holds no number would turn into
// a guess at Quit ("installed" or not), so the run stops instead and the sysop
// is told which line to mend; nothing is written.
uint8_t FlagLine(const std::vector<std::string>& lines, size_t n) {
  if (n > lines.size()) return 0;
  const std::string& line = lines[n - 1];
  size_t start = line.find_first_not_of(" \t");
  size_t end = start == std::string::npos ? start : line.find_first_of(" \t", start);
  auto value = start == std::string::npos ? std::nullopt
                                          : ConfigFlag(line.substr(start, end - start));
  if (!value) {
    throw IoError(kConfigFileName,
                  "line " + Decimal(n) + " is not a number: \"" + line + "\"; mend it or delete the file");
  }
  return *value;
}

std::string TextLine(const std::vector<std::string>& lines, size_t n, size_t length) {
  return n <= lines.size() ? lines[n - 1].substr(0, length) : std::string();
}

void EditorScreen(Installer& in) {
  Console& c = in.console;
  const ModuleConfig& cfg = in.config;
  c.ConsoleClear();
  c.ConsoleWriteLine("");
  c.ConsoleColor(15);
  c.ConsoleWriteLine("  Barterhold IGM");
  c.ConsoleColor(10);
  c.ConsoleWriteLine(kTitleRule);
  c.ConsoleWriteLine("");
  auto item = [&](const std::string& label, const std::string& value) {
    c.ConsoleColor(2);
    c.ConsoleWrite(label);
    c.ConsoleColor(15);
    c.ConsoleWriteLine(value);
  };
  item("    1. Sysop Name                      : ", cfg.sysopName);
  item("    2. BBS Name                        : ", cfg.bbsName);
  item("    3. LORD Dir With \"\\\"               : ", cfg.lordDir);
  item("    4. Barterhold Dir With \"\\\"    : ", cfg.dataDir);
  c.ConsoleColor(2);
  c.ConsoleWriteLine("    5. Do You Have Kestrelwindhold");
  item("       Mountain Installed?             : ", cfg.secondBankFlag == 1 ? "YES" : "NO");
  item("    6. Kestrelwindhold Dir With \"\\\"    : ", cfg.secondBankDir);
  c.ConsoleColor(2);
  c.ConsoleWriteLine("");
  c.ConsoleWrite("  Your Choice? ");
  c.ConsoleColor(8);
  c.ConsoleWrite("(0 to quit)");
  c.ConsoleColor(2);
  c.ConsoleWrite(" : ");
}

void Prompt(Console& c, const char* text) {
  c.ConsoleWriteLine("");
  c.ConsoleColor(10);
  c.ConsoleWrite(text);
}

std::string Entry(Console& c) {
  c.ConsoleColor(2);
  return c.ConsoleReadLine();
}

void SecondBankItem(Installer& in) {
  Console& c = in.console;
  Prompt(c, "  Do you have Kestrelwindhold Mountain Installed? (Y/N) : ");
  char answer = c.ConsoleReadKey();
  if (answer == 'Y' || answer == 'y') {
    in.config.secondBankFlag = 1;
    Prompt(c, "  Path of KWM (eg. D:\\LORD\\KWM\\) : ");
    in.config.secondBankDir = AddBackslash(Entry(c));
  } else {
    in.config.secondBankFlag = 0;
    in.config.secondBankDir = kNotInstalled;
  }
}

}  // namespace

void LoadConfiguration(Installer& in) {
  if (os::FileExists(kConfigFileName)) {
    auto lines = ReadTextLines(kConfigFileName).value_or(std::vector<std::string>{});
    ModuleConfig& cfg = in.config;
    cfg.sysopName = TextLine(lines, 1, kConfigNameLength);
    cfg.bbsName = TextLine(lines, 2, kConfigNameLength);
    cfg.installedFlag = FlagLine(lines, 3);
    cfg.lordDir = TextLine(lines, 4, kConfigDirLength);
    cfg.dataDir = TextLine(lines, 5, kConfigDirLength);
    cfg.secondBankFlag = FlagLine(lines, 6);
    cfg.secondBankDir = TextLine(lines, 7, kConfigDirLength);
    return;
  }
  in.config = DefaultConfiguration();
  os::ReplaceOrRewriteFile(kConfigFileName, FormatConfig(in.config));
}

void SaveConfiguration(Installer& in) { os::ReplaceOrRewriteFile(kConfigFileName, FormatConfig(in.config)); }

void ConfigurationEditor(Installer& in) {
  Console& c = in.console;
  for (;;) {
    EditorScreen(in);
    switch (c.ConsoleReadKey()) {
      case '1':
        Prompt(c, "  Your Name : ");
        in.config.sysopName = Entry(c).substr(0, kConfigNameLength);
        break;
      case '2':
        Prompt(c, "  BBS Name : ");
        in.config.bbsName = Entry(c).substr(0, kConfigNameLength);
        break;
      case '3':
        Prompt(c, "  Path of LORD (eg. D:\\LORD\\) : ");
        in.config.lordDir = AddBackslash(Entry(c));
        break;
      case '4':
        Prompt(c, "  Path of Barterhold (eg. D:\\LORD\\BH\\) : ");
        in.config.dataDir = AddBackslash(Entry(c));
        break;
      case '5':
        SecondBankItem(in);
        break;
      default:
        return;
    }
  }
}

}  // namespace bh::installer
