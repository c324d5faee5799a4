/*
 * Checks how a trade made of several writes ends. TradeWrites runs each step as it is given and
 * keeps its undo; when a step throws, the undos of the steps already made run in reverse and the
 * Ending goes on to the caller. The result lands in a TradeTally that outlives the single trades
 * of a visit, and FailureNotice words it for the caller.
 */
#include "module/trade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ending.h"
#include "module/visit.h"

namespace bh {
namespace {

// What the tally says after a trade of three steps, step `failing` (1-based,
// 0 for none) failing and, with `undoFails`, every undo failing too.
struct Outcome {
  int made;
  TradeTally::Failed failed;
  std::vector<std::string> done;
};

Outcome Trade(int failing, bool undoFails) {
  TradeTally tally;
  std::vector<std::string> done;
  auto step = [&](int n) {
    // n is captured by value because the parameter is gone by the time the returned function runs;
    // the rest lives on in Trade.
    return [&, n] {
      if (n == failing) throw Ending(EndReason::kIoError, "step " + std::to_string(n));
      done.push_back("write " + std::to_string(n));
    };
  };
  auto undo = [&](int n) {
    return [&, n] {
      if (undoFails) throw Ending(EndReason::kIoError, "undo");
      done.push_back("undo " + std::to_string(n));
    };
  };
  try {
    // Declared inside the try so that it is destroyed before the tally is read at the end; no
    // separate call closes the trade.
    TradeWrites trade(tally);
    trade.Then(step(1), undo(1));
    trade.Then(step(2), undo(2));
    // No undo is needed for the last step, since nothing after it can fail.
    trade.Then(step(3));
  } catch (const Ending& e) {
    // With failing undos this still expects the step's text: an error while undoing must not
    // replace the one that caused it.
    EXPECT_EQ(std::string(e.what()), "step " + std::to_string(failing)) << "the first failure is reported";
  }
  return {tally.made, tally.failed, done};
}

TEST(TradeWrites, TheTallyCountsMadeTradesAndSaysWhetherTheFailingOneWasUndone) {
  using Failed = TradeTally::Failed;
  Outcome all = Trade(0, false);
  EXPECT_EQ(all.made, 1);
  EXPECT_EQ(all.failed, Failed::kNone);

  Outcome first = Trade(1, false);
  EXPECT_EQ(first.made, 0);
  EXPECT_EQ(first.failed, Failed::kUndone) << "nothing was written to undo";

  Outcome last = Trade(3, false);
  EXPECT_EQ(last.made, 0);
  EXPECT_EQ(last.failed, Failed::kUndone);
  // The failed third step leaves no entry, and step 2 is undone before step 1.
  EXPECT_EQ(last.done, (std::vector<std::string>{"write 1", "write 2", "undo 2", "undo 1"}));

  Outcome stuck = Trade(2, true);
  EXPECT_EQ(stuck.made, 0);
  EXPECT_EQ(stuck.failed, Failed::kNotUndone);
}

TEST(TradeWrites, TradesOfOneVisitAddUp) {
  TradeTally tally;
  for (int i = 0; i < 3; ++i) {
    TradeWrites trade(tally);
    trade.Then([] {});
  }
  EXPECT_EQ(tally.made, 3);
  EXPECT_EQ(tally.failed, TradeTally::Failed::kNone);
}

TEST(FailureNotice, SaysWhatOfTheCallersChangedInOneLine) {
  using Failed = TradeTally::Failed;
  // A trade left half done outweighs the count: 0 and 3 earlier trades give the same sentence.
  struct Case {
    int made;
    Failed failed;
    const char* notice;
  } cases[] = {
      {0, Failed::kNone, "  Barterhold could not finish; nothing of yours has changed. Tell the sysop."},
      {0, Failed::kUndone, "  Barterhold could not finish; nothing of yours has changed. Tell the sysop."},
      {2, Failed::kNone, "  Barterhold could not finish; your trades of this visit stand. Tell the sysop."},
      {1, Failed::kUndone, "  Barterhold could not finish; your earlier trades stand. Tell the sysop."},
      {0, Failed::kNotUndone, "  Barterhold could not finish; that trade may be half done. Tell the sysop."},
      {3, Failed::kNotUndone, "  Barterhold could not finish; that trade may be half done. Tell the sysop."},
  };
  for (const Case& c : cases) {
    TradeTally tally;
    tally.made = c.made;
    tally.failed = c.failed;
    const std::string notice = FailureNotice(tally);
    EXPECT_EQ(notice, c.notice);
    // Staying below 80 leaves the last column free, so the notice cannot wrap.
    EXPECT_LT(notice.size(), 80u) << "one row of an 80-column screen";
  }
}

}  // namespace
}  // namespace bh
