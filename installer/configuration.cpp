#include <string>
#include <vector>

#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/installer.h"
#include "installer/screen_parts.h"

namespace bh::installer {

namespace {


ModuleConfig DefaultConfiguration() {
  ModuleConfig c;
  c.sysopName = "Quenby";
  c.bbsName = "Quillmoor BBS";
  c.installedFlag = 0;
  c.lordDir = "D:\\LORD\\";
  c.dataDir = "D:\\LORD\\BH\\";
  c.secondBankFlag = 0;
  c.secondBankDir = kSecondBankNotInstalled;
  return c;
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
    in.config.secondBankDir = kSecondBankNotInstalled;
  }
}

}  // namespace

void LoadConfiguration(Installer& in) {
  if (os::FileExists(kConfigFileName)) {
    in.config = ParseInstallerConfig(ReadTextLines(kConfigFileName).value_or(std::vector<std::string>{}));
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
    switch (MenuCommand(c)) {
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
