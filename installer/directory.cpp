#include "installer/directory.h"

#include "common/os.h"

namespace bh::installer {

std::string NameOnDisk(std::string_view systemPath) {
  const std::string path = os::ResolvePath(systemPath);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace bh::installer
