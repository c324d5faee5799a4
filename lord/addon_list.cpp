#include "lord/addon_list.h"

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"

namespace bh {

namespace {

// Runs `work` on the open list under an exclusive lock. A rewrite renames a new
// file over the name, so a waiter that got its lock on the old file afterwards
// opens the name again, until its lock is on the file the name now holds.
template <typename Work>
void WithLockedList(const std::string& path, os::Create create, Work work) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    os::File file = os::OpenShared(path, os::Access::kReadWrite, create);
    os::ExclusiveLock lock(file);
    if (!os::SameFile(file, path)) {
      if (attempt < kAttempts) continue;
      throw IoError(path, "lock: the file keeps being replaced");
    }
    work(file);
    file.Close();
    return;
  }
}

}  // namespace

std::vector<std::string> AddonLines(std::string_view content) {
  return SplitLines(content.substr(0, content.find(kEndOfFileMark)));
}

AddonAppend PlanAddonAppend(std::string_view content, const std::vector<std::string>& entry) {
  AddonAppend plan;
  std::string_view kept = content.substr(0, content.find(kEndOfFileMark));
  plan.offset = kept.size();
  if (!kept.empty() && kept.back() != '\n') plan.bytes = "\r\n";
  plan.bytes += JoinLines(entry);
  return plan;
}

std::vector<std::string> WithoutAddonEntry(const std::vector<std::string>& lines, int line) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto number = static_cast<int64_t>(i) + 1;
    if (number == line || number == static_cast<int64_t>(line) + 1) continue;
    if (lines[i].empty()) continue;
    kept.push_back(lines[i]);
  }
  return kept;
}

std::vector<std::string> ReadAddonList(const std::string& lordDir) {
  const std::string path = lordDir + kAddonListName;
  os::File file = os::OpenShared(path, os::Access::kReadOnly);
  std::string content = ReadAll(file);
  file.Close();
  return AddonLines(content);
}

void AppendAddonEntry(const std::string& lordDir, const std::vector<std::string>& entry) {
  WithLockedList(lordDir + kAddonListName, os::Create::kIfMissing, [&](os::File& file) {
    const std::string content = ReadAll(file);
    const AddonAppend plan = PlanAddonAppend(content, entry);
    // Half an entry would give the game a command line without its title.
    WriteEnd(file, plan.offset, plan.bytes.data(), plan.bytes.size());
  });
}

void RemoveAddonEntry(const std::string& lordDir, int line) {
  const std::string path = lordDir + kAddonListName;
  WithLockedList(path, os::Create::kNo, [&](os::File& file) {
    const auto lines = AddonLines(ReadAll(file));
    os::ReplaceFile(path, JoinLines(WithoutAddonEntry(lines, line)));
  });
}

}  // namespace bh
