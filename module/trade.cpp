#include "module/trade.h"

#include <utility>

#include "common/ending.h"
#include "common/os.h"
#include "module/visit.h"

namespace bh {

TradeWrites::TradeWrites(TradeTally& tally) : tally_(tally) { os::TraceMark("trade begin"); }

namespace {

std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

// A record left behind would report a trade that is whole, or undone: its
// removal is tried more than once before the failure stands.
constexpr int kRemovalAttempts = 3;

void RemoveRecord(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    try {
      os::RemoveFileDurably(path);
      return;
    } catch (const Ending&) {
      if (attempt == kRemovalAttempts) throw;
    }
  }
}

}  // namespace

TradeWrites::TradeWrites(Visit& visit, const TradeRecord& record)
    : tally_(visit.trades), recordPath_(visit.tradeRecordPath) {
  os::TraceMark("trade begin");
  const std::string text = record.Format();
  try {
    os::File file = os::OpenShared(recordPath_, os::Access::kReadWrite, os::Create::kTruncate);
    file.WriteAt(0, text.data(), text.size());
    // The record and its name on the disk before the trade's first write.
    os::MakeDurable(file);
    file.Close();
  } catch (const Ending&) {
    // Nothing of the trade is written: a record of it, whole or not, would
    // only report a trade that never began.
    Forget();
    failed_ = true;
    tally_.failed = TradeTally::Failed::kUndone;
    os::TraceMark("trade end");
    throw;
  }
}

TradeWrites::~TradeWrites() {
  if (written_ && !failed_) ++tally_.made;
  os::TraceMark("trade end");
}

void TradeWrites::Then(const std::function<void()>& write, std::function<void()> undo) {
  try {
    write();
  } catch (...) {
    failed_ = true;
    // The failing step may have written part of its bytes, or all of them
    // without the barrier that makes them sure: it is undone with the rest.
    bool undone = true;
    auto attempt = [&undone](const std::function<void()>& step) {
      try {
        step();
      } catch (...) {
        // The first failure is the one reported; an undo that fails as well
        // (the disk gone, every operation failing) can only leave the trade's
        // value lost, never doubled, by the order of the steps. Its record
        // stays to say so.
        undone = false;
      }
    };
    if (undo) attempt(undo);
    for (auto it = undos_.rbegin(); it != undos_.rend(); ++it) attempt(*it);
    undos_.clear();
    if (undone) Forget();
    recordPath_.clear();
    tally_.failed = undone ? TradeTally::Failed::kUndone : TradeTally::Failed::kNotUndone;
    throw;
  }
  written_ = true;
  if (undo) undos_.push_back(std::move(undo));
}

void TradeWrites::Done() {
  undos_.clear();
  if (recordPath_.empty()) return;
  try {
    RemoveRecord(recordPath_);
  } catch (const Ending& e) {
    os::ReportAfterCommit(e);
  }
  recordPath_.clear();
}

void TradeWrites::Forget() {
  if (recordPath_.empty()) return;
  try {
    RemoveRecord(recordPath_);
  } catch (const Ending&) {
    // The record stays; its writes show as not written, or as undone.
  }
}

TradeRecord NewTradeRecord(const Visit& visit, const char* kind) {
  TradeRecord record;
  record.kind = kind;
  record.node = visit.door.nodeText();
  record.began = os::LocalDateTime();
  return record;
}

void AddParty(TradeRecord& record, const char* role, int32_t number, const std::string& name) {
  record.parties.push_back({role, number, name});
}

TradeWrite CallerWrite(Visit& visit, const PlayerRecord& wanted) {
  CallerRecord::Merge merge = visit.caller.MergeWithFile(wanted);
  TradeWrite w;
  w.kind = TradeWriteKind::kRecord;
  w.path = visit.caller.path();
  w.offset = uint64_t{visit.caller.recordNumber()} * player_layout::kSize;
  w.before = std::move(merge.before);
  w.after = std::move(merge.after);
  return w;
}

TradeWrite FairyWrite(Visit& visit, bool fairy) {
  TradeWrite w;
  w.kind = TradeWriteKind::kFairy;
  w.path = visit.door.nodePath();
  w.before = visit.door.FairyOnDisk().value_or(visit.door.info().fairyFlag) ? "YES" : "NO";
  w.after = fairy ? "YES" : "NO";
  return w;
}

void WriteCallerStep(TradeWrites& trade, Visit& visit, const TradeWrite& write) {
  trade.Then([&visit, after = write.after] { visit.caller.WriteBytes(after, /*durable=*/true); },
             [&visit, before = write.before] { visit.caller.WriteBytes(before, /*durable=*/true); });
}

void AdoptCallerWrite(Visit& visit, const TradeWrite& write) {
  visit.caller.Adopt(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(write.after.data())));
}

void WriteNodeFileStep(TradeWrites& trade, Visit& visit, const NodeInfo& after,
                       const TradeWrite& write) {
  NodeInfo wanted = after;
  wanted.fairyFlag = write.after == "YES";
  NodeInfo undone = visit.door.info();
  undone.fairyFlag = write.before == "YES";
  trade.Then([&visit, wanted] { visit.door.WriteNodeFileAsIs(wanted); },
             [&visit, undone] { visit.door.WriteNodeFileAsIs(undone); });
}

void ReportMergeConflict(Visit& visit, const std::string& report) {
  LocalScreenLine(report);
  visit.log.Event(report);
}

}  // namespace bh
