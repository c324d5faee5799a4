// The text files the module reads from outside: the node file and barthld.cfg.
// Any bytes give a NodeInfo whose written form reads back the same and is
// never taken for a damaged node file, and a configuration or a clear I/O
// error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/ending.h"
#include "common/text.h"
#include "lord/node_info.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto lines = bh::SplitLines(text);

  bh::NodeInfo info = bh::NodeInfo::Parse(lines);
  auto written = info.Format();
  if (written.size() != 14) std::abort();
  bh::NodeInfo again = bh::NodeInfo::Parse(bh::SplitLines(bh::JoinLines(written)));
  if (again.Format() != written) std::abort();
  if (bh::NodeFileDamage(written)) std::abort();
  (void)bh::NodeFileDamage(lines);

  try {
    bh::ModuleConfig c = bh::ParseModuleConfig(lines, "barthld.cfg");
    if (c.sysopName.size() > 35 || c.bbsName.size() > 35) std::abort();
    if (c.lordDir.empty() || (c.lordDir.back() != '\\' && c.lordDir.back() != '/')) std::abort();
  } catch (const bh::Ending& e) {
    if (e.reason() != bh::EndReason::kIoError) std::abort();
  }
  return 0;
}
