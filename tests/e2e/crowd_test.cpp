// A crowd of nodes trading at once on one board, as bhstress runs them: 64
// callers a round, each selling, buying and banking, every start mending what
// it finds. Gold and goods add up over every file after every round, and no
// start takes another node's trade (running, or ended that very moment) for
// one a crash left behind.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/board_fixture.h"
#include "tests/support/process.h"

namespace bh::test {
namespace {

const std::string kStress = BARTERHOLD_BHSTRESS_PATH;

TEST(CrowdTest, SixtyFourNodesTradeWithTheCensusExactAndNoTradeTakenForAnInterruptedOne) {
  for (const char* seed : {"1", "2"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    const RunResult r = bh::test::Run(kStress, {"--nodes", "64", "--rounds", "20", "--seed", seed}, "", {}, {}, 55000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("violations 0"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace bh::test
