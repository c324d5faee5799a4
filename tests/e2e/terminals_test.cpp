// BARTER for a remote caller on the terminals callers use today: a VT-family
// terminal (tmux, at 80x24 and 80x25) on the door's standard input and output,
// as a Linux BBS hands its caller to a door. List Items scrolls such a screen,
// Backspace sends DEL, a form feed does not clear it; and a visit that ends on
// an I/O error tells the caller before the line closes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/list_screen.h"
#include "tests/support/selling_support.h"
#include "tests/support/tmux.h"

namespace bh::test {
namespace {

std::vector<std::string> CapturedRows(Tmux& term, int rows) {
  std::vector<std::string> shown;
  const std::string text = term.Capture();
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(from, end - from);
    row.erase(row.find_last_not_of(' ') + 1);
    shown.push_back(row);
    from = end + 1;
  }
  shown.resize(static_cast<size_t>(rows));
  return shown;
}

// Polls the screen until `done` holds for it or five seconds pass.
bool WaitForScreen(Tmux& term, const std::function<bool(const std::string&)>& done) {
  for (int waited = 0; waited <= 5000; waited += 50) {
    if (done(term.Capture())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class TerminalsTest : public BoardTest {
 protected:
  // BARTER on node 1 for player 0 as a remote caller (commPort 1) whose line
  // is the terminal; what it says to the sysop goes to a file.
  std::string Command() {
    board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
    return "cd " + dir_ + " && " + board_.program() + " 1 " + board_.lordDir() + " 2>" + dir_ +
           "/err; sleep 30";
  }
};

TEST_F(TerminalsTest, ListItemsKeepsEveryRowWholeAtEveryPause) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux (tools/ensure-deps.sh installs it)";
  Listing weapon = MakeListing(0, players_[0], ItemKind::kWeapon, 500);
  Listing charm = MakeListing(2, players_[2], ItemKind::kCharm, 7);
  Listing gems = MakeListing(1, players_[1], ItemKind::kGems, 300);
  Listing odd = MakeListing(0, players_[0], ItemKind::kHorse, 11);
  odd.kind = 9;  // no kind line: a block one row short
  Listing fairy = MakeListing(2, players_[2], ItemKind::kFairy, 2147483647);
  const std::vector<Listing> listings = {weapon, charm, gems, odd, fairy};
  std::vector<std::vector<std::string>> blocks;
  for (size_t i = 0; i < listings.size(); ++i) blocks.push_back(ListedBlock(static_cast<int>(i) + 1, listings[i]));
  // The names as the terminal shows them: colour codes swallowed.
  for (auto& block : blocks) {
    for (auto& row : block) {
      if (row == "  FOR SALE BY : `!Hrothgar") row = "  FOR SALE BY : Hrothgar";
    }
  }
  for (int rows : {24, 25}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    WriteLedger(board_, listings);
    Tmux term(Command(), 80, rows);
    ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
    term.SendKeys({"l"});
    for (size_t n = 1; n <= blocks.size(); ++n) {
      SCOPED_TRACE("pause " + std::to_string(n));
      const std::string item = " ITEM# : " + std::to_string(n);
      ASSERT_TRUE(WaitForScreen(term, [&](const std::string& screen) {
        return screen.find(item) != std::string::npos && screen.find("<MORE>") != std::string::npos;
      })) << term.Capture();
      const std::vector<std::string> expected = ShownRows(ListItemsScroll(blocks, n), rows);
      EXPECT_EQ(CapturedRows(term, rows), expected) << term.Capture();
      term.SendKeys({"x"});
    }
    ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
    term.SendKeys({"q"});
    for (int i = 0; i < 100 && board_.ReadFile(dir_ + "/err").find("De-initializing") == std::string::npos; ++i) {
      usleep(50000);
    }
    EXPECT_NE(board_.ReadFile(dir_ + "/err").find("De-initializing Async Handler!"), std::string::npos);
  }
}

TEST_F(TerminalsTest, EveryScreenStartsOnRowOneWithAnsiOn) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux (tools/ensure-deps.sh installs it)";
  for (int rows : {24, 25}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Tmux term(Command(), 80, rows);
    ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
    std::vector<std::string> shown = CapturedRows(term, rows);
    EXPECT_EQ(shown[0], "  Barterhold - Main Road");
    std::string rule;
    for (int i = 0; i < 73; ++i) rule.push_back(i % 2 == 0 ? '-' : '=');
    EXPECT_EQ(shown[1], rule);
    term.SendKeys({"v"});
    ASSERT_TRUE(term.WaitFor("Gwendolyn's Stats")) << term.Capture();
    ASSERT_TRUE(term.WaitFor("<MORE>")) << term.Capture();
    shown = CapturedRows(term, rows);
    EXPECT_EQ(shown[0], "  Gwendolyn's Stats") << term.Capture();
    EXPECT_EQ(shown[2].rfind("  Experience    : ", 0), 0u) << shown[2];
    EXPECT_EQ(shown[3].rfind("  Level         : 5", 0), 0u) << shown[3];
    for (const std::string& row : shown) {
      EXPECT_EQ(row.find("Main Road"), std::string::npos) << "the Main Road was cleared away";
    }
    term.SendKeys({"x"});
    ASSERT_TRUE(term.WaitFor("(L,S,B,Y,V,Q)")) << term.Capture();
    EXPECT_EQ(CapturedRows(term, rows)[0], "  Barterhold - Main Road");
    term.SendKeys({"q"});
    ASSERT_TRUE(WaitForScreen(term, [&](const std::string&) {
      return board_.ReadFile(dir_ + "/err").find("De-initializing") != std::string::npos;
    }));
  }
}

TEST_F(TerminalsTest, BackspaceThatSendsDelEditsAQuantityAndAPrice) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux (tools/ensure-deps.sh installs it)";
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  Tmux term(Command(), 80, 25);
  ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
  // tmux's Backspace key sends DEL, as xterm, PuTTY and the Linux console do.
  term.SendKeys({"s", "c", "y"});
  ASSERT_TRUE(term.WaitFor("How many do you want to put up for sale? :")) << term.Capture();
  term.SendKeys({"9", "BSpace", "2", "Enter"});
  ASSERT_TRUE(term.WaitFor("How much do you want to put it up for? :")) << term.Capture();
  term.SendKeys({"9", "BSpace", "1", "5", "BSpace", "7", "Enter"});
  ASSERT_TRUE(term.WaitFor("Ok then!")) << term.Capture();
  const std::string screen = term.Capture();
  EXPECT_NE(screen.find("How many do you want to put up for sale? : 2\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("How much do you want to put it up for? : 17\n"), std::string::npos) << screen;
  term.SendKeys({"x"});
  ASSERT_TRUE(term.WaitFor("(L,S,B,Y,V,Q)")) << term.Capture();
  term.SendKeys({"q"});
  ASSERT_TRUE(WaitForScreen(term, [&](const std::string&) {
    return board_.ReadFile(dir_ + "/err").find("De-initializing") != std::string::npos;
  }));
  const std::vector<Listing> ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].charmCount, 2);
  EXPECT_EQ(ledger[0].price, 17);
  EXPECT_EQ(board_.Player(0).charm, 8);
}

// The same keys as bytes on a line: DEL (127) and BS (8) both take back the
// last character, at the quantity and at the price.
TEST_F(TerminalsTest, DelAndBsEditTheSameWay) {
  struct Case {
    const char* what;
    std::string quantity;
    std::string price;
  } cases[] = {
      {"DEL", "9\x7f" "3\r", "19\x7f\x7f" "25\r"},
      {"BS", "9\b3\r", "19\b\b25\r"},
      {"DEL on an empty line", "\x7f" "3\r", "\x7f\x7f" "25\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    players_[0].charm = 10;
    board_.WritePlayers(players_);
    WriteLedger(board_, {});
    RunResult r = Visit("scy" + c.quantity + c.price + " q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Listing> ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].charmCount, 3);
    EXPECT_EQ(ledger[0].price, 25);
    EXPECT_EQ(board_.Player(0).charm, 7);
    Screen s = ScreenWith(r.out, "Ok then!");
    EXPECT_EQ(s.Row(s.RowOf("How many")), "  How many do you want to put up for sale? : 3") << s.Text();
    EXPECT_EQ(s.Row(s.RowOf("How much")), "  How much do you want to put it up for? : 25") << s.Text();
  }
}

// What was sent since the last clear (all of it when nothing cleared: a
// visit that fails before its first screen shows only the notice).
std::string LastScreen(const std::string& out) {
  const size_t clear = out.rfind('\f');
  return clear == std::string::npos ? out : out.substr(clear);
}

// The last screen a caller sees: the notice in light red on its own row, then
// the pause, and nothing after them.
void ExpectLastScreen(const std::string& out, const std::string& notice) {
  const size_t at = out.rfind(notice);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("Barterhold could not finish"), out.rfind("Barterhold could not finish")) << "told once";
  Screen s(out);
  const int row = s.RowOf(notice);
  ASSERT_NE(row, 0) << s.Text();
  EXPECT_EQ(s.Row(row), notice);
  EXPECT_EQ(s.ColourAt(3, row), 12);
  EXPECT_EQ(s.Row(row + 1), "");
  EXPECT_EQ(s.Row(row + 2), "  <MORE>");
  EXPECT_EQ(s.cursorRow(), row + 2);
  for (int below = row + 3; below <= s.rows(); ++below) EXPECT_EQ(s.Row(below), "") << below;
}

// Another program holds the ledger locked: the second sale of the visit waits
// for it, gives up, and gives the caller his charm back.
TEST_F(TerminalsTest, AHeldLockEndsTheVisitWithTheCallerTold) {
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  WriteLedger(board_, {});
  Process p = Start();
  ASSERT_TRUE(p.WaitForOutput("Your command"));
  p.Send("scy4\r10\r ");
  // The first sale is listed; the lock is taken once its own is gone.
  for (int i = 0; i < 200 && ReadLedger(board_).empty(); ++i) usleep(10000);
  ASSERT_EQ(ReadLedger(board_).size(), 1u);
  const int fd = ::open(LedgerFile(board_).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int locked = -1;
  for (int i = 0; i < 200 && locked != 0; ++i) {
    locked = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (locked != 0) usleep(10000);
  }
  ASSERT_EQ(locked, 0);
  const size_t before = p.out().size();
  p.Send("scy5\r20\r ");
  const std::string notice = "  Barterhold could not finish; your earlier trades stand. Tell the sysop.";
  ASSERT_TRUE(p.WaitForOutput(notice, 20000)) << p.out().substr(before);
  // The line stays open until the caller has read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(::kill(p.pid(), 0), 0) << "BARTER waits at the pause";
  p.Send(" ");
  RunResult r = p.Finish();
  ::close(fd);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("lock: another program held the file locked for 10 seconds"), std::string::npos) << r.err;
  ASSERT_GT(r.out.rfind('\f'), before) << "the second sale's screen";
  ExpectLastScreen(r.out.substr(r.out.rfind('\f')), notice);
  const std::vector<Listing> ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 1u) << "only the first sale was listed";
  EXPECT_EQ(ledger[0].charmCount, 4);
  EXPECT_EQ(board_.Player(0).charm, 6) << "the second sale's charm is back";
}

// Every failing file operation of a visit with one sale, once: a run that
// ends on the I/O error after the line has opened tells the caller, and what
// it tells him is true of his record and the ledger.
TEST_F(TerminalsTest, AFailedWriteEndsTheVisitWithTheCallerToldTruly) {
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  const std::string nothing = "  Barterhold could not finish; nothing of yours has changed. Tell the sysop.";
  const std::string stand = "  Barterhold could not finish; your trades of this visit stand. Tell the sysop.";
  int told = 0, toldNothing = 0, toldStand = 0;
  bool pastTheLast = false;
  for (int k = 1; k <= 80; ++k) {
    SCOPED_TRACE("fault " + std::to_string(k));
    board_.WritePlayers(players_);
    WriteLedger(board_, {});
    board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
    RunResult r = Visit("scy4\r10\r q ", 0, 1, {"BARTERHOLD_FAULT=" + std::to_string(k)});
    ASSERT_FALSE(r.timedOut);
    const bool sold = ReadLedger(board_).size() == 1;
    pastTheLast = r.exitCode == 0 && r.err.find("I/O error") == std::string::npos;
    if (r.exitCode == 0 || r.out.empty()) {
      EXPECT_EQ(r.out.find("could not finish"), std::string::npos);
      continue;
    }
    if (r.out.find("could not finish") == std::string::npos) {
      // Only a report after a completed write (a failed close, or a failed
      // sync of the directory a replaced file was renamed in): the trade is
      // kept and the visit goes on to its end on the Main Road; the sysop is told
      // (exit code 1), the caller has nothing to be told.
      EXPECT_TRUE(HasReportAfterCommit(r.err)) << r.err;
      EXPECT_NE(LastScreen(r.out).find("Your command, "), std::string::npos);
      EXPECT_TRUE(sold);
      continue;
    }
    ++told;
    if (r.out.find(nothing) != std::string::npos) {
      ++toldNothing;
      ExpectLastScreen(LastScreen(r.out), nothing);
      EXPECT_FALSE(sold);
      EXPECT_EQ(board_.Player(0).charm, 10);
    } else {
      ++toldStand;
      ExpectLastScreen(LastScreen(r.out), stand);
      EXPECT_TRUE(sold);
      EXPECT_EQ(board_.Player(0).charm, 6) << "the sale wrote the record at once";
    }
  }
  EXPECT_TRUE(pastTheLast) << "the last fault lies past the visit's last file operation";
  EXPECT_GT(toldNothing, 0) << "a failure inside the sale";
  EXPECT_GT(toldStand, 0) << "a failure after it, saving at the end";
  std::printf("runs that told the caller: %d (nothing changed %d, the trade stands %d)\n", told, toldNothing,
              toldStand);
}

}  // namespace
}  // namespace bh::test
