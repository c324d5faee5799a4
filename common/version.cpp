/*
 * Builds the version texts from one macro and matches arguments whole and case-sensitively, so
 * "--Version" counts as no option.
 */
#include "common/version.h"

namespace bh {

std::string_view ReleaseVersion() { return BARTERHOLD_VERSION; }

std::string VersionLine() { return "Barterhold " + std::string(ReleaseVersion()); }

InfoOption InfoOptionOf(std::string_view argument) {
  if (argument == "--help" || argument == "-help") return InfoOption::kHelp;
  if (argument == "--version") return InfoOption::kVersion;
  return InfoOption::kNone;
}

}  // namespace bh
