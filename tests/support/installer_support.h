// A board for runs of the real BHINST: the installer is run in the module's
// directory with keys on standard input, as a sysop's script would drive it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/board_fixture.h"

namespace bh::test {

class InstallerTest : public BoardTest {
 protected:
  // The board's own configuration, with the given installed flag.
  ModuleConfig BoardConfig(uint8_t installedFlag) const;
  RunResult RunInstaller(const std::string& keys, const std::vector<std::string>& env = {});
  Process StartInstaller();
  // BHINST with arguments in the module's directory, with nothing on its input.
  RunResult RunInstallerCommand(const std::vector<std::string>& args, int timeoutMs = 10000);

  std::string ConfigPath() const { return board_.moduleDir() + "barthld.cfg"; }
  std::string AddonPath() const { return board_.lordDir() + "3RDPARTY.DAT"; }
  std::string ConfigText() const { return board_.ReadFile(ConfigPath()); }
  void WriteAddonLines(const std::vector<std::string>& lines) const;
  std::string AddonText() const { return board_.ReadFile(AddonPath()); }
  // The module's two lines for this board.
  std::vector<std::string> Entry() const;
};

// Lines each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines);

// The installer's output cut at every clear of the screen (ESC [2J): element i
// is screen i from its clear on.
std::vector<std::string> ConsoleScreens(const std::string& out);
Screen LastConsoleScreen(const std::string& out);

}  // namespace bh::test
