#include "common/ending.h"
#include "common/text.h"
#include "installer/installer.h"
#include "trades/mend.h"
#include "installer/screen_parts.h"

namespace bh::installer {

namespace {

void CommandLine(Console& c, const char* key, const char* rest) {
  c.ConsoleWrite("      (");
  c.ConsoleColor(5);
  c.ConsoleWrite(key);
  c.ConsoleColor(2);
  c.ConsoleWrite(rest);
}

void DrawMainMenu(Installer& in) {
  Console& c = in.console;
  c.ConsoleBackground(0);
  c.ConsoleClear();
  c.ConsoleColor(15);
  c.ConsoleWriteLine("");
  c.ConsoleWriteLine("  Barterhold IGM");
  c.ConsoleColor(10);
  c.ConsoleWriteLine(kTitleRule);
  c.ConsoleWriteLine("");
  c.ConsoleColor(2);
  CommandLine(c, "I", ")nstall Barterhold\r\n");
  CommandLine(c, "C", ")onfigure");
  c.ConsoleColor(4);
  c.ConsoleWriteLine("  <---- Do First!");
  c.ConsoleColor(2);
  CommandLine(c, "U", ")ninstall\r\n");
  CommandLine(c, "Q", ")uit\r\n");
  c.ConsoleWriteLine("");
  // Only exactly 0 and 1 have a state word; any other value shows just the "!".
  if (in.config.installedFlag == 1 || in.config.installedFlag == 0) {
    c.ConsoleWrite("  Barterhold v.12 is");
    c.ConsoleColor(12);
    c.ConsoleWrite(in.config.installedFlag == 1 ? " Installed" : " Not Installed");
  }
  c.ConsoleColor(2);
  c.ConsoleWriteLine("!");
  c.ConsoleWriteLine("");
  c.ConsoleWrite("  Your Choice? : ");
}

void Uninstall(Installer& in) {
  Console& c = in.console;
  if (in.config.installedFlag == 0) {
    c.ConsoleWriteLine("");
    c.ConsoleWriteLine("");
    c.ConsoleWriteLine("  Game Is Not Installed!");
    c.ConsoleWriteLine("");
    Pause(c, PauseFor::kLine);
  } else if (in.config.installedFlag == 1) {
    if (auto line = ListAndChooseEntry(in)) RemoveEntry(in, *line);
  }
}

// Before the menu, as at every start of a visit: the interrupted trades that
// can be mended are, and what is left is said on standard error. A failure
// here is said too and stops nothing: the menu is the sysop's way to mend a
// configuration that points at the wrong place.
void MendAtStart(Installer& in, ConsoleIo& io) {
  try {
    const MendOutcome outcome = MendInterruptedTrades(in.config);
    for (const std::string& line : outcome.reports) io.Report(line);
    if (outcome.unreported > 0) {
      io.Report(CountOf(static_cast<int64_t>(outcome.unreported), "more interrupted trade") + " in " +
                in.config.dataDir + ": BHINST --check lists them");
    }
  } catch (const Ending& ending) {
    io.Report(IoErrorReport(ending));
  }
}

}  // namespace

void MainMenu(Installer& in) {
  for (;;) {
    DrawMainMenu(in);
    switch (MenuCommand(in.console)) {
      case 'I': InstallEntry(in); break;
      case 'C': ConfigurationEditor(in); break;
      case 'U': Uninstall(in); break;
      case 'Q': return;
      default: break;  // any other key, or half of one: the menu again
    }
  }
}

int InstallerMain(ConsoleIo& io) {
  Console console(io);
  Installer in{console, {}};
  int code = 0;
  try {
    const std::vector<ConfigGap> gaps = LoadConfiguration(in);
    MendAtStart(in, io);
    try {
      ShowConfigurationGaps(in, gaps);
      MainMenu(in);
    } catch (const Ending& ending) {
      // The keyboard is gone (end of a script, a closed terminal, Ctrl-C, an end
      // signal): the run ends as Quit does, so no change made so far is lost.
      // An I/O error goes on to the report below, and nothing is saved.
      if (ending.reason() == EndReason::kIoError) throw;
      code = ending.exitCode();
    }
    SaveConfiguration(in);
    console.FlushQuietly();
  } catch (const Ending& ending) {
    console.FlushQuietly();
    io.Report(IoErrorReport(ending));
    return ending.exitCode() != 0 ? ending.exitCode() : 1;
  }
  return code;
}

}  // namespace bh::installer
