// What a directory tree holds, to tell that a run changed nothing: every entry
// under a root by its relative path, with a file's bytes, a link's target or a
// mark for a directory.
#pragma once

#include <map>
#include <string>

namespace bh::test {

std::map<std::string, std::string> TreeSnapshot(const std::string& root);

// The names of the files and directories created or changed between two
// snapshots, or removed from the first, for a readable failure message.
std::string TreeChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after);

}  // namespace bh::test
