// BHINST on a real terminal (a pseudo-terminal): raw mode for the run, and the
// terminal put back when Ctrl-C ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/installer_support.h"

namespace bh::test {
namespace {

class InstallerTerminalTest : public InstallerTest {
 protected:
  // Reads the terminal's output until `text` has appeared or about 5 seconds pass.
  bool WaitFor(int fd, const std::string& text) {
    for (int i = 0; i < 100 && screen_.find(text) == std::string::npos; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        screen_.append(buf, static_cast<size_t>(n));
      }
    }
    return screen_.find(text) != std::string::npos;
  }
  static bool Raw(int fd) {
    termios t;
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0;
  }
  std::string screen_;
};

TEST_F(InstallerTerminalTest, RawForTheRunAndRestoredByCtrlC) {
  board_.WriteConfig(BoardConfig(0));
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(board_.moduleDir().c_str()) != 0) _exit(126);
    execl(InstallerPath().c_str(), "BHINST", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_FALSE(Raw(master)) << "a fresh terminal is in line mode";
  ASSERT_TRUE(WaitFor(master, "  Your Choice? : "));
  EXPECT_TRUE(Raw(master));
  // Keys arrive one by one, not as lines: the editor opens on "c" alone.
  ASSERT_EQ(write(master, "c2Tty\r", 6), 6);
  ASSERT_TRUE(WaitFor(master, "\x1b[1;37;40mTty\r\n"));
  ASSERT_EQ(write(master, "\x03", 1), 1);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 100 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(50 * 1000);
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "BHINST did not end on Ctrl-C";
  }
  EXPECT_FALSE(Raw(master)) << "the terminal is back in line mode";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  ModuleConfig expected = BoardConfig(0);
  expected.bbsName = "Tty";
  EXPECT_EQ(ConfigText(), FormatConfig(expected)) << "Ctrl-C ends as Quit does";
  close(master);
}

}  // namespace
}  // namespace bh::test
