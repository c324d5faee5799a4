#include "module/trade.h"

#include <cerrno>
#include <utility>

#include "common/ending.h"
#include "common/os.h"
#include "common/text.h"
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

namespace {

// Record names of a node tried before a trade gives up: one per interrupted
// trade that could not be mended, and one per other thing that stands there.
constexpr int kRecordNames = 1000;

}  // namespace

TradeWrites::TradeWrites(Visit& visit, const TradeRecord& record) : tally_(visit.trades) {
  os::TraceMark("trade begin");
  const std::string text = record.Format();
  const int node = NumberOrZero(visit.door.nodeText());
  try {
    // The first name of the node that nothing holds, made as a new regular
    // file: never through a link another user left there, never over a file
    // or anything else that stands under that name. Its lock, held until the
    // record is gone, tells every mender that this trade is alive.
    for (int copy = 1; !file_.is_open(); ++copy) {
      if (copy > kRecordNames) {
        throw IoError(visit.config.dataDir + TradeRecordName(node, 1),
                      "no name left for a trade record: " + Decimal(kRecordNames) + " taken");
      }
      const std::string path = visit.config.dataDir + TradeRecordName(node, copy);
      int err = 0;
      os::File file = os::File::TryOpen(path, os::Access::kReadWrite, os::Create::kNew, &err);
      if (!file.is_open()) {
        if (err == EEXIST || err == ELOOP || err == EISDIR) continue;
        throw IoError(path, "create", err);
      }
      // A mender that opened the new, empty file before this lock sees a
      // record cut short and removes it: the next name is taken instead.
      if (!os::TryExclusiveLock(file) || !os::SameFile(file, path)) continue;
      file_ = std::move(file);
      recordPath_ = path;
    }
    file_.WriteAt(0, text.data(), text.size());
    // The record and its name on the disk before the trade's first write.
    os::MakeDurable(file_);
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

void TradeWrites::Place(size_t write, uint64_t offset, std::string_view before) {
  const std::string text = TradeRecord::FormatPlace(write, offset, before);
  file_.WriteAt(file_.Size(), text.data(), text.size());
  os::MakeDurable(file_);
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
  // The name is gone before the lock goes with the descriptor, so that no
  // mender ever finds this record unlocked.
  file_ = os::File();
}

void TradeWrites::Forget() {
  if (recordPath_.empty()) return;
  try {
    RemoveRecord(recordPath_);
  } catch (const Ending&) {
    // The record stays; its writes show as not written, or as undone.
  }
  file_ = os::File();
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
