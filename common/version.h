// The release of both programs, and the two options they answer without
// touching any file: a sysop asking what a program is must never start it.
#pragma once

#include <string>
#include <string_view>

namespace bh {

// MAJOR.MINOR.PATCH of this release, e.g. "1.0.0".
std::string_view ReleaseVersion();

// "Barterhold 1.0.0": what --version prints.
std::string VersionLine();

enum class InfoOption { kNone, kHelp, kVersion };

// "--help" and "-help" (the door sysop's habit) ask for help, "--version" for
// the version; anything else is no such option.
InfoOption InfoOptionOf(std::string_view argument);

}  // namespace bh
