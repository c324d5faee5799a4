#include "tests/support/tree_snapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bh::test {

std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "directory";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      entries[name] = "file: " + bytes.str();
    }
  }
  return entries;
}

std::string TreeChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, what] : after) {
    auto old = before.find(name);
    if (old == before.end()) changes += "created " + name + "\n";
    else if (old->second != what) changes += "changed " + name + "\n";
  }
  for (const auto& [name, what] : before) {
    if (!after.contains(name)) changes += "removed " + name + "\n";
  }
  return changes;
}

}  // namespace bh::test
