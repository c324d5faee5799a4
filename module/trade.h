// The writes of one trade or transfer. Each trade that moves goods or gold
// between records or files is on disk when it is made, not only when the visit
// ends, and its writes come in an order that can only lose value if the
// process dies between two of them: the side that gives is written before the
// side that receives. When a step fails, the steps already done are undone in
// reverse order, so that one I/O error leaves every file as it was before the
// trade; the failure then ends the run as the I/O error it is.
#pragma once

#include <functional>
#include <vector>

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
  // The trade's writes are those between its start and its end, as a trace
  // of the file operations shows them (os::TraceMark).
  explicit TradeWrites(TradeTally& tally);
  // A trade whose every step was written counts as made.
  ~TradeWrites();
  TradeWrites(const TradeWrites&) = delete;
  TradeWrites& operator=(const TradeWrites&) = delete;

  // Runs `write`; should it or a later step fail, `undo` (when given) runs.
  void Then(const std::function<void()>& write, std::function<void()> undo = {});

 private:
  TradeTally& tally_;
  std::vector<std::function<void()>> undos_;
  bool written_ = false;
  bool failed_ = false;
};

// A step that writes the caller's record as the trade leaves it; its undo
// writes back the memory copy, which the trade changes only once all its
// steps are done.
void WriteCallerStep(TradeWrites& trade, Visit& visit, const PlayerRecord& after);

// The same for the node file, where the caller's fairy lives.
void WriteNodeFileStep(TradeWrites& trade, Visit& visit, const NodeInfo& after);

}  // namespace bh
