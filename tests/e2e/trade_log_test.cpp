// The trade log barthld.log: kept only when the sysop has made the file, one
// whole line per event, never shown to the caller.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

// Lists, sells 5 charm for 10, buys item 1, deposits 100 into the second bank
// and takes 40 back out, then leaves.
constexpr char kTradingKeys[] = "l scy5\r10\r b1\ry ydd100\r wd40\r rq";

class TradeLogTest : public BoardTest {
 protected:
  void SetUp() override {
    board_.WriteConfig(board_.InstalledConfig(true));
    WriteBank(board_, {BankRecord(0, players_[0], 500)});
    WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise()});
  }

  std::string LogPath() const { return board_.moduleDir() + "barthld.log"; }

  // The events of the log, each line checked for its date, time and node and
  // then given without them; the test fails on any line that is not whole.
  std::vector<std::string> Events(int node = 1) const {
    const std::string log = board_.ReadFile(LogPath());
    EXPECT_TRUE(log.empty() || (log.size() >= 2 && log.substr(log.size() - 2) == "\r\n"))
        << "the log ends with a whole line";
    const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d node (\\d+): (.*)");
    std::vector<std::string> events;
    for (const std::string& l : SplitLines(log)) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(l, m, line)) << "not a whole log line: " << l;
      if (m.empty()) continue;
      if (node < 0 || m[1] == Decimal(node)) events.push_back(m[2]);
    }
    return events;
  }
};

TEST_F(TradeLogTest, AVisitThatTradesLogsExactlyItsEvents) {
  board_.WriteFile(LogPath(), "");
  RunResult r = Visit(kTradingKeys);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string buyer = players_[0].name, seller = players_[2].name;
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          buyer + " put up 5 charm for 10 gold",
                          buyer + " bought 3 gems from " + seller + " for 100 gold",
                          buyer + " deposited 100 gold into the Kestrelwindhold bank",
                          buyer + " withdrew 40 gold from the Kestrelwindhold bank",
                          "visit ended normally, exit code 0",
                      }));
  for (const char* logged : {"node 1:", "gold into the", "exit code"}) {
    EXPECT_EQ(r.out.find(logged), std::string::npos) << "the log never reaches the caller";
    EXPECT_EQ(r.err.find(logged), std::string::npos) << "nor the local screen";
  }
  EXPECT_EQ(ReadBank(board_)[0].balance, 560) << "the visit did what its log says";
}

TEST_F(TradeLogTest, WithoutTheFileNoLogAppears) {
  RunResult r = Visit(kTradingKeys);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(board_.Exists(LogPath()));
  EXPECT_EQ(ReadBank(board_)[0].balance, 560);
}

TEST_F(TradeLogTest, LinesAreAddedAfterWhatTheSysopKeeps) {
  const std::string kept = "an earlier line the sysop keeps\r\n";
  board_.WriteFile(LogPath(), kept);
  ASSERT_EQ(Visit("q").exitCode, 0);
  const std::string log = board_.ReadFile(LogPath());
  ASSERT_EQ(log.substr(0, kept.size()), kept);
  EXPECT_NE(log.find("node 1: visit ended normally, exit code 0\r\n", kept.size()),
            std::string::npos);
}

// Another node bought the listing between the buyer's look and his "y".
TEST_F(TradeLogTest, APurchaseRefusedBecauseAnotherNodeWasFirst) {
  board_.WriteFile(LogPath(), "");
  Process p = Start(0, 1);
  p.Send("b1\r");
  ASSERT_TRUE(p.WaitForOutput("(Y/N)"));
  WriteLedger(board_, {EmptyRecordWithNoise()});
  p.Send("y q");
  RunResult r = p.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          players_[0].name + " could not buy 3 gems from " + players_[2].name +
                              ": another node was first",
                          "visit ended normally, exit code 0",
                      }));
}

// The ledger gone under a sale: the I/O error and the ending are logged, and
// the charm the sale took out of the record is given back.
TEST_F(TradeLogTest, AnIoErrorAndTheEndingItCausesAreLogged) {
  board_.WriteFile(LogPath(), "");
  Process p = Start(0, 1);
  ASSERT_TRUE(p.WaitForOutput("Your command"));
  ASSERT_EQ(::unlink(LedgerFile(board_).c_str()), 0);
  p.Send("scy5\r10\r ");
  // The caller is told, and the line stays open until he has seen it.
  ASSERT_TRUE(p.WaitForOutput("Barterhold could not finish; nothing of yours has changed. Tell the sysop."));
  p.Send(" ");
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2u) << r.err;
  EXPECT_EQ(events[0].rfind("I/O error: ", 0), 0u) << events[0];
  EXPECT_NE(events[0].find("barthld.dat"), std::string::npos) << events[0];
  EXPECT_EQ(events[1], "visit ended: I/O error, exit code 1");
  EXPECT_EQ(board_.Player(0).charm, players_[0].charm);
}

TEST_F(TradeLogTest, NamesCannotBreakALogLine) {
  players_[2].name = "Evil\r\n2099-01-01 00:00:00 node 9: forged";
  board_.WritePlayers(players_);
  WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100)});
  board_.WriteFile(LogPath(), "");
  ASSERT_EQ(Visit("b1\ry q").exitCode, 0);
  const std::vector<std::string> events = Events(-1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], players_[0].name +
                           " bought 3 gems from Evil??2099-01-01 00:00:00 node 9: forged for 100 gold");
}

// The log names characters as callers read them: "`!Hrothgar" is Hrothgar.
TEST_F(TradeLogTest, NamesAreLoggedAsTheyReadInTheGame) {
  ASSERT_EQ(players_[1].name, "`!Hrothgar");
  WriteLedger(board_, {MakeListing(0, players_[0], ItemKind::kGems, 100)});
  board_.WriteFile(LogPath(), "");
  RunResult r = Visit("b1\ry scy2\r10\r q", 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "Hrothgar bought 3 gems from Gwendolyn for 100 gold",
                          "Hrothgar put up 2 charm for 10 gold",
                          "visit ended normally, exit code 0",
                      }));
}

// A start that fails is logged as failed, with its reason, not as a visit
// that ended normally.
TEST_F(TradeLogTest, AFailedStartIsLoggedWithItsReason) {
  board_.WriteFile(LogPath(), "");
  struct Case {
    const char* what;
    std::string node;  // the node file's content; empty: none
    std::string event;
  } cases[] = {
      {"no node file", "", "visit could not start: the node file could not be read: " + board_.lordDir() +
                               "INFO.1: not found, exit code 1"},
      {"cut before line 5", "0\r\n3\r\n",
       "visit could not start: Damaged node file " + board_.lordDir() +
           "INFO.1: the file ends after line 2, before line 5 (the minutes left), exit code 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.WriteFile(LogPath(), "");
    ::unlink((board_.lordDir() + "INFO.1").c_str());
    if (!c.node.empty()) board_.WriteFile(board_.lordDir() + "INFO.1", c.node);
    RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Events(), std::vector<std::string>{c.event});
  }
}

// Two nodes selling lot after lot at the same moment: every line whole, none lost.
TEST_F(TradeLogTest, TwoNodesLoggingAtOnceLeaveWholeLines) {
  constexpr int kLots = 15;
  board_.WriteFile(LogPath(), "");
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  board_.WriteNode(2, Board::MakeNode(2, players_[2].name, 1));
  auto keys = [&] {
    std::string k;
    for (int i = 0; i < kLots; ++i) k += "scy1\r" + Decimal(10 + i) + "\r ";
    return k + "q";
  };
  Process a = Start(0, 1);
  Process b = Start(2, 2);
  ASSERT_TRUE(a.WaitForOutput("Your command"));
  ASSERT_TRUE(b.WaitForOutput("Your command"));
  a.Send(keys());
  b.Send(keys());
  a.CloseInput();
  b.CloseInput();
  ASSERT_EQ(a.Finish().exitCode, 0);
  ASSERT_EQ(b.Finish().exitCode, 0);
  for (int node : {1, 2}) {
    const std::vector<std::string> events = Events(node);
    const std::string& name = players_[node == 1 ? 0 : 2].name;
    ASSERT_EQ(events.size(), static_cast<size_t>(kLots + 1)) << "node " << node;
    for (int i = 0; i < kLots; ++i) {
      EXPECT_EQ(events[static_cast<size_t>(i)],
                name + " put up 1 charm for " + Decimal(10 + i) + " gold");
    }
  }
}

}  // namespace
}  // namespace bh::test
