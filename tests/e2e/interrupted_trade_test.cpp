// An interrupted trade from the sysop's side: a trade killed between its
// writes leaves its record beside the ledger, and the next start of a visit on
// any node, or of BHINST, mends it before anything else: completed where its
// files still hold what the trade expected, reported for the sysop where
// someone changed them since, never touched while its process still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "lord/player_record.h"
#include "lord/second_bank_record.h"
#include "tests/support/selling_support.h"
#include "tests/support/trade_visit.h"

namespace bh::test {
namespace {

class InterruptedTradeTest : public TradeVisitTest {
 protected:
  std::string RecordPath(const char* name = "barthld.1") const { return board_.dataDir() + name; }

  // The first kill after the k-th file operation that leaves the census short
  // by `loss`, with the board as it left it; 0 when none does.
  int FirstKillLosing(const std::string& loss) {
    for (int k = 1; k < 1000; ++k) {
      RunResult r = RunWithFault(std::to_string(k) + "!");
      if (r.signal != SIGKILL) return 0;
      std::string which;
      if (NoneOrOneOf(before_, Count(), TradeWindows(), &which) && which == loss) return k;
    }
    return 0;
  }

  // The last such kill: the trade's next write is about to begin, and no
  // lock of its last one is held any more.
  int LastKillLosing(const std::string& loss) {
    int last = FirstKillLosing(loss);
    for (int k = last + 1; last > 0 && k < 1000; ++k) {
      RunResult r = RunWithFault(std::to_string(k) + "!");
      std::string which;
      if (r.signal != SIGKILL || !NoneOrOneOf(before_, Count(), TradeWindows(), &which) || which != loss) break;
      last = k;
    }
    return last;
  }

  // A second caller on node 2: Tomas, record 2.
  RunResult VisitOnNode2(const std::string& keys = "q") {
    board_.WriteNode(2, Board::MakeNode(2, players_[2].name, 0));
    return bh::test::Run(board_.program(), BarterArgs(2), keys, {}, dir_, 15000);
  }

  RunResult Installer(const std::vector<std::string>& args, const std::string& keys = "") {
    return bh::test::Run(InstallerPath(), args, keys, {}, board_.moduleDir(), 15000);
  }

  std::string Log() { return board_.ReadFile(board_.moduleDir() + "barthld.log"); }
};

constexpr char kCharmTaken[] = "sale: charm taken, not yet listed";
constexpr char kWithdrawn[] = "withdrawal: 50 gold taken from the second bank, not yet in hand";

TEST_F(InterruptedTradeTest, TheNextStartOnAnyNodeCompletesTheTrade) {
  // Each of the visit's trades, killed where its loss shows, is completed by
  // a visit of another caller on another node, or by BHINST's check.
  for (const AllowedLoss& window : TradeWindows()) {
    for (const bool byTheCheck : {false, true}) {
      SCOPED_TRACE(window.name + (byTheCheck ? ", mended by the check" : ", mended by a visit on node 2"));
      const int k = FirstKillLosing(window.name);
      ASSERT_GT(k, 0);
      ASSERT_TRUE(board_.Exists(RecordPath()));
      board_.WriteFile(board_.moduleDir() + "barthld.log", "");
      if (byTheCheck) {
        const Interrupted listed = CheckForInterruptedTrades();
        EXPECT_EQ(listed.lines, std::vector<std::string>{}) << listed.out;
      } else {
        RunResult next = VisitOnNode2();
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_EQ(next.err.find("interrupted"), std::string::npos) << next.err;
        EXPECT_EQ(next.out.find("interrupted"), std::string::npos) << "the caller is not told";
        EXPECT_NE(Log().find(": completed (on disk were: "), std::string::npos) << Log();
      }
      EXPECT_TRUE(SameCensus(before_, Count()));
      EXPECT_FALSE(board_.Exists(RecordPath()));
      std::vector<std::string> stray = StrayFiles();
      std::erase(stray, std::string("barter/barthld.log"));
      std::erase(stray, std::string("lord/INFO.2"));
      EXPECT_EQ(stray, std::vector<std::string>{});
    }
  }
  // The completed sale is the listing the caller made: the ledger's first
  // empty record holds 5 of Gwendolyn's charm for 10.
  ASSERT_GT(FirstKillLosing(kCharmTaken), 0);
  VisitOnNode2();
  const std::vector<Listing> ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[1].sellerIndex, 0);
  EXPECT_EQ(ledger[1].charmCount, 5);
  EXPECT_EQ(ledger[1].price, 10);
}

TEST_F(InterruptedTradeTest, ARecordThatNeverGotToATradesFirstWriteGoesWithoutAWord) {
  // A power cut before the record was synced may leave any part of it, or
  // zeros where its bytes did not arrive; a kill may come once it is whole,
  // before the trade's first write. Either way nothing of the trade is there.
  const std::string whole = [&] {
    for (int k = 1; k < 1000; ++k) {
      RunWithFault(std::to_string(k) + "!");
      if (board_.Exists(RecordPath()) &&
          board_.ReadFile(RecordPath()).find("\r\nend\r\n") != std::string::npos) {
        return board_.ReadFile(RecordPath());
      }
    }
    return std::string();
  }();
  ASSERT_FALSE(whole.empty());
  for (const std::string& kept : {std::string("Barterhold trade in progress\r\nkind sa"), std::string(300, '\0'),
                                  std::string(), whole}) {
    Reset();
    board_.WriteFile(RecordPath(), kept);
    RunResult visit = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_, 15000);
    EXPECT_EQ(visit.exitCode, 0);
    EXPECT_EQ(visit.err.find("interrupted"), std::string::npos) << visit.err;
    EXPECT_FALSE(board_.Exists(RecordPath()));
    EXPECT_TRUE(SameCensus(before_, Count()));
  }
}

// Whether process `pid` is stopped (state T in /proc).
bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

TEST_F(InterruptedTradeTest, ATradeWhoseProcessStillRunsIsNeverTouched) {
  // The visit held between the two writes of its withdrawal, as a slow disk
  // or a stopped process holds it: the second bank debited, the hand not yet
  // credited. (A trade that writes the ledger holds its lock throughout, and
  // other nodes' ledger work waits for it, as long as the lock wait allows.)
  const int k = LastKillLosing(kWithdrawn);
  ASSERT_GT(k, 0);
  Reset();
  Process held(board_.program(), BarterArgs(1), dir_, {"BARTERHOLD_FAULT=" + std::to_string(k) + "~"});
  held.Send(VisitKeys());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Stopped(held.pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(Stopped(held.pid()));
  const std::string record = board_.ReadFile(RecordPath());
  std::string loss;
  ASSERT_TRUE(NoneOrOneOf(before_, Count(), TradeWindows(), &loss));
  ASSERT_EQ(loss, kWithdrawn);

  // Another node's visit, the check and the clear leave it alone, and say
  // nothing of it.
  RunResult other = VisitOnNode2();
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.err.find("interrupted"), std::string::npos) << other.err;
  const Interrupted listed = CheckForInterruptedTrades();
  EXPECT_EQ(listed.lines, std::vector<std::string>{}) << listed.out;
  RunResult clear = Installer({"--clear-interrupted", "1"});
  EXPECT_NE(clear.out.find("Not removed: " + RecordPath() + ": its trade is still running"), std::string::npos)
      << clear.out;
  EXPECT_EQ(board_.ReadFile(RecordPath()), record);

  // Let go, it completes its sale and the rest of its visit.
  held.Signal(SIGCONT);
  RunResult r = held.Finish(15000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(SameCensus(before_, Count()));
  EXPECT_FALSE(board_.Exists(RecordPath()));
  // Its files as its whole visit leaves them (Tomas's visit had its own).
  const Snapshot now = TakeSnapshot(board_);
  EXPECT_EQ(now.at("data/barthld.dat"), Clean().files.at("data/barthld.dat"));
  EXPECT_EQ(now.at("lord/PLAYER.DAT").substr(0, player_layout::kSize),
            Clean().files.at("lord/PLAYER.DAT").substr(0, player_layout::kSize));
  EXPECT_EQ(now.at("kwmount/kwmount.dat").substr(0, bank_layout::kSize),
            Clean().files.at("kwmount/kwmount.dat").substr(0, bank_layout::kSize));
}

}  // namespace
}  // namespace bh::test
