// The trades that a stop (a kill, a power cut, a disk that failed for good)
// left half-made. The check mends every one it can first (trades/mend.h); a
// trade left after that is a finding until the sysop has mended it, by the
// command that completes it or by hand, and cleared its record.
#include <string>
#include <vector>

#include "common/text.h"
#include "installer/sysop_commands.h"
#include "trades/mend.h"

namespace bh::installer {

void CheckInterruptedTrades(const ModuleConfig& config, CheckReport& report) {
  const MendOutcome outcome = MendInterruptedTrades(config);
  for (const std::string& line : outcome.reports) report.Add(line);
  if (outcome.unreported > 0) {
    report.Add(CountOf(static_cast<int64_t>(outcome.unreported), "more interrupted trade") + " in " +
               config.dataDir + ", not shown");
    report.count += outcome.unreported - 1;
  }
}

int ClearInterruptedTrades(const ModuleConfig& config, std::optional<int> node, std::string& out) {
  const std::vector<std::string> lines = ClearTradeRecords(config, node);
  for (const std::string& line : lines) out += line + "\n";
  if (lines.empty()) {
    out += std::string("No interrupted trade on record") + (node ? " for node " + Decimal(*node) : "") + ".\n";
  }
  return 0;
}

}  // namespace bh::installer
