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
#include "tests/support/nodes_user.h"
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

  // Changes one record of PLAYER.DAT in place, as the game does.
  void GameWrites(size_t n, const PlayerRecord& p) {
    std::vector<PlayerRecord> all = board_.Players();
    all.at(n) = p;
    board_.WritePlayers(all);
  }
};

constexpr char kCharmTaken[] = "sale: charm taken, not yet listed";
constexpr char kWithdrawn[] = "withdrawal: 50 gold taken from the second bank, not yet in hand";

TEST_F(InterruptedTradeTest, TheNextStartOnAnyNodeCompletesTheTrade) {
  // Each of the visit's trades, killed where its loss shows, is completed by
  // a visit of another caller on another node, by BHINST's check, or by the
  // start of BHINST's menu.
  enum class By { kVisit, kCheck, kMenu };
  for (const AllowedLoss& window : TradeWindows()) {
    for (const By by : {By::kVisit, By::kCheck, By::kMenu}) {
      SCOPED_TRACE(window.name + (by == By::kCheck  ? ", mended by the check"
                                  : by == By::kMenu ? ", mended by BHINST's menu"
                                                    : ", mended by a visit on node 2"));
      const int k = FirstKillLosing(window.name);
      ASSERT_GT(k, 0);
      ASSERT_TRUE(board_.Exists(RecordPath()));
      board_.WriteFile(board_.moduleDir() + "barthld.log", "");
      if (by == By::kCheck) {
        const Interrupted listed = CheckForInterruptedTrades();
        EXPECT_EQ(listed.lines, std::vector<std::string>{}) << listed.out;
      } else if (by == By::kMenu) {
        RunResult menu = Installer({}, "q");
        EXPECT_EQ(menu.exitCode, 0) << menu.err;
        EXPECT_EQ(menu.err.find("interrupted"), std::string::npos) << menu.err;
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

TEST_F(InterruptedTradeTest, AChangeByTheGameIsKeptTheTradeReportedAndTheSysopsCommandCompletesIt) {
  // The sale stopped with the charm taken and not yet listed; then the game,
  // on another node, gives Gwendolyn 77 gold.
  ASSERT_GT(FirstKillLosing(kCharmTaken), 0);
  PlayerRecord changed = board_.Player(0);
  changed.goldInHand += 77;
  GameWrites(0, changed);
  const Census crashed = Count();
  const std::string record = board_.ReadFile(RecordPath());

  // Nothing tells whether the caller's record held the sale's write before
  // the game's: the next start writes nothing and says what each file holds.
  board_.WriteFile(board_.moduleDir() + "barthld.log", "");
  RunResult next = VisitOnNode2();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  const std::string report = RecordPath() + ": interrupted trade on node 1, begun ";
  EXPECT_NE(next.err.find(report), std::string::npos) << next.err;
  EXPECT_NE(next.err.find(": Gwendolyn (record 0) putting up 5 charm for 10 gold; on disk: PLAYER.DAT record 0 "
                          "changed since by another program, barthld.dat listing not written; nothing was written; "
                          "BHINST --mend-interrupted 1 shows what completing it would write"),
            std::string::npos)
      << next.err;
  EXPECT_NE(Log().find(report), std::string::npos);
  EXPECT_EQ(board_.ReadFile(RecordPath()), record);
  EXPECT_EQ(board_.Player(0).goldInHand, changed.goldInHand);
  const Interrupted listed = CheckForInterruptedTrades();
  ASSERT_EQ(listed.lines.size(), 1u) << listed.out;
  EXPECT_EQ(listed.exitCode, 1);

  // The sysop's command shows the plan and writes nothing without his word.
  RunResult no = Installer({"--mend-interrupted", "1"}, "n\n");
  EXPECT_EQ(no.exitCode, 0) << no.err;
  EXPECT_NE(no.out.find("  Completing it writes:\n    PLAYER.DAT record 0 (changed since by another program): "
                        "no field changes\n    put a listing of 5 charm by Gwendolyn for 10 into the ledger\n"
                        "Write it? (Y/N) \n"),
            std::string::npos)
      << no.out;
  EXPECT_NE(no.out.find(RecordPath() + ": nothing written, as you said"), std::string::npos) << no.out;
  EXPECT_EQ(board_.ReadFile(RecordPath()), record);
  EXPECT_TRUE(SameCensus(crashed, Count()));

  // With it, the sale is complete, the game's gold kept.
  RunResult yes = Installer({"--mend-interrupted", "1"}, "y\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_NE(yes.out.find(RecordPath() + ": written; record removed"), std::string::npos) << yes.out;
  EXPECT_FALSE(board_.Exists(RecordPath()));
  Census expected = before_;
  expected.gold += 77;
  EXPECT_TRUE(SameCensus(expected, Count()));
  EXPECT_EQ(board_.Player(0).goldInHand, changed.goldInHand);
  EXPECT_EQ(board_.Player(0).charm, players_[0].charm - 5);
  EXPECT_EQ(CheckForInterruptedTrades().lines, std::vector<std::string>{});
  EXPECT_EQ(Installer({"--mend-interrupted"}).out, "No interrupted trade left to mend.\n");
}

TEST_F(InterruptedTradeTest, TheSysopsCommandAppliesTheTradeToARecordTheGameChangedBeforeTheWrite) {
  // A withdrawal whose bank side is written and whose hand is not, with the
  // game's change to the caller's record since: the command gives the hand its
  // 50 gold on top of what the game left there, and keeps the game's gems.
  ASSERT_GT(FirstKillLosing(kWithdrawn), 0);
  PlayerRecord changed = board_.Player(0);
  changed.goldInHand += 30;
  changed.gems += 2;
  GameWrites(0, changed);
  EXPECT_NE(CheckForInterruptedTrades().lines.size(), 0u);
  RunResult yes = Installer({"--mend-interrupted"}, "Y\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_NE(yes.out.find("gold in hand"), std::string::npos) << yes.out;
  EXPECT_NE(yes.out.find(RecordPath() + ": written; record removed"), std::string::npos) << yes.out;
  Census expected = before_;
  expected.gold += 30;
  expected.gems += 2;
  EXPECT_TRUE(SameCensus(expected, Count()));
  EXPECT_EQ(board_.Player(0).gems, changed.gems);
}

TEST_F(InterruptedTradeTest, AMendAsRootLeavesEveryFileItMakesToTheNodesUser) {
  std::string why;
  const std::optional<os::UserIdentity> nodes = NodesUser(&why);
  if (!nodes) GTEST_SKIP() << why;
  // The fairy's price paid, the seller's notice not yet in his mail file,
  // which no message has made yet; the board is the nodes' user's.
  ASSERT_GT(FirstKillLosing("fairy purchase: 200 gold paid, seller not yet paid"), 0);
  const std::string mail = board_.lordDir() + "MAIL1.DAT";
  ASSERT_FALSE(board_.Exists(mail));
  GiveTree(dir_, *nodes);
  // The sysop's check, as root, completes the trade: the mail file it makes
  // is the nodes' user's, as if a node had made it.
  const Interrupted listed = CheckForInterruptedTrades();
  EXPECT_EQ(listed.lines, std::vector<std::string>{}) << listed.out;
  EXPECT_TRUE(SameCensus(before_, Count()));
  struct stat st;
  ASSERT_EQ(::stat(mail.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nodes->uid);
  EXPECT_EQ(st.st_gid, nodes->gid);
  // A node, as that user, pays the seller out of it and goes on trading.
  RunResult visit = RunAs(*nodes, board_.program(), BarterArgs(1), VisitKeys(), dir_, 15000);
  EXPECT_EQ(visit.exitCode, 0) << visit.err;
}

}  // namespace
}  // namespace bh::test
