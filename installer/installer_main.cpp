#include <cerrno>

#include "common/ending.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/console_text.h"
#include "installer/installer.h"
#include "installer/screen_parts.h"
#include "trades/mend.h"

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
  // Where it works: the configuration it writes belongs beside BARTER, and
  // BARTER reads the one of item 4; anything else is said before any key.
  c.ConsoleWriteLine("");
  c.ConsoleWrite("  Working In : ");
  c.ConsoleColor(15);
  c.ConsoleWriteLine(ConsoleText(in.here));
  c.ConsoleColor(12);
  for (const std::string& warning : WhereWarnings(in)) c.ConsoleWriteLine(warning);
  c.ConsoleColor(2);
  c.ConsoleWriteLine("");
  c.ConsoleWrite("  Your Choice? : ");
}

// A command whose file operation failed: the error is shown and the menu
// comes back with every edit of the run kept. A keyboard that is gone is
// no I/O error, and ends the run as before.
void Guarded(Installer& in, void (*command)(Installer&)) {
  try {
    command(in);
  } catch (const Ending& ending) {
    if (ending.reason() != EndReason::kIoError) throw;
    ShowIoError(in.console, ending);
  }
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
      case 'I': Guarded(in, InstallEntry); break;
      case 'C': Guarded(in, ConfigurationEditor); break;
      case 'U': Guarded(in, Uninstall); break;
      case 'Q': return;
      default: break;  // any other key, or half of one: the menu again
    }
  }
}

int InstallerMain(ConsoleIo& io) {
  Console console(io);
  Installer in{console, {}, os::CurrentDirectory(), {}};
  // Two installers on one directory would each write back the flag as they
  // last saw it; the second is turned away before it reads or writes a thing.
  const os::DirectoryClaim claim(".");
  if (!claim.held() && claim.err() == EWOULDBLOCK) {
    io.Report("BHINST: another BHINST is at work in " + in.here + "; run one at a time (nothing was changed)");
    return 1;
  }
  int code = 0;
  try {
    const std::vector<ConfigGap> gaps = LoadConfiguration(in);
    MendAtStart(in, io);
    try {
      ShowConfigurationGaps(in, gaps);
      MainMenu(in);
      if (!SaveOrLeave(in)) code = 1;
    } catch (const Ending& ending) {
      // The keyboard is gone (end of a script, a closed terminal, Ctrl-C, an end
      // signal): the run ends as Quit does, so no change made so far is lost.
      // An I/O error goes on to the report below, and nothing is saved.
      if (ending.reason() == EndReason::kIoError) throw;
      code = ending.exitCode();
      SaveConfiguration(in);
    }
    console.FlushQuietly();
  } catch (const Ending& ending) {
    console.FlushQuietly();
    io.Report(IoErrorReport(ending));
    return ending.exitCode() != 0 ? ending.exitCode() : 1;
  }
  return code;
}

}  // namespace bh::installer
