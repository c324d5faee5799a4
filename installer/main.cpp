// BHINST: the sysop's installer, run at the console in the module's directory.
// Without arguments it is the menu; the arguments it knows answer at the shell.
#include <string>
#include <vector>

#include "common/os.h"
#include "installer/console.h"
#include "installer/installer.h"
#include "installer/sysop_commands.h"

int main(int argc, char** argv) {
  bh::os::InitFaultsFromEnvironment();
  // Before the console exists: an answer at the shell must not put the
  // terminal into raw mode or read a key.
  if (argc > 1) return bh::installer::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  bh::os::InstallEndSignals();
  bh::installer::StdioConsoleIo io;
  int code = bh::installer::InstallerMain(io);
  io.Restore();
  return code;
}
