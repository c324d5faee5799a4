// What every caller's terminal brings, on the real BARTER: keys that arrive as
// escape sequences, a terminal without ANSI, the door's endings told to the
// caller, List Items left at a pause, and numbers too large for their field.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/listing.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/driven_clock.h"
#include "tests/support/selling_support.h"
#include "tests/support/socket_door.h"
#include "tests/support/tmux.h"

namespace bh::test {
namespace {

// ---- Keys that are escape sequences, on a real terminal ----

// Arrows, Home, End, PgUp, PgDn and F1-F4 as tmux sends them: ESC [ or ESC O
// and, among the bytes, the letters A to D, H, F, P to S and digits.
const std::vector<std::string> kSpecialKeys = {"Up",   "Down",  "Left",  "Right", "Home", "End",
                                               "PPage", "NPage", "F1", "F2", "F3", "F4"};

class CallerTerminalTest : public BoardTest {
 protected:
  // BARTER on node 1 for player 0 on the terminal: a remote caller (commPort
  // 1) or a local session (commPort 0); the sysop's messages go to a file.
  std::string Command(uint8_t commPort) {
    board_.WriteNode(1, Board::MakeNode(0, players_[0].name, commPort));
    return "cd " + dir_ + " && " + board_.program() + " 1 " + board_.lordDir() + " 2>" + dir_ +
           "/err; sleep 30";
  }

  bool Ended() { return board_.ReadFile(dir_ + "/err").find("De-initializing") != std::string::npos; }
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Sends every special key and checks that the screen stays as it was. The keys
// are read well within the wait; a byte of one taken for a letter would open a
// counter or answer the question, and change the screen.
void ExpectSpecialKeysChangeNothing(Tmux& term, const std::string& where) {
  SCOPED_TRACE(where);
  const std::string before = term.Capture();
  term.SendKeys(kSpecialKeys);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(term.Capture(), before);
}

TEST_F(CallerTerminalTest, SpecialKeysChangeNothingAnywhere) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux (tools/ensure-deps.sh installs it)";
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  for (uint8_t commPort : {uint8_t{1}, uint8_t{0}}) {
    for (int rows : {24, 25}) {
      SCOPED_TRACE((commPort == 0 ? "local, " : "remote, ") + std::to_string(rows) + " rows");
      WriteLedger(board_, {});
      board_.WritePlayers(players_);
      Tmux term(Command(commPort), 80, rows);
      ASSERT_TRUE(term.WaitFor("Your command, Gwendolyn?")) << term.Capture();
      ExpectSpecialKeysChangeNothing(term, "the Main Road");

      term.SendKeys({"s"});
      ASSERT_TRUE(term.WaitFor("(W,A,C,H,F,G,K,N)")) << term.Capture();
      ExpectSpecialKeysChangeNothing(term, "the sell counter");
      term.SendKeys({"c"});
      ASSERT_TRUE(term.WaitFor("Are you sure? (Y/N) :")) << term.Capture();
      ExpectSpecialKeysChangeNothing(term, "Are you sure?");
      term.SendKeys({"y"});
      ASSERT_TRUE(term.WaitFor("How many do you want to put up for sale? :")) << term.Capture();
      term.SendKeys({"2", "Enter"});
      ASSERT_TRUE(term.WaitFor("How much do you want to put it up for? :")) << term.Capture();
      term.SendKeys({"1", "2"});
      ASSERT_TRUE(term.WaitFor("put it up for? : 12")) << term.Capture();
      ExpectSpecialKeysChangeNothing(term, "in a price");
      term.SendKeys({"3", "Enter"});
      ASSERT_TRUE(term.WaitFor("Ok then!")) << term.Capture();
      EXPECT_NE(term.Capture().find("How much do you want to put it up for? : 123\n"), std::string::npos)
          << term.Capture();
      term.SendKeys({"x"});
      ASSERT_TRUE(term.WaitFor("(L,S,B,Y,V,Q)")) << term.Capture();

      term.SendKeys({"y"});
      ASSERT_TRUE(term.WaitFor("(D,W,R)")) << term.Capture();
      ExpectSpecialKeysChangeNothing(term, "the ATM");
      term.SendKeys({"r"});
      ASSERT_TRUE(term.WaitFor("(L,S,B,Y,V,Q)")) << term.Capture();
      term.SendKeys({"q"});
      ASSERT_TRUE(WaitUntil([&] { return Ended(); }));

      const std::vector<Listing> ledger = ReadLedger(board_);
      ASSERT_EQ(ledger.size(), 1u);
      EXPECT_EQ(ledger[0].charmCount, 2);
      EXPECT_EQ(ledger[0].price, 123);
      EXPECT_EQ(board_.Player(0).charm, 8);
    }
  }
}

// Every special key as the common terminals send it, whole, in one write.
const std::string kSequences =
    "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD\x1b[H\x1b[F\x1b[1~\x1b[2~\x1b[3~\x1b[4~"
    "\x1b[5~\x1b[6~\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~\x1b[15~\x1b[24~\x1b[[A\x1b[1;5D\x1bOM\x1bOy";

// The screens a visit drew, by their headings.
size_t ScreensShowing(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (const std::string& s : SplitScreens(out)) n += s.find(text) != std::string::npos;
  return n;
}

// On a pipe: the Main Road takes none of the letters inside the sequences
// (B would open the buy counter, D or Y the ATM, Q would end the visit).
TEST_F(CallerTerminalTest, SequencesOnAPipeAreNoCommands) {
  RunResult r = Visit(kSequences + "v" + kSequences + " q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ScreensShowing(r.out, "- Main Road"), 2u) << "drawn at the start and after the statistics";
  EXPECT_EQ(ScreensShowing(r.out, "'s Stats"), 1u);
  EXPECT_EQ(ScreensShowing(r.out, "- Manager"), 0u);
  EXPECT_EQ(ScreensShowing(r.out, " - ATM Bank Machine"), 0u);
}

// On a socket the telnet commands come out first, even in the middle of a
// sequence, and the rest is decoded the same way.
TEST_F(CallerTerminalTest, SequencesOnATelnetSocketAreNoCommands) {
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  SocketDoor door(board_.program(), BarterArgs(1), dir_);
  const int fd = door.Connect();
  const std::string keys = kSequences + std::string("\x1b[\xff\xfb\x01" "B\x1bO\xff\xfd\x03" "B") + "v";
  ASSERT_EQ(::write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string out = ReadUntil(fd, "<MORE>");
  ASSERT_NE(out.find("'s Stats"), std::string::npos) << out;
  ASSERT_EQ(::write(fd, " q", 2), 2);
  out += ReadUntil(fd, "\x01\x02", 2000);
  RunResult r = door.Finish(5000);
  ::close(fd);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ScreensShowing(out, "- Manager"), 0u) << out;
  EXPECT_EQ(ScreensShowing(out, " - ATM Bank Machine"), 0u);
}

// ---- ANSI off ----

class AnsiOffTest : public BoardTest {
 protected:
  void PlainTextNode() {
    NodeInfo info = Board::MakeNode(0, players_[0].name, 1);
    info.graphicsMode = 1;
    board_.WriteNode(1, info);
  }
};

TEST_F(AnsiOffTest, AVisitOfEveryCounterSendsNoEscape) {
  PlainTextNode();
  players_[0].charm = 10;
  players_[0].goldInHand = 5000;
  players_[0].goldInBank = 700;
  board_.WritePlayers(players_);
  WriteLedger(board_, {MakeListing(1, players_[1], ItemKind::kGems, 300)});
  const Census before = BoardCensus(board_);
  // List Items (one pause), a sale of charm, the purchase of the gems, a
  // deposit at the ATM, the statistics.
  RunResult r = Visit("l " "scy2\r40\r " "b1\ry " "yd100\r r" "v " "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ITEM# : 1"), std::string::npos);
  EXPECT_NE(r.out.find("Ok then!"), std::string::npos);
  EXPECT_NE(r.out.find("Done!"), std::string::npos);
  const PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.charm, 8);
  EXPECT_EQ(after.gems, players_[0].gems + 3);
  EXPECT_EQ(after.goldInHand, 5000 - 300 - 100);
  EXPECT_EQ(after.goldInBank, 800);
  EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
}

TEST_F(AnsiOffTest, StatisticsShowEachValueBesideItsLabel) {
  PlainTextNode();
  PlayerRecord& p = players_[0];
  p.experience = 1234;
  p.level = 5;
  p.hitPoints = 17;
  p.hitPointsMax = 40;
  p.forestFights = 9;
  p.playerFights = 3;
  p.goldInHand = 250;
  p.goldInBank = 2147483647;
  p.weaponName = "Twenty-character axe";  // the whole field, past the gap
  p.armourName = "Leather";
  p.attackStrength = 44;
  p.defensiveStrength = 21;
  p.charm = 12;
  p.gems = 6;
  p.deathKnightSkill = 40;
  p.deathKnightUses = 3;
  p.mysticalSkill = 0;
  p.mysticalUses = 0;
  p.thievingSkill = 0;
  p.thievingUses = 2;
  p.skillInterest = 3;
  board_.WritePlayers(players_);
  RunResult r = Visit("v q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  const std::vector<std::string> screens = SplitScreens(r.out);
  std::string stats;
  for (const std::string& s : screens) {
    if (s.find("'s Stats") != std::string::npos) stats = s;
  }
  ASSERT_FALSE(stats.empty()) << r.out;
  const Screen s(stats, 25);
  const std::vector<std::string> rows = {
      "  Gwendolyn's Stats",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
      "  Experience    : 1234",
      "  Level         : 5                 Hit Points         : (17 of 40)",
      "  Forest Fights : 8                 Player Fights Left : 3",  // one fight for the day's visit
      "  Gold In Hand  : 250               Gold In Bank       : 2147483647",
      "  Weapon        : Twenty-character axe Attack Strength    : 44",
      "  Armour        : Leather           Defensive Strength : 21",
      "  Charm         : 12                Gems               : 6",
      "",
      "  Death Knight Skills: MASTERED     Uses Today: (3)",
      "  The Thieving Skills: NONE         Uses Today: (2)",
      "",
      "  You are currently interested in The Thieving skills.",
      "",
      "  <MORE>",
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(s.Row(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
}

// ---- The endings told to the caller, the clock driven by the test ----

class EndingsTest : public BoardTest {
 protected:
  void Advance(int64_t ms) { clock_.Advance(ms); }
  std::vector<std::string> Env() const { return clock_.Env(); }

  DrivenClock clock_{dir_};
};

TEST_F(EndingsTest, TheTimeLimitIsToldToTheCaller) {
  NodeInfo info = Board::MakeNode(0, players_[0].name, 1);
  info.minutesLeft = 2;
  board_.WriteNode(1, info);
  Process p = Start(0, 1, Env());
  ASSERT_TRUE(p.WaitForOutput("(L,S,B,Y,V,Q)")) << p.out();
  Advance(119999);
  p.Send("v");
  ASSERT_TRUE(p.WaitForOutput("'s Stats")) << "a millisecond before the limit the visit goes on";
  Advance(1);
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("(*** Time limit exceeded ***)"), std::string::npos) << r.err;
  const std::string tail = "<MORE>\r\n(*** Time limit exceeded ***)\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  const Screen s = ScreenWith(r.out, "'s Stats");
  EXPECT_EQ(s.Row(s.cursorRow() - 1), "(*** Time limit exceeded ***)") << s.Text();
  EXPECT_EQ(board_.Player(0).abortFlagA, 0);
  EXPECT_EQ(board_.ReadNode(1).minutesLeft, 0);
}

TEST_F(EndingsTest, TheKeyboardTimeoutIsToldToTheCaller) {
  Process p = Start(0, 1, Env());
  ASSERT_TRUE(p.WaitForOutput("(L,S,B,Y,V,Q)")) << p.out();
  // Each key re-arms the limit: two silences just short of it end nothing.
  Advance(179999);
  p.Send("s");
  ASSERT_TRUE(p.WaitForOutput("(W,A,C,H,F,G,K,N)")) << p.out();
  Advance(179999);
  p.Send("c");
  ASSERT_TRUE(p.WaitForOutput("(Y/N)")) << p.out();
  Advance(180000);
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Keyboard Timeout!"), std::string::npos) << r.err;
  const std::string tail = "Are you sure? \x1b[1;30;40m(Y/N)\x1b[0;32;40m : \x1b[1;32;40m\r\nKeyboard Timeout!\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(board_.Player(0).charm, players_[0].charm) << "nothing was sold";
  // 60 minutes less the two silences and the last.
  EXPECT_EQ(board_.ReadNode(1).minutesLeft, 51);
}

// A hang-up has nobody to tell.
TEST_F(EndingsTest, AHangUpSendsNothing) {
  Process p = Start(0, 1, Env());
  ASSERT_TRUE(p.WaitForOutput("(L,S,B,Y,V,Q)")) << p.out();
  const size_t shown = p.out().size();
  p.CloseInput();
  RunResult r = p.Finish();
  EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << r.err;
  EXPECT_EQ(r.out.size(), shown);
}

// ---- List Items left at a pause ----

// The listing's number as List Items shows it, in white after its label.
bool ItemShown(const std::string& out, int n) {
  return out.find(" ITEM# : \x1b[1;37;40m" + std::to_string(n) + "\r\n") != std::string::npos;
}

class ListItemsQuitTest : public BoardTest {
 protected:
  void FiftyListings() {
    std::vector<Listing> listings;
    listings.reserve(50);
    for (int i = 0; i < 50; ++i) listings.push_back(MakeListing(1, players_[1], ItemKind::kGems, 100 + i));
    WriteLedger(board_, listings);
  }
};

TEST_F(ListItemsQuitTest, QAtTheFirstPauseReturnsToTheMainRoad) {
  FiftyListings();
  for (const char* quit : {"q", "Q"}) {
    SCOPED_TRACE(quit);
    const std::string before = board_.ReadFile(dir_ + "/lord/PLAYER.DAT");
    RunResult r = Visit(std::string("l") + quit + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ItemShown(r.out, 1));
    EXPECT_FALSE(ItemShown(r.out, 2)) << "the list ended at the first pause";
    const std::vector<std::string> screens = SplitScreens(r.out);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.back().find("- Main Road"), std::string::npos) << "back on the Main Road";
    size_t roads = 0;
    for (const std::string& s : screens) roads += s.find("- Main Road") != std::string::npos;
    EXPECT_EQ(roads, 2u) << "the Main Road before and after the list";
  }
}

TEST_F(ListItemsQuitTest, AnyOtherKeyShowsTheNextListing) {
  FiftyListings();
  // x and Enter go on; an arrow is no key, at a pause as anywhere; then Q at
  // the third pause.
  RunResult r = Visit("lx\r\x1b[Bqq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ItemShown(r.out, 3));
  EXPECT_FALSE(ItemShown(r.out, 4));
  // Every key on to the end: all fifty, then the Main Road.
  r = Visit("l" + std::string(50, ' ') + "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ItemShown(r.out, 50));
}

// ---- Numbers too large for their field ----

struct TypedEntry {
  const char* what;
  const char* typed;
  bool tooLarge;  // else: the design's meaning of the entry
};

const TypedEntry kEntries[] = {
    {"one beyond 32 bits", "2147483648", true},
    {"twenty digits", "99999999999999999999", true},
    {"the largest that fits", "2147483647", false},
    {"empty", "", false},
    {"letters", "abc", false},
};

constexpr char kTooLarge[] = "  Sorry, too large!";

class TooLargeTest : public BoardTest {
 protected:
  // Runs the keys: the message in light red followed by the pause for a
  // refused entry, and none for any other; gold and goods conserved. What the
  // flow then holds, each test checks.
  RunResult Entry(const TypedEntry& e, const std::string& keys) {
    const Census before = BoardCensus(board_);
    RunResult r = Visit(keys);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t at = r.out.find(kTooLarge);
    EXPECT_EQ(at != std::string::npos, e.tooLarge) << r.out;
    if (at != std::string::npos) {
      const Screen s = ScreenWith(r.out, kTooLarge);
      const int row = s.RowOf(kTooLarge);
      EXPECT_EQ(s.ColourAt(3, row), 12);
      EXPECT_EQ(r.out.find("\x1b[1;31;40m  Sorry, too large!\r\n\x1b[0;32;40m\r\n  <MORE>", 0) != std::string::npos,
                true)
          << r.out;
    }
    EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
    return r;
  }
};

TEST_F(TooLargeTest, AtThePrice) {
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  for (const TypedEntry& e : kEntries) {
    SCOPED_TRACE(e.what);
    WriteLedger(board_, {});
    // After the entry: a pause key when refused, then 7 for a price that is
    // sure to be taken, so that the flow always ends.
    RunResult r = Entry(e, std::string("scy2\r") + e.typed + "\r" + (e.tooLarge ? " " : "") + "7\r q");
    const std::vector<Listing> ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), 1u);
    const bool fits = std::string(e.typed) == "2147483647";
    EXPECT_EQ(ledger[0].price, fits ? 2147483647 : 7);
    const bool tooLow = !e.tooLarge && !fits;
    EXPECT_EQ(r.out.find("Sorry, too low!") != std::string::npos, tooLow) << "empty and letters read as 0";
    board_.WritePlayers(players_);
  }
}

TEST_F(TooLargeTest, AtTheQuantity) {
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  for (const TypedEntry& e : kEntries) {
    SCOPED_TRACE(e.what);
    WriteLedger(board_, {});
    RunResult r = Entry(e, std::string("scy") + e.typed + "\r" + (e.tooLarge ? " " : "") + "3\r50\r q");
    const std::vector<Listing> ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].charmCount, 3);
    EXPECT_EQ(board_.Player(0).charm, 7);
    // Every entry that is not refused as too large is more than she has or
    // none at all: the design's refusal.
    EXPECT_EQ(ScreensWith(r.out, "How many do you want to put up for sale?").empty(), false);
    board_.WritePlayers(players_);
  }
}

TEST_F(TooLargeTest, AtTheItemNumber) {
  players_[0].goldInHand = 5000;
  board_.WritePlayers(players_);
  WriteLedger(board_, {MakeListing(1, players_[1], ItemKind::kGems, 300)});
  for (const TypedEntry& e : kEntries) {
    SCOPED_TRACE(e.what);
    const bool fits = std::string(e.typed) == "2147483647";
    // Refused: the message and a pause; the largest: no such item and a
    // pause; empty and letters: the second look and a pause.
    RunResult r = Entry(e, std::string("b") + e.typed + "\r q");
    EXPECT_EQ(r.out.find("there is no item number \x1b[1;37;40m2147483647") != std::string::npos, fits);
    EXPECT_EQ(r.out.find("take a second look") != std::string::npos, !e.tooLarge && !fits);
    EXPECT_EQ(ReadLedger(board_).size(), 1u);
  }
}

TEST_F(TooLargeTest, AtTheAtmAmount) {
  players_[0].goldInHand = 5000;
  players_[0].goldInBank = 700;
  board_.WritePlayers(players_);
  for (const char* direction : {"d", "w"}) {
    for (const TypedEntry& e : kEntries) {
      SCOPED_TRACE(std::string(direction) + ", " + e.what);
      const bool fits = std::string(e.typed) == "2147483647";
      RunResult r = Entry(e, std::string("y") + direction + e.typed + "\r" + (e.tooLarge || fits ? " " : "") + "rq");
      // The largest is more than either holds; empty and letters read as 0,
      // which moves nothing and says nothing.
      EXPECT_EQ(r.out.find("don't have that much") != std::string::npos, fits);
      EXPECT_EQ(r.out.find("Done!"), std::string::npos);
      EXPECT_EQ(board_.Player(0).goldInHand, 5000);
      EXPECT_EQ(board_.Player(0).goldInBank, 700);
    }
  }
}

}  // namespace
}  // namespace bh::test
