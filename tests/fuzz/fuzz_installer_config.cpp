// barthld.cfg as the installer reads it (LoadConfiguration in the module's
// directory). Any bytes give a configuration or a clear I/O error; what the
// installer writes back for a configuration reads back as the same
// configuration, and writing that again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/config.h"
#include "common/ending.h"
#include "installer/console.h"
#include "installer/installer.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

// A console with no sysop: loading and saving never touch it.
class NoConsoleIo : public bh::installer::ConsoleIo {
 public:
  int ReadByte(int64_t) override { return kEnd; }
  bool Write(std::string_view) override { return true; }
  int EndExitCode() const override { return 0; }
  void Report(std::string_view) override {}
};

bool Same(const bh::ModuleConfig& a, const bh::ModuleConfig& b) {
  return a.sysopName == b.sysopName && a.bbsName == b.bbsName && a.installedFlag == b.installedFlag &&
         a.lordDir == b.lordDir && a.dataDir == b.dataDir && a.secondBankFlag == b.secondBankFlag &&
         a.secondBankDir == b.secondBankDir;
}

bh::ModuleConfig Load(bh::installer::Console& console) {
  bh::installer::Installer in{console, {}, {}, {}};
  bh::installer::LoadConfiguration(in);
  return in.config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh::fuzz;
  // The installer keeps its file in the current directory; the fuzzer's own
  // paths are relative to the one it started in, so that one is restored.
  ClearScratch();
  struct InScratch {
    std::filesystem::path before = std::filesystem::current_path();
    InScratch() { std::filesystem::current_path(ScratchDir()); }
    ~InScratch() { std::filesystem::current_path(before); }
  } inScratch;
  const std::string input(reinterpret_cast<const char*>(data), size);
  PutFile(bh::kConfigFileName, input);

  NoConsoleIo io;
  bh::installer::Console console(io);
  bh::ModuleConfig first;
  try {
    first = Load(console);
  } catch (const bh::Ending& e) {
    Check(e.reason() == bh::EndReason::kIoError);
    Check(GetFile(bh::kConfigFileName) == input);  // a refused file is left as it was
    return 0;
  }
  Check(first.sysopName.size() <= bh::kConfigNameLength && first.bbsName.size() <= bh::kConfigNameLength);

  bh::installer::Installer in{console, first, {}, {}};
  bh::installer::SaveConfiguration(in);
  const std::string written = GetFile(bh::kConfigFileName);
  Check(written == bh::FormatConfig(first));
  const bh::ModuleConfig again = Load(console);
  Check(Same(again, first));
  in.config = again;
  bh::installer::SaveConfiguration(in);
  Check(GetFile(bh::kConfigFileName) == written);
  return 0;
}
