// A trading visit killed the way a host kills a door, with SIGKILL: at every
// file operation, while it waits after each key, at seeded random instants, and
// 300 ms after a hang-up. Each trade is on disk when it is made, in an order
// that can only lose: the census of the board never grows, it is exact
// whenever the kill finds the program waiting for a key or pausing after a
// hang-up, and it falls only by what one trade moves when the kill lands
// between two writes of that trade; the next start mends that trade, and the
// census is exact again.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "lord/node_info.h"
#include "lord/player_record.h"
#include "tests/support/atm_support.h"
#include "tests/support/selling_support.h"
#include "tests/support/trade_visit.h"

namespace bh::test {
namespace {

using Clock = std::chrono::steady_clock;

class CrashTest : public TradeVisitTest {
 protected:
  // The files as a kill leaves them once the first `keys` keys have been
  // taken: the trades made so far, as a normal quit after them leaves them.
  // Before the first trade the caller's record is as read (the daily gate's
  // fight reaches the file with the first trade or at the end).
  Snapshot MadeAfter(size_t keys) {
    const size_t steps = StepsCommittedAfter(Script(), keys);
    return steps == 0 ? start_ : Reference(steps).files;
  }

  // The next visit mends the trade a kill left before anything else: the
  // census is whole again, the record gone, and nothing is left to report.
  void ExpectMendedByTheNextStart(const std::string& loss) {
    RunResult next = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_, 15000);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.err.find("interrupted"), std::string::npos) << next.err;
    EXPECT_TRUE(SameCensus(before_, Count())) << loss;
    EXPECT_FALSE(board_.Exists(board_.root() + "/" + kTradeRecord));
    EXPECT_EQ(CheckForInterruptedTrades().lines, std::vector<std::string>{});
  }

  // Tallies what runs did to the census, for the figures printed at the end.
  struct Tally {
    int runs = 0, killed = 0, fell = 0;
    std::map<std::string, int> losses;
    void Add(bool wasKilled, const std::string& loss) {
      ++runs;
      if (wasKilled) ++killed;
      if (!loss.empty()) {
        ++fell;
        ++losses[loss];
      }
    }
    void Print(const char* what) const {
      std::printf("%s: %d runs, %d killed before their end, %d with the census short\n", what, runs,
                  killed, fell);
      for (const auto& [name, count] : losses) std::printf("  %s: %d\n", name.c_str(), count);
    }
  };
};

TEST_F(CrashTest, TheVisitMakesEveryTradeAndKeepsTheCensus) {
  RunResult r = RunVisit();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(SameCensus(before_, Count()));
  const PlayerRecord p = board_.Player(0);
  EXPECT_EQ(p.charm, players_[0].charm - 5);
  EXPECT_EQ(p.gems, players_[0].gems + 3);
  EXPECT_EQ(p.goldInHand, players_[0].goldInHand - 100 - 200 - 100 + 50);
  EXPECT_TRUE(board_.ReadNode(1).fairyFlag);
  EXPECT_EQ(ReadBank(board_).at(0).balance, 500 + 100 - 50);
  const std::vector<Listing> ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].sellerIndex, -1);
  EXPECT_EQ(ledger[1].sellerIndex, 0);
  EXPECT_EQ(ledger[1].charmCount, 5);
  EXPECT_EQ(ledger[2].sellerIndex, -1);
  for (const auto& [mail, paid] : {std::pair{"MAIL1.DAT", 200}, std::pair{"MAIL2.DAT", 100}}) {
    int64_t payments = 0;
    EXPECT_TRUE(stress::CheckMailBytes(board_.ReadFile(board_.lordDir() + mail), &payments).empty());
    EXPECT_EQ(payments, paid) << mail;
  }
  // Each step of the script changes the files it names and no others.
  const std::vector<std::string> touched = {
      " differs:data/barthld.dat differs:lord/PLAYER.DAT",
      " differs:data/barthld.dat differs:lord/PLAYER.DAT extra:lord/MAIL2.DAT",
      " differs:data/barthld.dat differs:lord/PLAYER.DAT extra:lord/MAIL1.DAT",
      " differs:kwmount/kwmount.dat differs:lord/PLAYER.DAT",
      " differs:kwmount/kwmount.dat differs:lord/PLAYER.DAT",
  };
  for (size_t step = 0; step < Script().size(); ++step) {
    SCOPED_TRACE(Script()[step].name);
    EXPECT_EQ(DescribeDifference(Reference(step).files, Reference(step + 1).files), touched[step]);
  }
  // A whole visit leaves no trade in progress behind, and the check lists
  // none: it finds what it found before the visit (the test board has no
  // add-on list), nothing more.
  Reset();
  const Interrupted atStart = CheckForInterruptedTrades();
  RunVisit();
  EXPECT_FALSE(board_.Exists(board_.root() + "/" + kTradeRecord));
  const Interrupted listed = CheckForInterruptedTrades();
  EXPECT_EQ(listed.lines, std::vector<std::string>{});
  EXPECT_EQ(listed.exitCode, atStart.exitCode) << listed.out;
  EXPECT_NE(listed.out.find(": 1 finding."), std::string::npos) << listed.out;
}

TEST_F(CrashTest, KilledAtEveryFileOperation) {
  const int pastTheLast =
      FirstOperationWhere([&](int k) { return RunWithFault(std::to_string(k) + "!").signal == 0; });
  ASSERT_GT(pastTheLast, 40);
  ASSERT_LT(pastTheLast, 1000);
  Tally tally;
  int recordsLeft = 0, lossesMended = 0;
  for (int k = 1; k <= pastTheLast; ++k) {
    SCOPED_TRACE("killed at file operation " + std::to_string(k));
    RunResult r = RunWithFault(std::to_string(k) + "!");
    ASSERT_FALSE(r.timedOut);
    if (k < pastTheLast) {
      ASSERT_EQ(r.signal, SIGKILL) << r.err;
    } else {
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::string loss;
    EXPECT_TRUE(NoneOrOneOf(before_, Count(), TradeWindows(), &loss));
    tally.Add(r.signal == SIGKILL, loss);
    // A kill inside a trade leaves its record, which the check lists as an
    // interrupted trade naming who, what and for how much, and which of its
    // writes reached the disk; a lost trade shows a write not made.
    const bool recordLeft = board_.Exists(board_.root() + "/" + kTradeRecord);
    if (!loss.empty()) {
      EXPECT_TRUE(recordLeft) << "a lost trade left no record: " << loss;
    }
    if (!recordLeft) continue;
    ++recordsLeft;
    if (!loss.empty()) ++lossesMended;
    ExpectMendedByTheNextStart(loss);
  }
  tally.Print("killed at every file operation");
  std::printf("  kills that left a trade's record: %d, every one mended by the next start (%d of them losses)\n",
              recordsLeft, lossesMended);
  // Every trade's writes are apart on disk, each in its order: a kill between
  // them shows as that trade's loss, and nothing else ever does.
  for (const AllowedLoss& window : TradeWindows()) {
    EXPECT_GT(tally.losses[window.name], 0) << "never seen: " << window.name;
  }
}

constexpr int kKeyShards = 4;

class CrashAfterKeys : public CrashTest, public ::testing::WithParamInterface<int> {};

TEST_P(CrashAfterKeys, KilledWhileWaitingForAKey) {
  const std::string keys = ScriptKeys(Script());
  for (size_t steps = 0; steps <= Script().size(); ++steps) Reference(steps);
  Tally tally;
  for (size_t k = static_cast<size_t>(GetParam()); k <= keys.size(); k += kKeyShards) {
    SCOPED_TRACE("killed after " + std::to_string(k) + " keys");
    Reset();
    Process p = Start();
    TypeKeys(p, keys.substr(0, k));
    p.Signal(SIGKILL);
    RunResult r = p.Finish();
    ASSERT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(SameCensus(before_, Count()));
    // The trades made so far are on disk, as a normal end would leave them.
    EXPECT_EQ(DescribeDifference(MadeAfter(k), TakeSnapshot(board_)), "");
    const size_t steps = StepsCommittedAfter(Script(), k);
    const std::string& node = steps == 0 ? node_ : Reference(steps).node;
    EXPECT_EQ(board_.ReadNode(1).fairyFlag, NodeInfo::Parse(SplitLines(node)).fairyFlag);
    tally.Add(true, "");
  }
  tally.Print("killed while waiting for a key");
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashAfterKeys, ::testing::Range(0, kKeyShards));

constexpr int kRandomShards = 4;
constexpr int kRandomRunsPerShard = 60;

class CrashAtRandom : public CrashTest, public ::testing::WithParamInterface<int> {
 protected:
  // Starts the whole visit with every key typed at once; returns the result
  // once it ended or, after `killAfterUs`, was killed.
  RunResult RunAndKill(int64_t killAfterUs) {
    Reset();
    Process p(board_.program(), BarterArgs(1), dir_);
    p.Send(VisitKeys());
    if (killAfterUs >= 0) {
      const timespec pause{static_cast<time_t>(killAfterUs / 1000000),
                           static_cast<long>(killAfterUs % 1000000) * 1000};
      ::nanosleep(&pause, nullptr);
      p.Signal(SIGKILL);
    }
    return p.Finish(15000);
  }
};

TEST_P(CrashAtRandom, KilledAtSeededRandomInstants) {
  // The instants spread over the whole visit as seen from here: from just after
  // the program was started to the longest of a few clean runs.
  int64_t longestUs = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    RunResult r = RunAndKill(-1);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    longestUs = std::max<int64_t>(
        longestUs, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  std::mt19937_64 random(20240611 + static_cast<uint64_t>(GetParam()));
  std::uniform_int_distribution<int64_t> instant(0, longestUs);
  Tally tally;
  for (int i = 0; i < kRandomRunsPerShard; ++i) {
    const int64_t us = instant(random);
    SCOPED_TRACE("killed " + std::to_string(us) + " us after the start");
    RunResult r = RunAndKill(us);
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(r.signal == SIGKILL || r.exitCode == 0) << r.err;
    std::string loss;
    EXPECT_TRUE(NoneOrOneOf(before_, Count(), TradeWindows(), &loss));
    tally.Add(r.signal == SIGKILL, loss);
    if (!loss.empty()) {
      EXPECT_TRUE(board_.Exists(board_.root() + "/" + kTradeRecord)) << "a lost trade left no record: " << loss;
    }
    if (r.signal == SIGKILL) ExpectMendedByTheNextStart(loss);
  }
  std::printf("visit of at most %lld us\n", static_cast<long long>(longestUs));
  tally.Print("killed at seeded random instants");
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashAtRandom, ::testing::Range(0, kRandomShards));

TEST_F(CrashTest, AKillSoonAfterAHangUpLosesNothing) {
  // The hang-up's saves (the abort save of the record, the second bank, the
  // node file) come before its one-second pause; the host's kill 300 ms after
  // the hang-up finds them all made.
  struct Case {
    const char* name;
    size_t steps;
  } cases[] = {
      {"after the fairy purchase", 3},
      {"after the deposit", 4},
  };
  for (const Case& c : cases) Reference(c.steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stage& made = Reference(c.steps);
    ASSERT_NE(made.node, node_) << "a normal end rewrites the node file";
    Reset();
    Process p = Start();
    std::vector<ScriptStep> prefix(Script().begin(), Script().begin() + static_cast<long>(c.steps));
    TypeKeys(p, ScriptKeys(prefix));
    p.Signal(SIGHUP);
    const timespec pause{0, 300L * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    p.Signal(SIGKILL);
    RunResult r = p.Finish();
    EXPECT_EQ(r.signal, SIGKILL) << "the pause after the hang-up lasts a second";
    EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << r.err;
    EXPECT_TRUE(SameCensus(before_, Count()));
    EXPECT_EQ(DescribeDifference(WithStatusBytesCleared(made.files), TakeSnapshot(board_)), "");
    EXPECT_EQ(board_.ReadFile(board_.lordDir() + "INFO.1"), made.node) << "the node file was not rewritten";
  }
}

}  // namespace
}  // namespace bh::test
