// The name a file is found under, for naming it to the sysop.
#pragma once

#include <string>
#include <string_view>

namespace bh::installer {

// The last part of the path a file is found under (the name on disk, whatever
// its letter case).
std::string NameOnDisk(std::string_view systemPath);

}  // namespace bh::installer
