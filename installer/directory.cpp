#include "installer/directory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/os.h"

namespace bh::installer {

// Read-only questions about names, answered by the standard library rather
// than the platform layer, which deals in single files: nothing here opens a
// file or could disturb a node at work.
bool DirectoryExists(std::string_view systemDir) {
  std::error_code error;
  return std::filesystem::is_directory(os::HostPath(systemDir), error);
}

std::vector<std::string> FileNamesIn(std::string_view systemDir) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(os::HostPath(systemDir), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string NameOnDisk(std::string_view systemPath) {
  const std::string path = os::ResolvePath(systemPath);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace bh::installer
