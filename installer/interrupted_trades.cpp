// The trades that a stop (a kill, a power cut, a disk that failed for good)
// left half-made: their records beside the ledger (common/trade_record.h),
// listed by the check until the sysop, having looked at the files, clears them.
// Nothing here completes or undoes a trade: the game may have changed the
// records it names since, and only the sysop can tell.
#include <string>
#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "common/trade_record.h"
#include "installer/sysop_commands.h"

namespace bh::installer {

namespace {

// The trade records of the directory, of node `node` only when given.
std::vector<std::string> TradeRecordNames(const std::string& dataDir, std::optional<int> node) {
  // Names only: what each one is, the open for the check says (a FIFO or a
  // device named like a record is a finding, and cannot hang the check).
  std::vector<std::string> names;
  int err = 0;
  for (const std::string& name : os::EntryNamesIn(dataDir, &err)) {
    const auto of = TradeRecordOf(name);
    if (of && (!node || of->first == *node)) names.push_back(name);
  }
  return names;
}

}  // namespace

void CheckInterruptedTrades(const std::string& dataDir, CheckReport& report) {
  for (const std::string& name : TradeRecordNames(dataDir, std::nullopt)) {
    CheckedFile opened = OpenForCheck(dataDir + name, report);
    if (opened.state != CheckedFile::kOpen) continue;
    std::string content;
    if (!ReadForCheck(report, [&] { content = ReadAll(opened.file); })) continue;
    report.checked.push_back(name);
    const int node = TradeRecordOf(name)->first;
    const TradeRecord record = TradeRecord::Parse(content);
    const std::string clear = "; BHINST --clear-interrupted " + Decimal(node) + " clears it";
    if (!record.complete) {
      report.Add(name + ": interrupted trade on node " + Decimal(node) +
                                ", its record cut short before the trade wrote anything" + clear);
      continue;
    }
    std::string onDisk;
    for (const TradeWrite& write : record.writes) {
      onDisk += (onDisk.empty() ? "" : ", ") + WriteOnDisk(write).text;
    }
    report.Add(name + ": interrupted " + record.kind + " on node " + record.node + ", begun " +
                              record.began + ": " + record.Summary() + "; on disk: " + onDisk + clear);
  }
}

int ClearInterruptedTrades(const ModuleConfig& config, std::optional<int> node, std::string& out) {
  const std::vector<std::string> names = TradeRecordNames(config.dataDir, node);
  for (const std::string& name : names) {
    os::RemoveFileDurably(config.dataDir + name);
    out += "Cleared " + config.dataDir + name + "\n";
  }
  if (names.empty()) {
    out += std::string("No interrupted trade on record") + (node ? " for node " + Decimal(*node) : "") + ".\n";
  }
  return 0;
}

}  // namespace bh::installer
