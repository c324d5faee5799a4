// A visit in which every kind of value moves between files, for the tests that
// cut a visit short (failing file operations, kills, full disks): the caller
// (Gwendolyn, record 0, on node 1, the second bank on) sells 5 charm for 10,
// buys Tomas's 3 gems for 100 and Hrothgar's fairy for 200, deposits 100 into
// the second bank and withdraws 50 from it, and quits.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/hangup_support.h"

namespace bh::test {

class TradeVisitTest : public BoardTest {
 protected:
  // The steps of the visit; ScriptKeys(Script()) + "q" is the whole visit.
  static const std::vector<ScriptStep>& Script();
  static std::string VisitKeys();

  // The movements of the census that a run cut short between two writes of one
  // trade leaves. Each trade writes its files in an order that can only lose:
  // a sale takes the goods from the seller's record before the listing is
  // written; a purchase empties the listing before the buyer's record (or, for
  // a fairy, his node file) gets the goods, and takes his gold before the
  // seller's mail carries the payment; a deposit debits the hand before the
  // second bank is credited, a withdrawal debits the second bank before the
  // hand is credited.
  static const std::vector<AllowedLoss>& TradeWindows();

  void SetUp() override;

  // The board's files as at the start, node file included.
  void Reset();
  // The whole visit from the start, keys all typed at once, with "NAME=value"
  // entries added to the environment.
  RunResult RunVisit(const std::vector<std::string>& env = {});
  RunResult RunWithFault(const std::string& setting);

  // What a normal quit after the first `steps` steps of the script leaves (the
  // node file apart, and its own bytes). Made on first use, which runs the
  // visit and so resets the board; the whole visit's is made in SetUp.
  struct Stage {
    Snapshot files;
    std::string node;
  };
  const Stage& Reference(size_t steps);
  const Stage& Clean() { return Reference(Script().size()); }

  // The board's files that are neither there at the start nor left by the
  // whole visit (node files included): temporaries a run left behind.
  std::vector<std::string> StrayFiles();

  // The smallest k for which `clean(k)` holds, searched between 1 and 1000,
  // for a property that, once it holds, holds for every larger k (a run whose
  // fault lies past the last file operation is the clean run).
  static int FirstOperationWhere(const std::function<bool(int)>& clean);

  Census Count() const { return BoardCensus(board_); }

  // The lines of BHINST --check that name an interrupted trade, and its exit code.
  struct Interrupted {
    std::vector<std::string> lines;
    int exitCode = 0;
    std::string out;  // the whole answer, for the failure messages
  };
  Interrupted CheckForInterruptedTrades();

  // Where the visit on node 1 keeps the record of a trade in progress.
  static constexpr char kTradeRecord[] = "data/barthld.1";

  Snapshot start_;
  std::string node_;
  Census before_;

 private:
  std::map<size_t, Stage> references_;
  std::set<std::string> expectedNames_;
};

}  // namespace bh::test
