// The drop file a BBS host hands the door: any bytes either give a caller the
// door can start with or one error naming the file; never a crash.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "fuzz_target.h"
#include "module/door/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto d = bh::ParseDropFile(content, "door.sys", &error);
  if (!d) {
    if (error.rfind("Drop file door.sys: ", 0) != 0) std::abort();
    return 0;
  }
  if (d->realName.empty() && d->handle.empty()) std::abort();
  for (const std::string* name : {&d->realName, &d->handle}) {
    if (name->size() > 255) std::abort();
    if (!name->empty() && (name->front() == ' ' || name->back() == ' ')) std::abort();
  }
  if (d->rip && !d->ansi) std::abort();
  return 0;
}
