// The writes of one trade or transfer. Each trade that moves goods or gold
// between records or files is on disk when it is made, not only when the visit
// ends, and its writes come in an order that can only lose value if the
// process dies between two of them: the side that gives is written before the
// side that receives. Each write is made durable (os::MakeDurable) before the
// next starts, so that a power cut keeps that order too. When a step fails,
// it and the steps already done are undone in reverse order, so that one I/O
// error leaves every file as it was before the trade; the failure then ends
// the run as the I/O error it is.
//
// A trade between files first puts its record (common/trade_record.h) on the
// disk, and removes it once its last write is there, or once a failure has
// been undone in full. A record that stays is an interrupted trade: the next
// start of a visit on any node, or of BHINST, mends it (trades/mend.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "common/trade_record.h"
#include "lord/node_info.h"
#include "lord/player_record.h"

namespace bh {

struct Visit;

// What the visit's trades have done to the files, for the caller's last line
// when the visit ends on an I/O error.
struct TradeTally {
  enum class Failed { kNone, kUndone, kNotUndone };
  int made = 0;                  // trades whose every write completed
  Failed failed = Failed::kNone;  // the trade an I/O error stopped, if any
};

class TradeWrites {
 public:
  // A trade of one write, which cannot stop half-way: no record is kept.
  explicit TradeWrites(TradeTally& tally);
  // Writes `record` durably as the visit's trade record before any step;
  // throws, with nothing of the trade written, when it cannot.
  TradeWrites(Visit& visit, const TradeRecord& record);
  // A trace of the file operations (os::TraceMark) shows the trade's own
  // between its start, before its record, and its end.
  // A trade whose every step was written counts as made.
  ~TradeWrites();
  TradeWrites(const TradeWrites&) = delete;
  TradeWrites& operator=(const TradeWrites&) = delete;

  // Puts on the record, durably, where write number `write` (a listing) goes
  // and what the ledger holds there, before that write starts: a mend after
  // a stop then writes it there, whole, and nowhere else. REQUIRES: the
  // ledger's lock is held from the search for the place to the write.
  void Place(size_t write, uint64_t offset, std::string_view before);

  // Runs `write`; should it or a later step fail, `undo` (when given) runs.
  void Then(const std::function<void()>& write, std::function<void()> undo = {});

  // After the last step, once the visit's copies hold the trade: the record
  // removed, durably. The trade stands whatever happens here, so a failure is
  // reported (and the record stays, naming every write as written).
  void Done();

 private:
  // Removes the record after a failure undone in full; should that fail too,
  // the record stays and says what the files hold.
  void Forget();

  TradeTally& tally_;
  // The record, open and locked from its creation until it is removed.
  os::File file_;
  std::string recordPath_;
  std::vector<std::function<void()>> undos_;
  bool written_ = false;
  bool failed_ = false;
};

// A trade record begun for the visit's node and the caller.
TradeRecord NewTradeRecord(const Visit& visit, const char* kind);
void AddParty(TradeRecord& record, const char* role, int32_t number, const std::string& name);

// The record write of the caller's own record for a visit that wants it to be
// `wanted`: the file read once, `before` the bytes it holds there now,
// `after` their merge with the visit's changes (lord/caller_record.h), the
// bytes the trade's step writes.
TradeWrite CallerWrite(Visit& visit, const PlayerRecord& wanted);
// The node file's fairy line becoming `fairy`; `before` is the line's value
// as the file holds it now.
TradeWrite FairyWrite(Visit& visit, bool fairy);

// A step that writes `write` (a CallerWrite) to the caller's record: its
// `after`, and should the trade fail, its `before` back. Both durable.
void WriteCallerStep(TradeWrites& trade, Visit& visit, const TradeWrite& write);
// Once every step is done: the visit's copy of the record, and the base its
// next write merges over, become what `write` wrote.
void AdoptCallerWrite(Visit& visit, const TradeWrite& write);

// The same for the node file, where the caller's fairy lives: `after` is the
// node file the trade wants, `write` the FairyWrite whose values it writes.
void WriteNodeFileStep(TradeWrites& trade, Visit& visit, const NodeInfo& after,
                       const TradeWrite& write);

// A change of the visit that a write could not apply (another program changed
// the same field meanwhile): on the local screen and in the trade log.
void ReportMergeConflict(Visit& visit, const std::string& report);

}  // namespace bh
