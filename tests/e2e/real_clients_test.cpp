// BARTER with real clients: on a loopback socket as an inetd-style BBS runs a
// door (a raw socket speaking telnet bytes, and Debian's telnet client), and a
// local session on a real terminal under tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/board_fixture.h"
#include "tests/support/socket_door.h"
#include "tests/support/tmux.h"

namespace bh::test {
namespace {

class RealClientTest : public BoardTest {
 protected:
  void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST_F(RealClientTest, ASocketCallerSpeaksMinimalTelnet) {
  players_[0].name = std::string("Gw\xff" "n", 4);
  board_.WritePlayers(players_);
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  SocketDoor door(board_.program(), BarterArgs(1), dir_);
  int fd = door.Connect();
  // Negotiations of every shape, then "v" to see the statistics.
  SendAll(fd, std::string("\xff\xfd\x01\xff\xfb\x03\xff\xfa\x18\x01\xff\xf0" "v", 13));
  std::string out = ReadUntil(fd, "<MORE>");
  ASSERT_NE(out.find("Stats"), std::string::npos) << "the negotiations were dropped, v arrived";
  EXPECT_NE(out.find(std::string("Gw\xff\xff" "n", 5)), std::string::npos) << "byte 255 goes out doubled";
  SendAll(fd, " ");
  ASSERT_NE(ReadUntil(fd, "Your command").find("Your command"), std::string::npos);
  // Enter as CR LF and as CR NUL is one Return: the item prompt ends at the CR,
  // and the pause after it waits for a key of its own.
  for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
    SendAll(fd, "b0" + enter);
    out = ReadUntil(fd, "second look");
    if (out.find("<MORE>", out.find("second look")) == std::string::npos) out += ReadUntil(fd, "<MORE>", 2000);
    ASSERT_NE(out.find("<MORE>", out.find("second look")), std::string::npos) << out;
    out = ReadUntil(fd, "Your command", 300);
    EXPECT_EQ(out.find("Your command"), std::string::npos) << "the pause took half of the Enter";
    SendAll(fd, " ");
    ASSERT_NE(ReadUntil(fd, "Your command").find("Your command"), std::string::npos);
  }
  SendAll(fd, "q");
  RunResult r = door.Finish(5000);
  close(fd);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

TEST_F(RealClientTest, TheTelnetClientPlaysAVisit) {
  if (std::system("command -v telnet >/dev/null 2>&1") != 0 || !TmuxAvailable()) {
    GTEST_SKIP() << "needs telnet and tmux (tools/ensure-deps.sh installs them)";
  }
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  SocketDoor door(board_.program(), BarterArgs(1), dir_);
  Tmux term("telnet 127.0.0.1 " + std::to_string(door.port()), 100, 40);
  ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
  // The client is in line mode: each line goes out with Enter as CR LF, so the
  // CR that follows the v is typed ahead and may already answer the
  // statistics' pause. Each screen is cleared whole, which scrolls the one
  // before into the terminal's history: the statistics are looked for there.
  term.SendKeys({"v", "Enter"});
  ASSERT_TRUE(term.WaitForInHistory("Gwendolyn's Stats")) << term.CaptureWithHistory();
  ASSERT_TRUE(term.WaitForInHistory("Gold In Hand")) << term.CaptureWithHistory();
  // An Enter more answers the pause if the CR did not; on the Main Road it
  // means nothing and is ignored.
  term.SendKeys({"Enter"});
  term.SendKeys({"q", "Enter"});
  RunResult r = door.Finish(5000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

TEST_F(RealClientTest, ALocalSessionOnARealTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux";
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 0));
  const std::string stty = dir_ + "/stty.after";
  Tmux term("cd " + dir_ + " && " + board_.program() + " 1 " + board_.lordDir() +
                " 2>" + dir_ + "/err; stty -a >" + stty + "; sleep 30",
            80, 25);
  ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
  std::string screen = term.Capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "  Barterhold - Main Road") << "ESC [2J ESC [H cleared it";
  term.SendKeys({"v"});
  ASSERT_TRUE(term.WaitFor("Gwendolyn's Stats")) << term.Capture();
  screen = term.Capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "  Gwendolyn's Stats");
  term.SendKeys({"x"});  // the pause: no Enter needed in raw mode
  ASSERT_TRUE(term.WaitFor("(L,S,B,Y,V,Q)")) << term.Capture();
  term.SendKeys({"q"});
  for (int i = 0; i < 100 && board_.ReadFile(stty).empty(); ++i) usleep(50000);
  const std::string modes = board_.ReadFile(stty);
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << "the terminal is restored: " << modes;
  EXPECT_NE(modes.find(" echo"), std::string::npos) << modes;
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

}  // namespace
}  // namespace bh::test
