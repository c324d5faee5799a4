// An interrupted trade from the sysop's side: a trade killed between its
// writes leaves its record beside the ledger; the next visit on the node says
// so on the local screen and in the trade log and plays on, its own trades
// keeping their record under another name; BHINST --check lists every record
// as interrupted, with what reached the disk, until BHINST --clear-interrupted
// removes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/trade_visit.h"

namespace bh::test {
namespace {

class InterruptedTradeTest : public TradeVisitTest {
 protected:
  std::string RecordPath(const char* name = "barthld.1") const { return board_.dataDir() + name; }

  // The first kill after the k-th file operation for which `holds` holds,
  // with the board as it left it; 0 when none does before the visit ends.
  int FirstKillWhere(int after, const std::function<bool()>& holds, const Snapshot* from = nullptr) {
    for (int k = after + 1; k < 1000; ++k) {
      if (from != nullptr) RestoreSnapshot(board_, *from);
      RunResult r = from != nullptr ? bh::test::Run(board_.program(), BarterArgs(1), VisitKeys(),
                                                    {"BARTERHOLD_FAULT=" + std::to_string(k) + "!"}, dir_, 15000)
                                    : RunWithFault(std::to_string(k) + "!");
      if (r.signal != SIGKILL) return 0;
      if (holds()) return k;
    }
    return 0;
  }

  RunResult Installer(const std::vector<std::string>& args) {
    return bh::test::Run(InstallerPath(), args, "", {}, board_.moduleDir(), 10000);
  }
};

TEST_F(InterruptedTradeTest, ReportedByTheNextVisitListedByTheCheckUntilCleared) {
  // Killed as its record is written: the record is there but not whole,
  // and the trade had not begun to write.
  const int empty = FirstKillWhere(0, [&] { return board_.Exists(RecordPath()); });
  ASSERT_GT(empty, 0);
  EXPECT_TRUE(SameCensus(before_, Count()));
  Interrupted listed = CheckForInterruptedTrades();
  ASSERT_EQ(listed.lines.size(), 1u) << listed.out;
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_NE(listed.lines[0].find("cut short before the trade wrote anything"), std::string::npos) << listed.out;

  // Killed once the record is whole, before the caller's record lost the
  // charm: a trade that wrote nothing, but is not known to have ended.
  auto listedAs = [&](const std::string& text) {
    const Interrupted now = CheckForInterruptedTrades();
    return now.lines.size() == 1 && now.lines[0].find(text) != std::string::npos;
  };
  const int whole = FirstKillWhere(empty, [&] { return listedAs("barthld.1: interrupted sale on node 1, begun "); });
  ASSERT_GT(whole, 0);
  EXPECT_TRUE(SameCensus(before_, Count()));
  EXPECT_TRUE(listedAs(": Gwendolyn (record 0) putting up 5 charm for 10 gold; on disk: PLAYER.DAT record 0 not "
                       "written, barthld.dat listing not written; BHINST --clear-interrupted 1 clears it"))
      << CheckForInterruptedTrades().out;

  // Later the caller's record has given the charm and the listing is not
  // there: the trade's loss, and the check says which write is missing.
  const int lost = FirstKillWhere(whole, [&] { return listedAs("PLAYER.DAT record 0 written"); });
  ASSERT_GT(lost, 0);
  std::string loss;
  EXPECT_TRUE(NoneOrOneOf(before_, Count(), TradeWindows(), &loss));
  EXPECT_EQ(loss, "sale: charm taken, not yet listed");
  EXPECT_TRUE(listedAs("on disk: PLAYER.DAT record 0 written, barthld.dat listing not written"))
      << CheckForInterruptedTrades().out;
  const std::string record = board_.ReadFile(RecordPath());
  const Snapshot crashedBoard = TakeSnapshot(board_);

  // The whole visit on the crashed board, the log kept: the report, then
  // every trade made, its own record gone, the interrupted one kept as it was.
  board_.WriteFile(board_.moduleDir() + "barthld.log", "");
  const Census crashed = Count();
  RunResult visit = bh::test::Run(board_.program(), BarterArgs(1), VisitKeys(), {}, dir_, 15000);
  EXPECT_EQ(visit.exitCode, 0) << visit.err;
  const std::string report = "An interrupted trade is on record in " + RecordPath() +
                             ": Gwendolyn (record 0) putting up 5 charm for 10 gold, begun ";
  EXPECT_NE(visit.err.find(report), std::string::npos) << visit.err;
  EXPECT_NE(visit.err.find("; BHINST --check shows what reached the disk, BHINST --clear-interrupted 1 clears it"),
            std::string::npos)
      << visit.err;
  EXPECT_EQ(visit.out.find("interrupted"), std::string::npos) << "the caller is not told";
  EXPECT_NE(board_.ReadFile(board_.moduleDir() + "barthld.log").find("node 1: " + report), std::string::npos);
  EXPECT_TRUE(SameCensus(crashed, Count())) << "the visit after the crash loses nothing more";
  EXPECT_EQ(board_.ReadFile(RecordPath()), record);
  EXPECT_FALSE(board_.Exists(RecordPath("barthld.1.2")));

  // A visit killed inside its first trade now leaves its record beside the
  // first: both are listed.
  ASSERT_GT(FirstKillWhere(0, [&] { return board_.Exists(RecordPath("barthld.1.2")); }, &crashedBoard), 0);
  EXPECT_EQ(board_.ReadFile(RecordPath()), record);
  listed = CheckForInterruptedTrades();
  ASSERT_EQ(listed.lines.size(), 2u) << listed.out;
  EXPECT_EQ(listed.lines[0].rfind("barthld.1: interrupted sale", 0), 0u);
  EXPECT_EQ(listed.lines[1].rfind("barthld.1.2: interrupted ", 0), 0u);

  // Cleared by node: another node's clear leaves them, this node's takes both.
  RunResult other = Installer({"--clear-interrupted", "2"});
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_EQ(other.out, "No interrupted trade on record for node 2.\n");
  EXPECT_TRUE(board_.Exists(RecordPath()));
  RunResult cleared = Installer({"--clear-interrupted", "1"});
  EXPECT_EQ(cleared.exitCode, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "Cleared " + RecordPath() + "\nCleared " + RecordPath("barthld.1.2") + "\n");
  EXPECT_FALSE(board_.Exists(RecordPath()));
  EXPECT_FALSE(board_.Exists(RecordPath("barthld.1.2")));
  listed = CheckForInterruptedTrades();
  EXPECT_EQ(listed.lines, std::vector<std::string>{});
  EXPECT_EQ(Installer({"--clear-interrupted"}).out, "No interrupted trade on record.\n");

  // The next visit has nothing to report.
  RunResult clean = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_, 15000);
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.err.find("interrupted"), std::string::npos) << clean.err;
}

TEST_F(InterruptedTradeTest, ARecordCutShortSaysTheTradeWroteNothing) {
  // A power cut before the record was synced may leave any part of it, or
  // zeros where its bytes did not arrive; the trade had not begun to write.
  for (const std::string& kept : {std::string("Barterhold trade in progress\r\nkind sa"), std::string(300, '\0')}) {
    Reset();
    board_.WriteFile(RecordPath(), kept);
    const Interrupted listed = CheckForInterruptedTrades();
    ASSERT_EQ(listed.lines.size(), 1u) << listed.out;
    EXPECT_EQ(listed.lines[0],
              "barthld.1: interrupted trade on node 1, its record cut short before the trade wrote anything; "
              "BHINST --clear-interrupted 1 clears it");
    RunResult visit = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_, 15000);
    EXPECT_EQ(visit.exitCode, 0);
    EXPECT_NE(visit.err.find("An interrupted trade is on record in " + RecordPath() +
                             ": cut short before the trade wrote anything"),
              std::string::npos)
        << visit.err;
  }
}

}  // namespace
}  // namespace bh::test
