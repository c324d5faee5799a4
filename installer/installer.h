// BHINST, the sysop's installer: it keeps barthld.cfg in its current directory
// (which must be the module's directory) and puts the module's entry into the
// game's add-on list 3RDPARTY.DAT, or takes it out again. Each operation is one
// screen or flow and reads like the screen it draws.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "installer/console.h"

namespace bh::installer {

// The state of one run: the console and the configuration, loaded once at the
// start and written back once at the end.
struct Installer {
  Console& console;
  ModuleConfig config;
  // The directory it works in, as the menu names it.
  std::string here;
  // The editor's directory items (3, 4, 5) typed in this run: a directory
  // that does not exist is named under them.
  std::set<int> typedDirectories;
};

// The whole run on `io`: load, menu, save. Returns the exit code.
int InstallerMain(ConsoleIo& io);
void MainMenu(Installer& in);

// Loads barthld.cfg, or creates it with the defaults. Returns the lines the
// file lacked or could not give, each of which took its default.
std::vector<ConfigGap> LoadConfiguration(Installer& in);
// Names those lines on a screen of their own, with a pause, so that the sysop
// knows what Quit will write; nothing when there are none.
void ShowConfigurationGaps(Installer& in, const std::vector<ConfigGap>& gaps);
void ConfigurationEditor(Installer& in);
void SaveConfiguration(Installer& in);
// Quit's save: a failure is shown, and the sysop tries again or leaves.
// Returns false when he left without saving.
bool SaveOrLeave(Installer& in);

// True when the working directory holds the module's program.
bool BarterHere();
// What the menu warns of about the directory it works in, one line each: no
// BARTER here, item 4 naming another directory, a barthld.cfg that cannot be
// written. None when all is well.
std::vector<std::string> WhereWarnings(const Installer& in);

// The module's two lines in the game's add-on list for this configuration: the
// command the game runs, then the title it shows.
std::vector<std::string> ModuleEntry(const ModuleConfig& config);

// True when a configured directory is empty or nothing but a separator, which
// is what the editor stores for an empty entry: it would name the root of the
// file system.
bool DirectoryUnset(std::string_view dir);

void InstallEntry(Installer& in);
// The chosen line number (1 or more), or nullopt when the sysop cancelled or
// the LORD directory is not set.
std::optional<int> ListAndChooseEntry(Installer& in);
// Takes the module's entry out of the list when `line` is its command line and
// marks the module not installed; any other line is refused on the screen and
// nothing changes.
void RemoveEntry(Installer& in, int line);

}  // namespace bh::installer
