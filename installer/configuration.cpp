/*
 * Holds the installer's settings in in.config, from loading to editing to saving them.
 * LoadConfiguration fills them from barthld.cfg or from defaults, and the gaps it returns are what
 * ShowConfigurationGaps reports, so loading comes first. ConfigurationEditor changes only the
 * values in memory and notes in in.typedDirectories which directories were typed, which
 * EditorScreen then checks on each redraw. SaveConfiguration writes the file, and SaveOrLeave
 * wraps it in a retry dialogue.
 */
#include <string>
#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/console_text.h"
#include "installer/installer.h"
#include "installer/screen_parts.h"

namespace bh::installer {

namespace {


// Serves twice: as the whole configuration when there is no file, and as the fallback values
// handed to the parser when there is one.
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
  TitleHeading(c);
  auto item = [&](const std::string& label, const std::string& value) {
    c.ConsoleColor(2);
    c.ConsoleWrite(label);
    c.ConsoleColor(15);
    c.ConsoleWriteLine(value);
  };
  // The item numbers printed here are the keys ConfigurationEditor switches on, so the two must
  // change together.
  item("    1. Sysop Name                      : ", cfg.sysopName);
  item("    2. BBS Name                        : ", cfg.bbsName);
  item("    3. LORD Dir With \"\\\"               : ", cfg.lordDir);
  item("    4. Barterhold Dir With \"\\\"    : ", cfg.dataDir);
  c.ConsoleColor(2);
  c.ConsoleWriteLine("    5. Do You Have Kestrelwindhold");
  item("       Mountain Installed?             : ", cfg.secondBankFlag == 1 ? "YES" : "NO");
  item("    6. Kestrelwindhold Dir With \"\\\"    : ", cfg.secondBankDir);
  // A typed directory is taken as typed, but one that is not there is named
  // at once, not found out by the first caller.
  c.ConsoleColor(12);
  for (const int typed : in.typedDirectories) {
    const std::string& dir = typed == 3 ? cfg.lordDir : typed == 4 ? cfg.dataDir : cfg.secondBankDir;
    // Answering Y and later N leaves 5 in the set while secondBankDir holds the not-installed
    // text, which must not be tested as a path.
    if (typed == 5 && cfg.secondBankFlag != 1) continue;
    if (!os::DirectoryExists(dir)) c.ConsoleWriteLine("  " + ConsoleText(dir) + " Does Not Exist!");
  }
  c.ConsoleColor(2);
  c.ConsoleWriteLine("");
  c.ConsoleWrite("  Your Choice? ");
  c.ConsoleColor(8);
  c.ConsoleWrite("(0 to quit)");
  c.ConsoleColor(2);
  c.ConsoleWrite(" : ");
}

// The name of a line of barthld.cfg as the editor and the menu call it.
std::string LineName(size_t line) {
  static const char* const kNames[] = {"Sysop Name",     "BBS Name",                 "Installed",
                                       "LORD Dir",       "Barterhold Dir",           "Kestrelwindhold Mountain",
                                       "Kestrelwindhold Dir"};
  return line >= 1 && line <= 7 ? kNames[line - 1] : "?";
}

// A line's value in the words the editor and the menu show it in.
std::string ShownValue(const ModuleConfig& cfg, size_t line) {
  switch (line) {
    case 1: return cfg.sysopName;
    case 2: return cfg.bbsName;
    case 3:
      // A value above 1 is shown as the number itself, since neither wording would fit it.
      if (cfg.installedFlag > 1) return Decimal(cfg.installedFlag);
      return cfg.installedFlag == 1 ? "Installed" : "Not Installed";
    case 4: return cfg.lordDir;
    case 5: return cfg.dataDir;
    case 6: return cfg.secondBankFlag == 1 ? "YES" : "NO";
    default: return cfg.secondBankDir;
  }
}

const char* WhatWasWrong(ConfigGap::Kind kind) {
  switch (kind) {
    case ConfigGap::kMissing: return "is missing";
    case ConfigGap::kNotANumber: return "is not a number";
    case ConfigGap::kWithoutItsDirectory: return "is YES but line 7 is missing";
  }
  return "?";
}

void Prompt(Console& c, const char* text) {
  c.ConsoleWriteLine("");
  c.ConsoleColor(10);
  c.ConsoleWrite(text);
}

std::string Entry(Console& c) {
  // The colour goes out ahead of the echoed characters, so what the sysop types appears in it and
  // not in the prompt's colour.
  c.ConsoleColor(2);
  return c.ConsoleReadLine();
}

void SecondBankItem(Installer& in) {
  Console& c = in.console;
  Prompt(c, "  Do you have Kestrelwindhold Mountain Installed? (Y/N) : ");
  char answer = c.ConsoleReadKey();
  // Any other key counts as no, Enter included, and replaces a path entered earlier.
  if (answer == 'Y' || answer == 'y') {
    in.config.secondBankFlag = 1;
    Prompt(c, "  Path of KWM (eg. D:\\LORD\\KWM\\) : ");
    in.config.secondBankDir = AddBackslash(Entry(c));
    in.typedDirectories.insert(5);
  } else {
    in.config.secondBankFlag = 0;
    in.config.secondBankDir = kSecondBankNotInstalled;
  }
}

}  // namespace

std::vector<ConfigGap> LoadConfiguration(Installer& in) {
  if (os::FileExists(kConfigFileName)) {
    InstallerConfigReading reading = ParseInstallerConfig(
        ReadTextLines(kConfigFileName).value_or(std::vector<std::string>{}), DefaultConfiguration());
    in.config = reading.config;
    return reading.gaps;
  }
  in.config = DefaultConfiguration();
  // A directory without BARTER is most likely the wrong one: nothing is
  // written there before the sysop has seen the menu's warning; Quit writes
  // the file all the same. A file that cannot be made is the menu's warning
  // too, and Quit's retry.
  if (BarterHere()) {
    try {
      os::ReplaceOrRewriteFile(kConfigFileName, FormatConfig(in.config));
    } catch (const Ending& ending) {
      // Only an I/O failure is swallowed; any other Ending must still end the run.
      if (ending.reason() != EndReason::kIoError) throw;
    }
  }
  // Defaults leave no gaps, so ShowConfigurationGaps stays silent on a first run.
  return {};
}

bool BarterHere() { return os::FileExists(kProgramFileName); }

std::vector<std::string> WhereWarnings(const Installer& in) {
  std::vector<std::string> warnings;
  if (!BarterHere()) warnings.emplace_back("  No BARTER Here! Run BHINST In The Directory That Holds BARTER.");
  const std::string item4 = os::CanonicalDirectory(in.config.dataDir);
  // Canonical forms are compared so that two spellings of one directory match. The empty test
  // comes first because two empty results would otherwise count as equal.
  if (item4.empty() || item4 != os::CanonicalDirectory(".")) {
    warnings.push_back("  Item 4 Is " + ConsoleText(in.config.dataDir) + ", Not This Directory!");
    warnings.emplace_back("  The Game Starts BARTER There, And BARTER Reads The barthld.cfg Beside It.");
  }
  if (const int err = os::WriteAccessError(kConfigFileName); err != 0) {
    warnings.push_back(std::string("  barthld.cfg Cannot Be Written Here: ") + os::ErrorText(err) + "!");
  }
  return warnings;
}

// Returns true once the file is written and false when the sysop chooses to leave without saving.
// Each R goes round the outer loop and tries the write again.
bool SaveOrLeave(Installer& in) {
  for (;;) {
    try {
      SaveConfiguration(in);
      return true;
    } catch (const Ending& ending) {
      if (ending.reason() != EndReason::kIoError) throw;
      Console& c = in.console;
      c.ConsoleWriteLine("");
      c.ConsoleWriteLine("");
      c.ConsoleColor(12);
      c.ConsoleWriteLine("  barthld.cfg Could Not Be Saved!");
      c.ConsoleWriteLine("  " + ConsoleText(IoErrorReport(ending)));
      c.ConsoleColor(2);
      c.ConsoleWriteLine("");
      c.ConsoleWrite("  (R)etry Or (L)eave Without Saving? : ");
      for (;;) {
        const char key = MenuCommand(c);
        if (key == 'L') return false;
        // Leaves only the key loop, which ends the handler and starts the next attempt; keys other
        // than L and R are ignored without redrawing the message.
        if (key == 'R') break;
      }
    }
  }
}

void ShowConfigurationGaps(Installer& in, const std::vector<ConfigGap>& gaps) {
  if (gaps.empty()) return;
  Console& c = in.console;
  TitleHeading(c);
  c.ConsoleColor(12);
  c.ConsoleWriteLine("  barthld.cfg Is Short Or Damaged!");
  c.ConsoleWriteLine("");
  for (const ConfigGap& gap : gaps) {
    c.ConsoleColor(2);
    c.ConsoleWrite("  Line " + Decimal(static_cast<int64_t>(gap.line)) + ", " + LineName(gap.line) + ", " +
                   WhatWasWrong(gap.kind) + ": took ");
    c.ConsoleColor(15);
    c.ConsoleWrite(ShownValue(in.config, gap.line));
    c.ConsoleColor(2);
    c.ConsoleWriteLine(".");
  }
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine("  Quit writes these values; press C to change them.");
  c.ConsoleWriteLine("");
  Pause(c);
}

void SaveConfiguration(Installer& in) { os::ReplaceOrRewriteFile(kConfigFileName, FormatConfig(in.config)); }

void ConfigurationEditor(Installer& in) {
  Console& c = in.console;
  for (;;) {
    EditorScreen(in);
    switch (MenuCommand(c)) {
      case '1':
        Prompt(c, "  Your Name : ");
        // Cuts the name to kConfigNameLength characters; pressing Enter alone stores an empty name
        // and does not keep the old one.
        in.config.sysopName = Entry(c).substr(0, kConfigNameLength);
        break;
      case '2':
        Prompt(c, "  BBS Name : ");
        in.config.bbsName = Entry(c).substr(0, kConfigNameLength);
        break;
      case '3':
        Prompt(c, "  Path of LORD (eg. D:\\LORD\\) : ");
        in.config.lordDir = AddBackslash(Entry(c));
        in.typedDirectories.insert(3);
        break;
      case '4':
        Prompt(c, "  Path of Barterhold (eg. D:\\LORD\\BH\\) : ");
        in.config.dataDir = AddBackslash(Entry(c));
        in.typedDirectories.insert(4);
        break;
      case '5':
        SecondBankItem(in);
        break;
      // Any key without an item leaves the editor, not just 0. Nothing is written on the way out;
      // the changes stay in in.config until a save.
      default:
        return;
    }
  }
}

}  // namespace bh::installer
