#include "module/trade_log.h"

#include <utility>

#include "common/config.h"
#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"

namespace bh {

namespace {
// A log line waits for another node's line a little, never a visit's worth.
constexpr int kLogLockWaitMs = 2000;
}  // namespace

TradeLog::TradeLog(const std::string& moduleDir, std::string nodeText)
    : path_(moduleDir + kTradeLogFileName), node_(std::move(nodeText)) {}

void TradeLog::Event(std::string_view text) const {
  if (!os::FileExists(path_)) return;
  const std::string line =
      os::LocalDateTime() + " node " + node_ + ": " + WithoutControlBytes(text) + "\r\n";
  try {
    os::File file = os::OpenShared(path_, os::Access::kReadWrite);
    {
      os::ExclusiveLock lock(file, kLogLockWaitMs, os::OnHangUp::kKeepWaiting);
      // Half a line would run into the next node's line.
      WriteEnd(file, file.Size(), line.data(), line.size());
    }
    file.Close();
  } catch (const Ending&) {
    // The visit goes on without its log line.
  }
}

}  // namespace bh
