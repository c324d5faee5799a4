/*
 * Plays one scripted visit against a fixed board, so that a run cut short can be held against
 * known states. SetUp builds the board and records its files, then makes the reference for the
 * whole visit; the other methods rely on that record. Each run of the visit starts with Reset, so
 * runs do not build on each other. Reference caches what a prefix of the script leaves and adds
 * its file names to the set StrayFiles compares with.
 */
#include "tests/support/trade_visit.h"

#include <unistd.h>

#include "common/text.h"
#include "tests/support/atm_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {

// The number in a step counts its keys up to and including the one that makes the change: in
// "b1\ry " the "y" is the fourth, in "ydd100\r r" the Return is the seventh.
const std::vector<ScriptStep>& TradeVisitTest::Script() {
  // Each step starts and ends on the Main Road. Its change is made after the
  // key that answers its last question: the key at the sale's "<MORE>", the "y"
  // of a purchase, the Return after an amount at the ATM.
  static const std::vector<ScriptStep> script = {
      {"sell 5 charm for 10", "scy5\r10\r ", 9},
      {"buy item 1, Tomas's 3 gems for 100", "b1\ry ", 4},
      // The caller's own charm is item 1 now, the fairy item 2.
      {"buy item 2, Hrothgar's fairy for 200", "b2\ry ", 4},
      {"deposit 100 into the second bank", "ydd100\r r", 7},
      {"withdraw 50 from the second bank", "ywd50\r r", 6},
  };
  return script;
}

std::string TradeVisitTest::VisitKeys() { return ScriptKeys(Script()) + "q"; }

const std::vector<AllowedLoss>& TradeVisitTest::TradeWindows() {
  // Built once, on the first call. One entry can stand for two trades: the gem purchase and the
  // deposit both show as 100 gold missing.
  static const std::vector<AllowedLoss> windows = [] {
    auto loss = [](const std::string& name, auto change) {
      Census c;
      change(c);
      return AllowedLoss{name, c};
    };
    return std::vector<AllowedLoss>{
        loss("sale: charm taken, not yet listed", [](Census& c) { c.charm = -5; }),
        loss("gem purchase: listing emptied, gems not yet given", [](Census& c) { c.gems = -3; }),
        loss("gem purchase or deposit: 100 gold paid, not yet received",
             [](Census& c) { c.gold = -100; }),
        loss("fairy purchase: listing emptied, fairy not yet given", [](Census& c) { c.fairies = -1; }),
        loss("fairy purchase: 200 gold paid, seller not yet paid", [](Census& c) { c.gold = -200; }),
        loss("withdrawal: 50 gold taken from the second bank, not yet in hand",
             [](Census& c) { c.gold = -50; }),
    };
  }();
  return windows;
}

void TradeVisitTest::SetUp() {
  board_.WriteConfig(board_.InstalledConfig(true));
  WriteBank(board_, {BankRecord(0, players_[0], 500)});
  WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise(),
                       MakeListing(1, players_[1], ItemKind::kFairy, 200)});
  // Graphics mode 2 is written back as 3: every rewrite of the node file shows.
  NodeInfo node = Board::MakeNode(0, players_[0].name, 1);
  node.graphicsMode = 2;
  board_.WriteNode(1, node);
  // The start is recorded before any run; Reset needs both the snapshot and the node file's bytes.
  start_ = TakeSnapshot(board_);
  node_ = board_.ReadFile(board_.lordDir() + "INFO.1");
  before_ = Count();
  ASSERT_TRUE(before_.faults.empty()) << before_.faults.front();
  // The names must be set before Clean, which adds those the whole visit leaves.
  expectedNames_ = FileNames(board_);
  Clean();
}

// Node files of any number are removed after the snapshot is restored, then INFO.1 is written back
// from its saved bytes, so no run sees another's node file.
void TradeVisitTest::Reset() {
  RestoreSnapshot(board_, start_);
  for (const std::string& rel : FileNames(board_)) {
    if (rel.rfind("lord/INFO.", 0) == 0) ::unlink((board_.root() + "/" + rel).c_str());
  }
  board_.WriteFile(board_.lordDir() + "INFO.1", node_);
}

RunResult TradeVisitTest::RunVisit(const std::vector<std::string>& env) {
  Reset();
  return bh::test::Run(board_.program(), BarterArgs(1), VisitKeys(), env, dir_, 15000);
}

RunResult TradeVisitTest::RunWithFault(const std::string& setting) {
  return RunVisit({"BARTERHOLD_FAULT=" + setting});
}

// `steps` may be at most the script's size. The first call for a count runs the visit and resets
// the board, so take it before a run whose files are still to be examined; later calls leave the
// board alone. References stay valid as the map grows.
const TradeVisitTest::Stage& TradeVisitTest::Reference(size_t steps) {
  if (auto it = references_.find(steps); it != references_.end()) return it->second;
  Reset();
  std::vector<ScriptStep> prefix(Script().begin(), Script().begin() + static_cast<long>(steps));
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), ScriptKeys(prefix) + "q", {}, dir_);
  // Ended by the "q" on the Main Road, not by the end of the keys.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Carrier Dropped"), std::string::npos) << steps << " steps: " << r.err;
  // Taken before the second Reset, which would wipe out what the visit left.
  Stage stage{TakeSnapshot(board_), board_.ReadFile(board_.lordDir() + "INFO.1")};
  for (const std::string& rel : FileNames(board_)) expectedNames_.insert(rel);
  Reset();
  return references_.emplace(steps, std::move(stage)).first->second;
}

std::vector<std::string> TradeVisitTest::StrayFiles() {
  std::vector<std::string> stray;
  for (const std::string& rel : FileNames(board_)) {
    if (!expectedNames_.contains(rel)) stray.push_back(rel);
  }
  return stray;
}

TradeVisitTest::Interrupted TradeVisitTest::CheckForInterruptedTrades() {
  RunResult r = bh::test::Run(InstallerPath(), {"--check"}, "", {}, board_.moduleDir(), 10000);
  Interrupted found;
  found.exitCode = r.exitCode;
  found.out = r.out;
  for (const std::string& line : SplitLines(r.out)) {
    if (line.find("interrupted") != std::string::npos) found.lines.push_back(line);
  }
  return found;
}

// Halves the range in at most ten calls, which matters when each is a whole run. If clean(500)
// holds, 500 stays a candidate; if not, the search goes on from 501. When nothing below 1000 is
// clean, 1000 is returned without being tried.
int TradeVisitTest::FirstOperationWhere(const std::function<bool(int)>& clean) {
  int low = 1, high = 1000;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (clean(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

}  // namespace bh::test
