/*
 * Runs the installer in the test board's module directory, either to its end with all its keys
 * given up front or as a live Process, and prepares the files and cuts up the screens that such
 * runs are checked against.
 */
#include "tests/support/installer_support.h"

#include "common/text.h"

namespace bh::test {

ModuleConfig InstallerTest::BoardConfig(uint8_t installedFlag) const {
  ModuleConfig c = board_.InstalledConfig();
  c.installedFlag = installedFlag;
  return c;
}

RunResult InstallerTest::RunInstaller(const std::string& keys, const std::vector<std::string>& env) {
  return bh::test::Run(InstallerPath(), {}, keys, env, board_.moduleDir());
}

RunResult InstallerTest::RunInstallerCommand(const std::vector<std::string>& args, int timeoutMs) {
  return bh::test::Run(InstallerPath(), args, "", {}, board_.moduleDir(), timeoutMs);
}

Process InstallerTest::StartInstaller() { return Process(InstallerPath(), {}, board_.moduleDir()); }

void InstallerTest::WriteAddonLines(const std::vector<std::string>& lines) const {
  board_.WriteFile(AddonPath(), CrLf(lines));
}

std::vector<std::string> InstallerTest::Entry() const {
  return {board_.dataDir() + "BARTER * " + board_.lordDir(), "`0B`2arterhold"};
}

std::string CrLf(const std::vector<std::string>& lines) { return JoinLines(lines); }

std::vector<std::string> ConsoleScreens(const std::string& out) {
  static const std::string kClear = "\x1b[2J";
  std::vector<std::string> screens;
  size_t start = 0;
  for (;;) {
    // The search skips the clear that opens the current screen, or it would find the same one for
    // ever. Element 0 is whatever came before the first clear, so it is empty when the output
    // starts with one.
    size_t at = out.find(kClear, start + (screens.empty() ? 0 : kClear.size()));
    screens.push_back(out.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return screens;
    start = at;
  }
}

// ConsoleScreens returns at least one element, even for empty output, so back() has something to
// take.
Screen LastConsoleScreen(const std::string& out) { return Screen(ConsoleScreens(out).back()); }

}  // namespace bh::test
