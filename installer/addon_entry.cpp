#include <cstdint>
#include <string>
#include <vector>

#include "common/os.h"
#include "common/text.h"
#include "installer/console_text.h"
#include "installer/installer.h"
#include "installer/screen_parts.h"
#include "lord/addon_list.h"

namespace bh::installer {

namespace {

// The directories are kept as read, but a hand-edited file may lack a final
// separator: joined as they stand they would name "...lord3RDPARTY.DAT" and
// "...bhBARTER", an entry the game never finds. They are used as the module
// reads them, with the separator, which changes nothing for any text the
// editor stored.
std::string LordDir(const ModuleConfig& cfg) { return AddBackslash(cfg.lordDir); }

void MorePause(Console& c, const char* message) {
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine(message);
  c.ConsoleWriteLine("");
  Pause(c);
}

// Installing or uninstalling with no LORD directory would create or rewrite
// 3RDPARTY.DAT at the root of the file system; the sysop is sent to the editor
// instead, in the status line's colours, and nothing is written.
void RefuseUnsetLordDir(Console& c) {
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine("");
  c.ConsoleColor(2);
  c.ConsoleWrite("  The LORD Dir is");
  c.ConsoleColor(12);
  c.ConsoleWrite(" Not Set");
  c.ConsoleColor(2);
  c.ConsoleWriteLine("!");
  c.ConsoleWriteLine("  Press C and set item 3 first.");
  c.ConsoleWriteLine("");
  Pause(c);
}

// After item 4 has changed, the entry the list holds runs BARTER from the
// directory it was installed from, and no longer matches. A chosen line that
// runs BARTER from anywhere is Barterhold's all the same: it is taken out
// once the sysop has said Y to the directory it names. Returns nothing when
// the line runs no BARTER (the refusal follows), else whether it was taken
// out (false: he said no, or the line changed meanwhile and was refused).
std::optional<bool> RemoveMovedEntry(Installer& in, int line, const std::vector<std::string>& entry) {
  const std::vector<std::string> lines = ReadAddonList(LordDir(in.config));
  if (line < 1 || static_cast<size_t>(line) > lines.size() || !RunsBarter(lines[line - 1])) return std::nullopt;
  const std::string& command = lines[line - 1];
  const std::string_view program = AddonProgram(command);
  const std::string from(program.substr(0, program.find_last_of("/\\") + 1));
  Console& c = in.console;
  c.ConsoleWriteLine("");
  c.ConsoleColor(12);
  c.ConsoleWriteLine("  Line " + Decimal(line) + " Runs BARTER From " + ConsoleText(from.empty() ? "." : from) + ",");
  c.ConsoleWriteLine("  Not From Item 4, " + ConsoleText(AddBackslash(in.config.dataDir)) + ".");
  c.ConsoleColor(2);
  c.ConsoleWrite("  Remove Barterhold's Entry From " + ConsoleText(from.empty() ? "." : from) + "? (Y/N) : ");
  const char answer = MenuCommand(c);
  if (answer != 'Y') return false;
  const AddonRemovalPlan plan = RemoveAddonEntry(LordDir(in.config), line, {command, entry.back()});
  if (plan.outcome == AddonRemoval::kRemoved) return true;
  c.ConsoleWriteLine("");
  c.ConsoleColor(12);
  c.ConsoleWriteLine("  Line " + Decimal(line) + " Has Changed Since It Was Shown!");
  c.ConsoleColor(2);
  c.ConsoleWriteLine("  Nothing was changed.");
  c.ConsoleWriteLine("");
  Pause(c);
  return false;
}

}  // namespace

// The command the game runs (it puts the node number in place of the "*"), then
// the title it shows, in its colour codes.
std::vector<std::string> ModuleEntry(const ModuleConfig& config) {
  return {AddBackslash(config.dataDir) + "BARTER * " + LordDir(config), "`0B`2arterhold"};
}

bool DirectoryUnset(std::string_view dir) { return dir.empty() || dir == "\\" || dir == "/"; }

void InstallEntry(Installer& in) {
  if (in.config.installedFlag == 1) {
    MorePause(in.console, "  Game Already Installed!");
  } else if (in.config.installedFlag == 0) {
    if (DirectoryUnset(in.config.lordDir)) {
      RefuseUnsetLordDir(in.console);
      return;
    }
    // The flag may say 0 while the entry is listed (another installer's run,
    // a hand-edited line 3): the list, not the flag, decides whether to add.
    const int listed = AppendAddonEntry(LordDir(in.config), ModuleEntry(in.config));
    in.config.installedFlag = 1;
    if (listed != 0) {
      Console& c = in.console;
      c.ConsoleWriteLine("");
      c.ConsoleWriteLine("");
      c.ConsoleWriteLine("  Barterhold Is Already On Line " + Decimal(listed) + " Of " + kAddonListName + "!");
      c.ConsoleWriteLine("  Nothing Was Added; It Is Now Marked Installed.");
      c.ConsoleWriteLine("");
      Pause(c);
    }
  }
}

std::optional<int> ListAndChooseEntry(Installer& in) {
  Console& c = in.console;
  if (DirectoryUnset(in.config.lordDir)) {
    RefuseUnsetLordDir(c);
    return std::nullopt;
  }
  c.ConsoleClear();
  std::vector<std::string> lines = ReadAddonList(LordDir(in.config));
  // An empty list still shows one numbered line, as the game's own reading
  // would: there is always a line 1 to answer with.
  if (lines.empty()) lines.emplace_back();
  for (size_t i = 0; i < lines.size(); ++i) {
    c.ConsoleColor(2);
    c.ConsoleWrite(Decimal(static_cast<int64_t>(i) + 1) + ". ");
    c.ConsoleColor(10);
    c.ConsoleWriteLine(lines[i]);
  }
  c.ConsoleWriteLine("");
  c.ConsoleColor(2);
  c.ConsoleWrite("What line is BARTER.EXE on? ");
  c.ConsoleColor(8);
  c.ConsoleWrite("(0 to exit)");
  c.ConsoleColor(2);
  c.ConsoleWrite(" : ");
  // The answer is a signed 16-bit line number. A word that is no number reads as
  // 0, and a number outside 16 bits cancels as well: wrapping it round would
  // name some other line, and the sysop meant none of them.
  const int32_t answer = c.ConsoleReadNumber();
  if (answer < 1 || answer > INT16_MAX) return std::nullopt;
  return answer;
}

// Only Barterhold's own entry can be taken out: any other number would delete
// another add-on's lines, or the title of this one, and still mark the module
// not installed while its command stays in the list. Such a number is refused
// in the installer's own words, and the list and the flag stay as they are.
void RemoveEntry(Installer& in, int line) {
  const std::vector<std::string> entry = ModuleEntry(in.config);
  AddonRemovalPlan plan = RemoveAddonEntry(LordDir(in.config), line, entry);
  if (plan.outcome == AddonRemoval::kNotTheEntry) {
    if (auto moved = RemoveMovedEntry(in, line, entry)) {
      if (!*moved) return;  // the sysop said no
      plan.outcome = AddonRemoval::kRemoved;
    }
  }
  if (plan.outcome == AddonRemoval::kRemoved) {
    in.config.installedFlag = 0;
    return;
  }
  Console& c = in.console;
  c.ConsoleWriteLine("");
  c.ConsoleColor(12);
  c.ConsoleWriteLine(plan.outcome == AddonRemoval::kNoSuchLine
                         ? "  There Is No Line " + Decimal(line) + "!"
                         : "  Line " + Decimal(line) + " Is Not Barterhold's Entry!");
  c.ConsoleColor(2);
  if (plan.entryLine > 0) {
    c.ConsoleWriteLine("  Barterhold's entry is on line " + Decimal(plan.entryLine) + ".");
  } else {
    c.ConsoleWriteLine("  No line of the list runs " + std::string(AddonProgram(entry.front())) + ".");
  }
  c.ConsoleWriteLine("  Nothing was changed.");
  c.ConsoleWriteLine("");
  Pause(c);
}

}  // namespace bh::installer
