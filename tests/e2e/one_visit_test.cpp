// One character, one visit: while a visit of a character runs, by the game's
// node file or a BBS's drop file, a second visit of him on any node is turned
// away with nothing written, and the first goes on as if nothing had happened.
// The real BARTER on boards in temporary directories.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "module/screen_parts.h"
#include "tests/support/board_fixture.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"
#include "tests/support/tree_snapshot.h"

namespace bh::test {
namespace {

enum class Route { kNodeFile, kDropFile };

// The end of the Main Road's prompt, the last thing its screen draws.
const char kMainRoad[] = "?  : ";

// The row of the Main Road's prompt on the last screen the caller saw.
std::string LastPrompt(const std::string& out) { return Screen(SplitScreens(out).back()).Row(20); }
const char kRefusal[] = "  You are already in the trading house!  Finish that visit first (a line";
const char kSysopLine[] = "Not let in: Gwendolyn (record 0) is in the trading house in another visit right now";

class OneVisitTest : public BoardTest {
 protected:
  OneVisitTest() {
    // At rest, as the game leaves characters between plays, so that only the
    // trading house's own mark can turn a drop-file visit away.
    for (PlayerRecord& p : players_) p.abortFlagA = p.abortFlagB = 0;
    players_[0].charm = 10;
    board_.WritePlayers(players_);
    ::mkdir((dir_ + "/bbs").c_str(), 0755);
  }

  // The program and arguments of a visit of record `record` on `node`.
  struct Start {
    std::vector<std::string> args;
    std::string cwd;
  };
  Start Prepare(Route route, int node, uint16_t record = 0) {
    if (route == Route::kNodeFile) {
      board_.WriteNode(node, Board::MakeNode(record, players_.at(record).name, 1));
      return {BarterArgs(node), dir_};
    }
    BbsCaller c;
    c.realName = AsReadInTheGame(players_.at(record).secondName);
    c.handle = "nobody";
    c.node = node;
    const std::string path = dir_ + "/bbs/door32." + std::to_string(node);
    board_.WriteFile(path, JoinLines(Door32SysLines(c)));
    return {{"--dropfile", path, board_.lordDir()}, dir_ + "/bbs"};
  }

  std::unique_ptr<Process> Begin(Route route, int node, uint16_t record = 0) {
    const Start s = Prepare(route, node, record);
    return std::make_unique<Process>(board_.program(), s.args, s.cwd);
  }

  RunResult RunOnce(Route route, int node, const std::string& keys, uint16_t record = 0) {
    const Start s = Prepare(route, node, record);
    return bh::test::Run(board_.program(), s.args, keys, {}, s.cwd, 15000);
  }
};

const char* Name(Route r) { return r == Route::kNodeFile ? "node file" : "drop file"; }

TEST_F(OneVisitTest, ASecondVisitOfTheSameCharacterIsTurnedAwayWithNothingWritten) {
  struct Case {
    Route first;
    int firstNode;
    Route second;
    int secondNode;
  } cases[] = {
      {Route::kNodeFile, 1, Route::kNodeFile, 2},
      {Route::kDropFile, 3, Route::kDropFile, 4},
      {Route::kNodeFile, 1, Route::kDropFile, 4},
      {Route::kDropFile, 3, Route::kNodeFile, 2},
      // The host gave the node of a caller who hung up to his new call.
      {Route::kDropFile, 3, Route::kDropFile, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.first)) + " on node " + std::to_string(c.firstNode) + ", then " +
                 Name(c.second) + " on node " + std::to_string(c.secondNode));
    board_.WritePlayers(players_);
    WriteLedger(board_, {});
    auto first = Begin(c.first, c.firstNode);
    ASSERT_TRUE(first->WaitForOutput(kMainRoad)) << first->out();
    ASSERT_EQ(LastPrompt(first->out()), "  Your command, Gwendolyn?  :");
    // The orphan: a visit that holds the character and does nothing at all.
    first->Signal(SIGSTOP);
    // The second visit's own start files, then every byte of the board.
    const Start second = Prepare(c.second, c.secondNode);
    const auto before = TreeSnapshot(dir_);
    RunResult r = bh::test::Run(board_.program(), second.args, "x", {}, second.cwd, 15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "") << "the refused visit wrote nothing";
    Screen s(SplitScreens(r.out).back());
    EXPECT_EQ(s.Row(1), "  Barterhold");
    EXPECT_EQ(s.Row(2), RuleLine());
    EXPECT_EQ(s.Row(4), kRefusal);
    EXPECT_EQ(s.Row(5), "  that was cut holds you for a few minutes), then come back to Barterhold.");
    EXPECT_EQ(s.ColourAt(3, 4), 12);
    EXPECT_EQ(s.Row(7), "  <MORE>");
    EXPECT_EQ(r.out.find(kMainRoad), std::string::npos) << "never on the Main Road";
    EXPECT_NE(r.err.find(kSysopLine), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Carrier"), std::string::npos) << "ended by the key at <MORE>: " << r.err;

    // The first visit goes on and trades: 5 charm for 10 gold, then leaves.
    first->Signal(SIGCONT);
    first->Send("scy5\r10\r q");
    RunResult done = first->Finish(15000);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.err.find("Carrier"), std::string::npos) << "ended by its own q: " << done.err;
    EXPECT_EQ(ReadLedger(board_).size(), 1u);
    const PlayerRecord after = board_.Player(0);
    EXPECT_EQ(after.charm, 5);
    EXPECT_EQ(after.forestFights, players_[0].forestFights - 1) << "one visit's forest fight";
  }
}

TEST_F(OneVisitTest, TheMarkGoesWithTheProcessHoweverItEndsAndLeavesNoFile) {
  for (Route route : {Route::kNodeFile, Route::kDropFile}) {
    SCOPED_TRACE(Name(route));
    board_.WritePlayers(players_);
    WriteLedger(board_, {});
    const Start first = Prepare(route, 1);
    const Start next = Prepare(route, 2);
    const std::set<std::string> names = FileNames(board_);
    auto killed = std::make_unique<Process>(board_.program(), first.args, first.cwd);
    ASSERT_TRUE(killed->WaitForOutput(kMainRoad));
    killed->Signal(SIGKILL);
    killed->Finish(5000);
    RunResult r = bh::test::Run(board_.program(), next.args, "q", {}, next.cwd, 15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(kMainRoad), std::string::npos) << "killed -9, the first left no mark";
    EXPECT_EQ(r.err.find("Not let in"), std::string::npos) << r.err;
    // And after a visit that ended by itself.
    r = bh::test::Run(board_.program(), first.args, "q", {}, first.cwd, 15000);
    EXPECT_NE(r.out.find(kMainRoad), std::string::npos) << r.err;
    EXPECT_EQ(FileNames(board_), names) << "no file made for the mark";
    EXPECT_EQ(board_.ReadFile(board_.playerFile()).size(), players_.size() * player_layout::kSize)
        << "the mark adds nothing to PLAYER.DAT";
  }
}

TEST_F(OneVisitTest, OtherCharactersVisitAndTradeWhileOneIsHeld) {
  players_[2].charm = 10;
  board_.WritePlayers(players_);
  WriteLedger(board_, {});
  auto held = Begin(Route::kNodeFile, 1);
  ASSERT_TRUE(held->WaitForOutput(kMainRoad));
  held->Signal(SIGSTOP);
  const PlayerRecord gwen = board_.Player(0);
  // Tomas sells on node 2 through the shared ledger and PLAYER.DAT.
  RunResult tomas = RunOnce(Route::kNodeFile, 2, "scy5\r10\r q", 2);
  EXPECT_EQ(tomas.exitCode, 0) << tomas.err;
  EXPECT_EQ(LastPrompt(tomas.out), "  Your command, Tomas?  :");
  EXPECT_EQ(ReadLedger(board_).size(), 1u);
  EXPECT_EQ(board_.Player(2).charm, 5);
  EXPECT_EQ(board_.Player(0).Encode(), gwen.Encode()) << "the held character untouched";
  held->Signal(SIGCONT);
  held->Send("q");
  EXPECT_EQ(held->Finish(15000).exitCode, 0);
}

// ---- Names as they read in the game ----

TEST_F(OneVisitTest, TheDropFileLookupReadsNamesWithoutTheirColourCodes) {
  // Record 1 is "`!Hrothgar" with the second name "`!Hrothgar of the Realm".
  struct Case {
    const char* secondName;
    const char* realName;
    const char* handle;
    bool found;
  } cases[] = {
      {"`!Hrothgar of the Realm", "Hrothgar of the Realm", "Hroth", true},
      {"`!Hrothgar `2of the `%Realm", "hrothgar of the realm", "Hroth", true},
      {"`*01Hrothgar of the Realm", "Hrothgar of the Realm", "Hroth", true},
      {"  `bHrothgar of the Realm`0 ", "Hrothgar of the Realm", "Hroth", true},
      {"`!Hroth", "Somebody Else", "hroth", true},
      // A code is no letter: a name that only colour makes is no name.
      {"`!`2", "`!", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondName);
    players_[1].secondName = c.secondName;
    board_.WritePlayers(players_);
    BbsCaller caller;
    caller.realName = c.realName;
    caller.handle = c.handle;
    const std::string path = dir_ + "/bbs/door32.sys";
    board_.WriteFile(path, JoinLines(Door32SysLines(caller)));
    RunResult r = bh::test::Run(board_.program(), {"--dropfile", path, board_.lordDir()}, "q", {},
                                dir_ + "/bbs", 15000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.found) {
      EXPECT_EQ(LastPrompt(r.out), "  Your command, Hrothgar?  :") << r.err;
      EXPECT_EQ(board_.Player(1).forestFights, players_[1].forestFights - 1);
    } else {
      EXPECT_NE(r.out.find("You have no character in the realm yet!"), std::string::npos);
      EXPECT_EQ(board_.Player(1).Encode(), players_[1].Encode());
    }
  }
}

}  // namespace
}  // namespace bh::test
