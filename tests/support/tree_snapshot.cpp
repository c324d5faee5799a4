#include "tests/support/tree_snapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bh::test {

std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  // Links are not followed (a link may point at itself), and nothing but a
  // regular file is opened (a FIFO would wait for a writer).
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    // Not fs::relative: it resolves links, and a link loop has no resolution.
    const std::string name = it->path().lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "directory";
    } else if (!fs::is_regular_file(status)) {
      entries[name] = "special file";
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
