// A host that runs the door on one pseudo-terminal for standard input, output
// and error: what BARTER has to say to the sysop never reaches the caller's
// screen there, and the trade log (and the system log) keeps it instead. The
// real BARTER inside tmux, its standard error left on the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "tests/support/board_fixture.h"
#include "tests/support/tmux.h"

namespace bh::test {
namespace {

class SysopMessagesTest : public BoardTest {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux (tools/ensure-deps.sh installs it)";
    board_.WriteFile(LogPath(), "");
    ::mkdir((dir_ + "/bbs").c_str(), 0755);
  }

  std::string LogPath() const { return board_.moduleDir() + "barthld.log"; }

  // Waits until the visit has logged its end, then returns the log.
  std::string LogOnceEnded() const {
    for (int waited = 0; waited < 10000; waited += 50) {
      std::string log = board_.ReadFile(LogPath());
      if (log.find(": visit ended") != std::string::npos) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the visit did not end";
    return board_.ReadFile(LogPath());
  }

  // A command line that leaves standard error on the terminal, then keeps the
  // pane (and the screen the caller last saw) open.
  std::string InTheTerminal(const std::string& cwd, const std::vector<std::string>& args) const {
    std::string command = "cd " + cwd + " && " + board_.program();
    for (const std::string& a : args) command += " " + a;
    return command + "; sleep 30";
  }
};

TEST_F(SysopMessagesTest, TheSysopsMessagesGoToTheLogsNeverToTheCallersScreen) {
  struct Case {
    const char* name;
    std::function<std::string()> arrange;  // returns the command line
    const char* callerSees;
    const char* keys;
    std::vector<std::string> sysopLines;   // in the trade log, never on the screen
  } cases[] = {
      {"an unknown real name",
       [this] {
         BbsCaller c;
         c.realName = "Newcomer Smith";
         c.handle = "newbie";
         const std::string drop = dir_ + "/bbs/door32.sys";
         board_.WriteFile(drop, JoinLines(Door32SysLines(c)));
         return InTheTerminal(dir_ + "/bbs", {"--dropfile", drop, board_.lordDir()});
       },
       "You have no character in the realm yet!", "x",
       {"No character in " + board_.lordDir() + "PLAYER.DAT for the real name \"Newcomer Smith\" or the "
        "handle \"newbie\"",
        "De-initializing Async Handler!"}},
      {"a missing PLAYER.DAT",
       [this] {
         ::unlink(board_.playerFile().c_str());
         board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
         return InTheTerminal(dir_, BarterArgs(1));
       },
       "Barterhold could not finish; nothing of yours has changed. Tell the sysop.", "x",
       {"I/O error: " + board_.lordDir() + "PLAYER.DAT: not found", "De-initializing Async Handler!"}},
      {"a normal end",
       [this] {
         board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
         return InTheTerminal(dir_, BarterArgs(1));
       },
       "Your command, Gwendolyn?", "q", {"De-initializing Async Handler!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.WritePlayers(players_);
    board_.WriteFile(LogPath(), "");
    Tmux term(c.arrange(), 80, 25);
    ASSERT_TRUE(term.WaitForInHistory(c.callerSees)) << term.CaptureWithHistory();
    term.SendText(c.keys);
    const std::string log = LogOnceEnded();
    const std::string shown = term.CaptureWithHistory();
    for (const std::string& line : c.sysopLines) {
      EXPECT_NE(log.find(": " + line + "\r\n"), std::string::npos) << line << "\n" << log;
      EXPECT_EQ(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
    EXPECT_NE(log.find(": visit ended"), std::string::npos) << log;
    EXPECT_EQ(shown.find(dir_), std::string::npos) << "no path of the sysop's machine:\n" << shown;
    EXPECT_EQ(shown.find("De-initializing"), std::string::npos) << shown;
    // Every line the log holds is whole: no empty spacing lines of a console.
    for (const std::string& line : SplitLines(log)) {
      EXPECT_NE(line.substr(line.find(": ") + 2), "") << log;
    }
  }
}

}  // namespace
}  // namespace bh::test
