// A trading visit cut by a power cut: its file operations recorded through the
// platform layer's trace, and every state the persistence model allows rebuilt
// from them (tests/support/crash_states.h) and judged (tests/support/power_cut.h):
// the census never grows and falls by at most what the trade in flight moves,
// the files are whole, a state that lost value is listed by BHINST --check as an
// interrupted trade, and the next visit on it ends with exit code 0 and leaves
// no file damaged and nothing more lost. The states are spread over shards
// that run as tests of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/power_cut.h"

namespace bh::test::crash {
namespace {

constexpr size_t kShards = 4;

class PowerCutTest : public ::testing::TestWithParam<size_t> {
 protected:
  // One recording per test program: every shard runs in a program of its own.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<PowerCutBoard>();
    sweep_ = std::make_unique<PowerCutSweep>(*scratch_);
  }
  static void TearDownTestSuite() {
    sweep_.reset();
    scratch_.reset();
  }

  // Judges the shard's states among those `pick` takes, each with every
  // check, and prints the shard's figures. A power cut's states may lose
  // value only with the trade listed as interrupted; a kill's leave every
  // file whole.
  template <typename Pick>
  Figures JudgeShard(const Pick& pick, bool powerCut) {
    PowerCutBoard board;
    const Trace& trace = sweep_->model().trace();
    Figures f;
    for (size_t i = GetParam(); i < sweep_->states().size(); i += kShards) {
      const CrashState& state = sweep_->states()[i];
      if (!pick(state)) continue;
      const Verdict v = sweep_->Judge(i, board);
      f.Add(v);
      SCOPED_TRACE(state.Describe(trace) + ": " + DescribeVerdict(v));
      EXPECT_FALSE(v.created);
      EXPECT_FALSE(v.beyondTrade);
      if (!powerCut) {
        EXPECT_EQ(v.torn, std::vector<std::string>{});
      }
      // The check mends the trade in flight before anything else: the census
      // is whole again, nothing is left to report, and a write the cut tore
      // has been made whole.
      EXPECT_FALSE(v.listedInterrupted);
      EXPECT_EQ(v.afterMend, Census{});
      EXPECT_EQ(v.found, std::vector<std::string>{});
      EXPECT_EQ(v.nextExit, 0);
      EXPECT_TRUE(v.nextPlayed);
      EXPECT_EQ(v.damage, std::vector<std::string>{});
      EXPECT_FALSE(v.visitCreated);
      EXPECT_FALSE(v.visitLost);
    }
    std::printf("shard %zu of %zu: %zu states, %zu created value, %zu lost more than the trade in flight, "
                "%zu torn, %zu lost value (%zu still listed as interrupted after the mend), %zu not whole after "
                "the mend, %zu next visits failed, %zu damaged a file\n",
                GetParam(), kShards, f.states, f.created, f.beyondTrade, f.torn, f.lost, f.lostAndListed,
                f.notWholeAfterMend, f.nextFailed, f.damaged);
    return f;
  }

  static std::unique_ptr<PowerCutBoard> scratch_;
  static std::unique_ptr<PowerCutSweep> sweep_;
};

std::unique_ptr<PowerCutBoard> PowerCutTest::scratch_;
std::unique_ptr<PowerCutSweep> PowerCutTest::sweep_;

// The trace holds every trade of the visit, and every byte it wrote: the
// operations replayed over the board as it was rebuild the board as the visit
// left it (PowerCutSweep checks that), and every write lies inside one file.
TEST(PowerCutRecording, TheTraceHoldsTheVisit) {
  PowerCutBoard scratch;
  const PowerCutSweep sweep(scratch);
  const Trace& trace = sweep.model().trace();
  ASSERT_EQ(trace.trades.size(), 6u);
  for (const Span& t : trace.trades) EXPECT_LT(t.begin, t.end) << "a trade without a file operation";
  // Each trade moves its goods and its price, counted from the files it wrote.
  const std::vector<std::string> moved = {"gems: 3", "fairies: 1", "gems: 3, gold: 100",
                                          "weapon 8: 1, gold: 900", "gold: 100", "gold: 50"};
  for (size_t t = 0; t < moved.size(); ++t) EXPECT_EQ(stress::Describe(sweep.tradeValues()[t]), moved[t]) << t;
  EXPECT_GT(sweep.states().size(), trace.operations.size());
}

// A run cut short by a failing file operation at every third operation of the
// visit (a failing run pauses before it ends, so not at each), failing once and
// from then on in turn: its trace still replays to exactly the files it left,
// so the trace holds the undo writes and leaves out every operation that
// failed. Two shards, each its own test.
class PowerCutFaultTrace : public ::testing::TestWithParam<int> {};

TEST_P(PowerCutFaultTrace, TheTraceHoldsARunCutShortByAFault) {
  PowerCutBoard board;
  int runs = 0, failed = 0;
  for (int k = 1 + 3 * GetParam(); k <= 150; k += 6) {
    const std::string fault = std::to_string(k) + (++runs % 2 == 0 ? "+" : "");
    board.Reset();
    const Files before = board.Read();
    Trace trace;
    const PowerCutBoard::Run r = board.RecordVisit(&trace, {"BARTERHOLD_FAULT=" + fault});
    SCOPED_TRACE("fault " + fault + "\n" + r.err);
    failed += r.exitCode != 0;
    ASSERT_GE(r.exitCode, 0);
    EXPECT_EQ(Model(before, trace).Prefix(trace.operations.size()), board.Read());
  }
  EXPECT_GT(failed, 12) << "too few runs were cut short to tell";
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerCutFaultTrace, ::testing::Range(0, 2));

// What a killed process leaves, whose writes the kernel completes in order:
// the prefixes. Each loses at most the trade it cut, and the next visit on it
// goes well.
TEST_P(PowerCutTest, EveryPrefixLosesAtMostTheTradeInFlight) {
  const Figures f = JudgeShard([](const CrashState& s) { return s.loss == Loss::kNone; }, false);
  EXPECT_GT(f.states, 0u);
}

// Every state a power cut may leave: nothing created, nothing lost beyond the
// trade in flight, and that trade listed whenever it lost value or its write
// was torn: each write of a trade is durable before the next starts, and a
// trade cut short leaves its record, which BHINST --check lists.
TEST_P(PowerCutTest, EveryCrashStateLosesAtMostTheTradeInFlightAndIsListed) {
  const Figures f = JudgeShard([](const CrashState&) { return true; }, true);
  EXPECT_GT(f.states, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerCutTest, ::testing::Range<size_t>(0, kShards));

}  // namespace
}  // namespace bh::test::crash
