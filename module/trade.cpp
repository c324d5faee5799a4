#include "module/trade.h"

#include <utility>

#include "common/os.h"
#include "module/visit.h"

namespace bh {

TradeWrites::TradeWrites(TradeTally& tally) : tally_(tally) { os::TraceMark("trade begin"); }

TradeWrites::~TradeWrites() {
  if (written_ && !failed_) ++tally_.made;
  os::TraceMark("trade end");
}

void TradeWrites::Then(const std::function<void()>& write, std::function<void()> undo) {
  try {
    write();
  } catch (...) {
    failed_ = true;
    bool undone = true;
    for (auto it = undos_.rbegin(); it != undos_.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        // The first failure is the one reported; an undo that fails as well
        // (the disk gone, every operation failing) can only leave the trade's
        // value lost, never doubled, by the order of the steps.
        undone = false;
      }
    }
    undos_.clear();
    tally_.failed = undone ? TradeTally::Failed::kUndone : TradeTally::Failed::kNotUndone;
    throw;
  }
  written_ = true;
  if (undo) undos_.push_back(std::move(undo));
}

void WriteCallerStep(TradeWrites& trade, Visit& visit, const PlayerRecord& after) {
  trade.Then([&visit, &after] { visit.caller.WriteCopy(after); },
             [&visit] { visit.caller.WriteCopy(visit.player()); });
}

void WriteNodeFileStep(TradeWrites& trade, Visit& visit, const NodeInfo& after) {
  trade.Then([&visit, &after] { visit.door.WriteNodeFile(after); },
             [&visit] { visit.door.WriteNodeFile(visit.door.info()); });
}

}  // namespace bh
