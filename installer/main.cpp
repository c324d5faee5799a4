// BHINST: the sysop's installer, run at the console in the module's directory.
// The command line is not read.
#include "common/os.h"
#include "installer/console.h"
#include "installer/installer.h"

int main() {
  bh::os::InstallEndSignals();
  bh::os::InitFaultsFromEnvironment();
  bh::installer::StdioConsoleIo io;
  int code = bh::installer::InstallerMain(io);
  io.Restore();
  return code;
}
