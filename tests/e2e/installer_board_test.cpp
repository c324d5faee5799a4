// A sysop's first day: BHINST configures and installs the module on a fresh
// board, and the game then starts BARTER from the entry it wrote.
#include <gtest/gtest.h>

#include <sstream>

#include "common/text.h"
#include "tests/support/installer_support.h"

namespace bh::test {
namespace {

class InstallerBoardTest : public InstallerTest {};

TEST_F(InstallerBoardTest, InstalledModuleLetsTheNextCallerIn) {
  RemoveTree(ConfigPath());
  const std::string keys = "c1Seth Able\r2The Red Dragon BBS\r3" + board_.lordDir() + "\r4" +
                           board_.moduleDir() + "\r5n0iq";
  RunResult setup = RunInstaller(keys);
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  EXPECT_EQ(LastConsoleScreen(setup.out).Row(10), "  Barterhold v.12 is Installed!");

  // The game runs the entry's first line with the node number for the "*".
  std::vector<std::string> lines = SplitLines(AddonText());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "`0B`2arterhold");
  std::istringstream command(lines[0]);
  std::string program, star, gameDir;
  command >> program >> star >> gameDir;
  ASSERT_EQ(star, "*");
  EXPECT_EQ(program, board_.program());

  players_[0].forestFights = 3;
  board_.WritePlayers(players_);
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  RunResult visit = bh::test::Run(program, {"1", gameDir}, "q", {}, dir_);
  ASSERT_EQ(visit.exitCode, 0) << visit.err;
  EXPECT_EQ(Screen(SplitScreens(visit.out).back()).Row(1), "  Barterhold - Main Road");
  EXPECT_EQ(board_.Player(0).forestFights, 2) << "the visit took its forest fight";

  // Uninstalling takes the entry out again, and the module then turns callers away.
  ASSERT_EQ(RunInstaller("u1\rq").exitCode, 0);
  EXPECT_EQ(AddonText(), "");
  RunResult refused = bh::test::Run(program, {"1", gameDir}, " ", {}, dir_);
  EXPECT_NE(refused.out.find("** GAME NOT INSTALLED - PLEASE INSTALL GAME **"), std::string::npos)
      << refused.out;
  EXPECT_EQ(board_.Player(0).forestFights, 2);
}

}  // namespace
}  // namespace bh::test
