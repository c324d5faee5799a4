// The decision of a transfer screen: the rule for 1, the refusal, the cap.
#include <gtest/gtest.h>

#include <ostream>

#include <climits>

#include "module/atm/atm.h"

namespace bh {
namespace {

// The balances before the move, then the expected outcome, the amount moved and both balances
// after it.
struct MoveCase {
  const char* name;
  int32_t amount, source, destination;
  TransferOutcome outcome;
  int32_t moved, wantSource, wantDestination;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of its raw
// bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// Too much is decided before nothing: 0 from a balance of -10 is more than the source holds. A
// capped move fills the room left: INT32_MAX - 2000000000 is 147483647, which leaves 352516353 of
// 500000000. With two debts the limit is INT32_MIN, so -10 stays behind, yet the outcome is still
// kMoved.
const MoveCase kMoves[] = {
    {"OneMeansAll", 1, 1000, 0, TransferOutcome::kMoved, 1000, 0, 1000},
    {"TwoMovesTwo", 2, 1000, 0, TransferOutcome::kMoved, 2, 998, 2},
    {"WholeSourceTyped", 1000, 1000, 5, TransferOutcome::kMoved, 1000, 0, 1005},
    {"MoreThanSource", 1001, 1000, 5, TransferOutcome::kTooMuch, 0, 1000, 5},
    {"Zero", 0, 1000, 5, TransferOutcome::kNothing, 0, 1000, 5},
    {"Negative", -50, 1000, 5, TransferOutcome::kNothing, 0, 1000, 5},
    {"ZeroFromNegativeSourceIsTooMuch", 0, -10, 5, TransferOutcome::kTooMuch, 0, -10, 5},
    {"OneFromEmptySource", 1, 0, 7, TransferOutcome::kMoved, 0, 0, 7},
    {"OneCarriesADebt", 1, -40, 100, TransferOutcome::kMoved, -40, 0, 60},
    {"CapFromAll", 1, 500000000, 2000000000, TransferOutcome::kCapped, 147483647, 352516353,
     INT32_MAX},
    {"CapFromAmount", 500, 550, 2147483547, TransferOutcome::kCapped, 100, 450, INT32_MAX},
    {"ExactlyToTheCap", 100, 550, 2147483547, TransferOutcome::kMoved, 100, 450, INT32_MAX},
    {"FullDestinationMovesNothing", 500, 1000, INT32_MAX, TransferOutcome::kCapped, 0, 1000,
     INT32_MAX},
    {"LargestBalancesDoNotWrap", INT32_MAX, INT32_MAX, INT32_MAX, TransferOutcome::kCapped, 0,
     INT32_MAX, INT32_MAX},
    {"TwoDebtsStopAtTheLowestBalance", 1, INT32_MIN + 10, -20, TransferOutcome::kMoved,
     INT32_MIN + 20, -10, INT32_MIN},
};

class MoveGoldTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveGoldTest, BalancesAfterTheDecision) {
  const MoveCase& c = GetParam();
  // MoveGold changes both balances in place, so it works on copies and the case keeps the starting
  // values.
  int32_t source = c.source, destination = c.destination;
  const TransferResult r = MoveGold(c.amount, source, destination);
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.moved, c.moved);
  EXPECT_EQ(source, c.wantSource);
  EXPECT_EQ(destination, c.wantDestination);
  // Summed in 64 bits, as two balances of INT32_MAX would overflow 32.
  EXPECT_EQ(int64_t{source} + destination, int64_t{c.source} + c.destination)
      << "no gold appears or vanishes";
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MoveGoldTest, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bh
