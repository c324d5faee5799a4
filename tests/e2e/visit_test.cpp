// Whole visits of the real BARTER on boards made in temporary directories.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.h"

namespace bh::test {
namespace {

class VisitTest : public BoardTest {};

TEST_F(VisitTest, EnteringTakesOneForestFightAndQuitSavesTheRecord) {
  players_[0].forestFights = 1;
  board_.WritePlayers(players_);
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.forestFights, 0);
  auto expected = players_[0];
  expected.forestFights = 0;
  EXPECT_EQ(after.Encode(), expected.Encode()) << "every other byte as it was";
  Screen s(SplitScreens(r.out).back());
  EXPECT_EQ(s.Row(1), "  Barterhold - Main Road");
  EXPECT_EQ(s.Row(20), "  Your command, Gwendolyn?  :");
  EXPECT_NE(r.err.find("De-initializing Async Handler!"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
