// What the check needs to know of a directory beyond single files: that it is
// there, and which files it holds (every mail file of the game directory).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bh::installer {

// True when the directory text (as configured; '\' reads as '/') names a
// directory.
bool DirectoryExists(std::string_view systemDir);

// The names of the regular files in the directory, sorted; none when it
// cannot be read.
std::vector<std::string> FileNamesIn(std::string_view systemDir);

// The last part of the path a file is found under (the name on disk, whatever
// its letter case), for naming it to the sysop.
std::string NameOnDisk(std::string_view systemPath);

}  // namespace bh::installer
