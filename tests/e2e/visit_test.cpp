// Whole visits of the real BARTER on boards made in temporary directories: the
// command line, the daily gate, the Main Road, statistics and every ending.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>

#include "common/text.h"
#include "module/screen_parts.h"
#include "module/visit.h"
#include "tests/support/board_fixture.h"
#include "tests/support/hangup_support.h"

namespace bh::test {
namespace {

// Each test sets up a board on disk, runs the program against it with a string of keys as the
// caller's input, and then checks the exit code, the screens drawn, the error log and the files
// left behind. The vector players_ is only the test's own copy: a change to it reaches the program
// through WritePlayers, and must be written before the visit starts. Afterwards the same copy is
// the base for the expected record. Tests that need exact arguments or a prepared node file call
// Run directly, and those that must act in mid-visit use Start and drive the process.
class VisitTest : public BoardTest {
 protected:
  // PLAYER.DAT and INFO.1 exactly as they are now.
  std::string Files() {
    return board_.ReadFile(board_.playerFile()) + "|" +
           board_.ReadFile(board_.lordDir() + "INFO.1");
  }
  PlayerRecord Expected(size_t n) { return players_[n]; }
};

// One fight is the lowest count that passes the daily gate, so this also covers its boundary: 1
// lets the player in and leaves 0 behind.
TEST_F(VisitTest, EnteringTakesOneForestFightAndQuitSavesTheRecord) {
  players_[0].forestFights = 1;
  board_.WritePlayers(players_);
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.forestFights, 0);
  // The expected record differs from the one written in a single field, so comparing the encoded
  // bytes catches a save that disturbs anything else in the record.
  auto expected = players_[0];
  expected.forestFights = 0;
  EXPECT_EQ(after.Encode(), expected.Encode()) << "every other byte as it was";
  EXPECT_EQ(board_.Player(1).Encode(), players_[1].Encode()) << "no other record is written";
  // ScreenUpTo counts the screens from 1: the title is 1, the Main Road 2, and whatever the first
  // key opens is 3. The later tests rely on this numbering.
  Screen title = ScreenUpTo(r.out, 1);
  EXPECT_EQ(title.Row(1), "  Brought to you by Seth Able, The Red Dragon BBS");
  // ColourAt takes the column first and then the row, both from 1, while Row and Find take the row
  // first. Column 3 is the first letter after the two-space margin, and column 21 on the next line
  // is where the name begins, after the 18 characters of "Brought to you by ".
  EXPECT_EQ(title.ColourAt(3, 1), 2);
  EXPECT_EQ(title.ColourAt(21, 1), 11);
  // The whole output is replayed here, so this is the screen as the caller last saw it: the Main
  // Road with its prompt.
  Screen s(r.out);
  EXPECT_EQ(s.Row(1), "  Barterhold - Main Road");
  EXPECT_EQ(s.ColourAt(3, 1), 15);
  EXPECT_EQ(s.ColourAt(14, 1), 2);
  EXPECT_EQ(s.Row(2), RuleLine());
  EXPECT_EQ(s.ColourAt(1, 2), 10);
  EXPECT_EQ(s.Row(5), "  sign above it which reads \"Barterhold Accounts\".  You enter the");
  EXPECT_EQ(s.Row(9), "      (L)ist Items for Sale");
  // Column 8 is the L between the brackets and column 9 the closing bracket, so the two checks
  // prove that the key letter has a colour of its own.
  EXPECT_EQ(s.ColourAt(8, 9), 5);
  EXPECT_EQ(s.ColourAt(9, 9), 2);
  EXPECT_EQ(s.Row(14), "      (Q)uit to the Realm");
  EXPECT_EQ(s.Row(17), "  Main Road");
  EXPECT_EQ(s.ColourAt(3, 17), 5);
  EXPECT_EQ(s.Row(18), "  (L,S,B,Y,V,Q) (? for menu)");
  EXPECT_EQ(s.ColourAt(3, 18), 8);
  EXPECT_EQ(s.Row(20), "  Your command, Gwendolyn?  :");
  // The name starts in column 17, after "Your command, ", so column 18 is its second letter.
  EXPECT_EQ(s.ColourAt(18, 20), 10);
  EXPECT_NE(r.err.find("De-initializing Async Handler!"), std::string::npos);
}

// The door stays locked when the fights are used up (0), when the count is below zero (-3), and
// also with four fights left if the status is 5 instead of 1. The comparison of the whole file
// shows that a caller turned away costs the record nothing, not even a fight.
TEST_F(VisitTest, TheDailyGateTurnsTheCallerAwayAndLeavesTheFileAsItWas) {
  struct Case {
    int16_t forestFights;
    int8_t lordStatus;
  } cases[] = {{0, 1}, {-3, 1}, {4, 5}};
  for (const auto& c : cases) {
    players_[0].forestFights = c.forestFights;
    players_[0].lordStatus = c.lordStatus;
    board_.WritePlayers(players_);
    const std::string before = board_.ReadFile(board_.playerFile());
    // The space answers the <MORE> prompt under the message; no menu is reached, so no quit key is
    // needed.
    RunResult r = Visit(" ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The status is an int8_t, which a stream would print as a character, hence the conversion to
    // int in the message.
    EXPECT_EQ(board_.ReadFile(board_.playerFile()), before)
        << "forest fights " << c.forestFights << ", status " << int{c.lordStatus};
    Screen s(SplitScreens(r.out).back());
    EXPECT_EQ(s.Row(1), "  Barterhold");
    EXPECT_EQ(s.Row(4), "  You try and open the door, but to your astonishment, it is locked!  You");
    EXPECT_EQ(s.Row(5), "  decide to try again tommorrow.");
    EXPECT_EQ(s.Row(7), "  <MORE>");
  }
}

// Negative values are replaced on entry, each by its own rule: gold in hand of -1 becomes
// 200000000, while experience of -50 loses its sign and becomes 50. The first statistics screen
// must show the new values already, and the save at the end must hold them.
TEST_F(VisitTest, ClampsApplyOnTheFirstScreenAndInTheFile) {
  players_[0].goldInHand = -1;
  players_[0].experience = -50;
  board_.WritePlayers(players_);
  RunResult r = Visit("v q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen stats = ScreenUpTo(r.out, 3);
  // Find returns the column where the text starts. Values stand in column 19: two spaces of
  // margin, a label padded to 14 characters, then a colon and a space.
  EXPECT_EQ(stats.Find(6, "200000000"), 19);
  EXPECT_EQ(stats.Find(3, "50"), 19);
  EXPECT_EQ(board_.Player(0).goldInHand, 200000000);
  EXPECT_EQ(board_.Player(0).experience, 50);
}

// The letters x and Z, the digit, the line ending and the exclamation mark must draw nothing.
// Counting screens is enough to prove it, since a key that opened or redrew something would add to
// the total.
TEST_F(VisitTest, OnlyMenuKeysActAndQuestionMarkRedraws) {
  RunResult r = Visit("xZ9\r\n?!?Q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // title, Main Road, two redraws by "?"; nothing for the other keys
  EXPECT_EQ(SplitScreens(r.out).size(), 1u + 4u);
  const std::string last = SplitScreens(r.out).back();
  EXPECT_EQ(last.find('x'), std::string::npos) << "ignored keys are not echoed";
}

TEST_F(VisitTest, LowerCaseKeysWorkLikeUpperCase) {
  RunResult r = Visit("v q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto screens = SplitScreens(r.out);
  // SplitScreens also returns the piece of output before the first screen, so four screens give
  // five entries and the statistics are at index 3.
  ASSERT_EQ(screens.size(), 5u);  // title, road, stats, road
  EXPECT_EQ(Screen(screens[3]).Row(1), "  Gwendolyn's Stats");
}

// Each case opens one counter and leaves it again with its remaining keys, so that the "q" added
// by the loop arrives at the Main Road. A case whose keys do not match the counter's prompts would
// let that "q" be taken by the wrong prompt.
TEST_F(VisitTest, EveryMenuLetterWorksInEitherCase) {
  struct Case {
    std::string keys;  // the letter, then what leaves its counter
    const char* shows;
  } cases[] = {
      {"l ", "  Sorry, but there is nothing for sale at the moment."},
      {"L ", "  Sorry, but there is nothing for sale at the moment."},
      {"sn", "  Barterhold - Manager"},
      {"Sn", "  Barterhold - Manager"},
      {"b0\r ", "  Yeah, you had better take a second look at the list, you think to yourself"},
      {"B0\r ", "  Yeah, you had better take a second look at the list, you think to yourself"},
      {"yr", "  Barterhold - ATM Bank Machine"},
      {"Yr", "  Barterhold - ATM Bank Machine"},
  };
  for (const auto& c : cases) {
    RunResult r = Visit(c.keys + "q");
    ASSERT_EQ(r.exitCode, 0) << c.keys << r.err;
    // RowOf gives 0 when no row matches, which works as "not found" because rows count from 1. The
    // text in the table therefore has to be the entire row, margin included.
    EXPECT_NE(ScreenUpTo(r.out, 3).RowOf(c.shows), 0) << c.keys << "\n" << ScreenUpTo(r.out, 3).Text();
    EXPECT_EQ(Screen(r.out).Row(1), "  Barterhold - Main Road") << c.keys << ": back on the Main Road";
  }
}

// Each "v " draws two screens, the statistics and the Main Road again, so 1000 rounds give 2000.
// The title and the first Main Road add 2, and the piece before the first screen adds 1: 2003
// entries.
TEST_F(VisitTest, AThousandMenuChoicesKeepWorking) {
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += "v ";
  RunResult r = Visit(keys + "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SplitScreens(r.out).size(), 2u + 2000u + 1u);
}

// The skills block has a row for a class if either its skill or its uses are above zero: Mystical
// with skill 0 and 2 uses still gets a row reading NONE, and Thieving with skill 12 and 0 uses
// gets one too. A skill of 40 reads MASTERED. With no such class the block and its blank line
// vanish, and the interest line moves up to row 11.
TEST_F(VisitTest, StatisticsScreen) {
  struct Case {
    const char* name;
    int8_t dk, dkUses, my, myUses, th, thUses, interest;
    std::vector<std::string> rows;  // rows 11 onward
    // Where the prompt stands depends on the interest line. With interest 0 it follows directly,
    // row 11 and then 12; with a named interest one row lies between them, so 13 leads to 15 and
    // 15 to 17.
    int moreRow;
  } cases[] = {
      {"no block", 0, 0, 0, 0, 0, 0, 0, {"  You are currently interested in"}, 12},
      {"mystical only", 0, 0, 7, 3, 0, 0, 2,
       {"  The Mystical Skills: 7            Use Points: (3)", "",
        "  You are currently interested in The Mystical skills."},
       15},
      {"all three", 40, 1, 0, 2, 12, 0, 3,
       {"  Death Knight Skills: MASTERED     Uses Today: (1)",
        "  The Mystical Skills: NONE         Use Points: (2)",
        "  The Thieving Skills: 12           Uses Today: (0)", "",
        "  You are currently interested in The Thieving skills."},
       17},
  };
  for (const auto& c : cases) {
    PlayerRecord& p = players_[0];
    p.deathKnightSkill = c.dk;
    p.deathKnightUses = c.dkUses;
    p.mysticalSkill = c.my;
    p.mysticalUses = c.myUses;
    p.thievingSkill = c.th;
    p.thievingUses = c.thUses;
    p.skillInterest = c.interest;
    // Gold in the bank is shown as it is when negative, unlike gold in hand, which the entry
    // clamps would replace.
    p.goldInBank = -12;
    board_.WritePlayers(players_);
    RunResult r = Visit("V q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 3);
    EXPECT_EQ(s.Row(1), "  Gwendolyn's Stats") << c.name;
    EXPECT_EQ(s.Row(3), "  Experience    : 7500") << c.name;
    EXPECT_EQ(s.Row(4), "  Level         : 5                 Hit Points         : (75 of 75)");
    EXPECT_EQ(s.Row(6), "  Gold In Hand  : 5000              Gold In Bank       : -12");
    EXPECT_EQ(s.Row(7), "  Weapon        : Huge Axe          Attack Strength    : 75");
    EXPECT_EQ(s.Row(9), "  Charm         : 20                Gems               : 10");
    EXPECT_EQ(s.ColourAt(19, 3), 10);
    EXPECT_EQ(s.ColourAt(3, 3), 2);
    EXPECT_EQ(s.Row(10), "") << c.name;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(s.Row(11 + static_cast<int>(i)), c.rows[i]) << c.name << " row " << 11 + i;
    }
    EXPECT_EQ(s.Row(c.moreRow), "  <MORE>") << c.name;
    // Column 24 of row 11 suits all three cases: it is the first character of the value in a skill
    // row ("7" or "MASTERED"), and it falls inside the word "interested" when there is no block.
    EXPECT_EQ(s.ColourAt(24, 11), 10) << c.name << ": block values and the interest line";
  }
}

// A missing configuration and one that says "not installed" both end the visit politely, with exit
// code 0 and a message. A flag of 256 has to count as not installed just like 0: its low byte is
// zero.
TEST_F(VisitTest, ConfigurationErrors) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file at all
    const char* message;
  } cases[] = {
      {"missing", "", "  ** CONFIG FILE NOT FOUND - PLEASE INSTALL GAME **"},
      {"flag 0", "S\r\nB\r\n0\r\nx\r\ny\r\n0\r\nNOT INSTALLED\r\n",
       "  ** GAME NOT INSTALLED - PLEASE INSTALL GAME **"},
      {"flag 256", "S\r\nB\r\n256\r\nx\r\ny\r\n0\r\nNOT INSTALLED\r\n",
       "  ** GAME NOT INSTALLED - PLEASE INSTALL GAME **"},
  };
  for (const auto& c : cases) {
    ::unlink((board_.moduleDir() + "barthld.cfg").c_str());
    // The previous case's file has been removed just before, so an empty content really means that
    // the file is absent.
    if (!c.content.empty()) board_.WriteFile(board_.moduleDir() + "barthld.cfg", c.content);
    // The negative gold is set again for each case because the visit before wrote back the clamped
    // amount. It is what makes the save visible: no fight is taken here, so without it the record
    // could look untouched.
    players_[0].goldInHand = -5;
    board_.WritePlayers(players_);
    RunResult r = Visit(" ");
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    Screen s(SplitScreens(r.out).back());
    EXPECT_EQ(s.Row(2), c.message) << c.name;
    EXPECT_EQ(s.ColourAt(5, 2), 12);
    EXPECT_EQ(s.Row(4), "  <MORE>");
    auto after = board_.Player(0);
    EXPECT_EQ(after.forestFights, players_[0].forestFights) << "no forest fight taken";
    EXPECT_EQ(after.goldInHand, 200000000) << "written back with the clamps";
    EXPECT_FALSE(board_.Exists(board_.dataDir() + "barthld.dat")) << "no start-up ran";
  }
}

// The flag is not compared with 1 alone: 2 opens the shop as well, while the 0 and 256 of the test
// above do not.
TEST_F(VisitTest, InstalledFlagTwoCountsAsInstalled) {
  auto config = board_.InstalledConfig();
  config.installedFlag = 2;
  board_.WriteConfig(config);
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Screen(SplitScreens(r.out).back()).Row(1), "  Barterhold - Main Road");
}

// The third line holds the installed flag. Text in its place stops the program with an error that
// names the file, and the player record is not saved, in contrast to the "not installed" endings,
// which exit with 0 and do save.
TEST_F(VisitTest, AConfigurationLineThatIsNotANumberIsAnIoError) {
  board_.WriteFile(board_.moduleDir() + "barthld.cfg", "S\r\nB\r\nyes\r\nx\r\ny\r\n0\r\nz\r\n");
  RunResult r = Visit("q");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("barthld.cfg"), std::string::npos) << r.err;
  EXPECT_EQ(board_.Player(0).Encode(), players_[0].Encode());
}

TEST_F(VisitTest, NodeFileRoundTrip) {
  NodeInfo info = Board::MakeNode(0, "Gwen", 1);
  info.graphicsMode = 2;
  info.minutesLeft = 5000;
  board_.WriteNode(1, info);
  std::string text = board_.ReadFile(board_.lordDir() + "INFO.1");
  // The line is changed in the file's text, because the value wanted is one in lower case that the
  // program has to read and then replace.
  text.replace(text.find("RIP NO"), 6, "rip yes");
  board_.WriteFile(board_.lordDir() + "INFO.1", text);
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = SplitLines(board_.ReadFile(board_.lordDir() + "INFO.1"));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines[2], "RIP NO");
  // A visit that crosses a minute boundary may already have used one of the 1440 minutes, so both
  // values are right.
  EXPECT_TRUE(lines[4] == "1440" || lines[4] == "1439") << lines[4] << ": 24 hours at most";
  EXPECT_EQ(lines[5], "Gwen");
  EXPECT_EQ(lines[11], "FOSSIL");
  EXPECT_EQ(lines[12], "MULTINODE");
  // SplitLines hides the line endings, so the raw start of the file is checked for CR LF.
  EXPECT_EQ(board_.ReadFile(board_.lordDir() + "INFO.1").substr(0, 3), "0\r\n");
}

// Graphics mode 1 means plain text: neither the bright nor the normal form of a colour sequence
// may appear in the output. The mode is also written back as 1, where mode 2 is turned into 3.
TEST_F(VisitTest, PlainTextCallersGetNoColours) {
  NodeInfo info = Board::MakeNode(1, "Hroth", 1);
  info.graphicsMode = 1;
  board_.WriteNode(1, info);
  RunResult r = Visit("q", 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("\x1b[1;"), std::string::npos);
  EXPECT_EQ(r.out.find("\x1b[0;"), std::string::npos);
  EXPECT_NE(r.out.find("Your command, Hrothgar?"), std::string::npos)
      << "the name's colour code is swallowed";
  EXPECT_EQ(SplitLines(board_.ReadFile(board_.lordDir() + "INFO.1"))[1], "1");
}

// The node file is written before the files are read into the string, so that INFO.1 is part of
// the comparison and a rewrite of it would be noticed.
TEST_F(VisitTest, BadStartsTouchNoFile) {
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  const std::string before = Files();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{}, "**** One or more of the required param strings are missing!!!! ****"},
      {{"1"}, "Barterhold * C:\\LORDs\\Directory"},
      {{"one", board_.lordDir()},
       "Not a node number (0 to 255): \"one\"\nUsage: BARTER <node> <LORD directory>\n"
       "       BARTER --dropfile <DOOR32.SYS or DOOR.SYS> [<LORD directory>]\n"},
      {{"300", board_.lordDir()}, "300"},
      {{"-1", board_.lordDir()}, "-1"},
  };
  for (const auto& c : cases) {
    // Run passes exactly the arguments of the case, which Visit would not allow.
    RunResult r = bh::test::Run(board_.program(), c.args, "q", {}, dir_);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "") << "nothing reaches the caller's line";
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
  }
}

// The message must give the full path that was looked for, and looking for the file must not
// create it.
TEST_F(VisitTest, AMissingNodeFileIsReported) {
  RunResult r = bh::test::Run(board_.program(), {"7", board_.lordDir()}, "q", {}, dir_);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("The INFO.* file was ** NOT ** found!!!\n" + board_.lordDir() + "INFO.7: not found\n"),
            std::string::npos)
      << "the path the game should have written: " << r.err;
  EXPECT_FALSE(board_.Exists(board_.lordDir() + "INFO.7"));
  EXPECT_EQ(board_.Player(0).Encode(), players_[0].Encode());
}

// The board has three records, 0 to 2, so record 3 is the first one beyond the end. It must be
// reported as an error, and the player file must not be extended to make room for it.
TEST_F(VisitTest, ARecordNumberBeyondThePlayerFileIsAnIoError) {
  board_.WriteNode(1, Board::MakeNode(3, "Nobody", 1));
  const std::string before = board_.ReadFile(board_.playerFile());
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("PLAYER.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(board_.ReadFile(board_.playerFile()), before);
  // A truncated file: the last record is cut short, so it is not there either.
  board_.WriteFile(board_.playerFile(), before.substr(0, 236 * 3 - 10));
  // Record 2 occupies bytes 472 to 707, and the shortened file ends after 698, so ten of its bytes
  // are gone. The size check afterwards proves that the program did not fill the record up by
  // writing to it.
  board_.WriteNode(1, Board::MakeNode(2, "Tomas", 1));
  r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(board_.ReadFile(board_.playerFile()).size(), 236u * 3 - 10);
}

TEST_F(VisitTest, ARecordNumberPastSixteenBitsIsRefusedBeforeAnyFileIsTouched) {
  // Cut to 16 bits, 65536 would name record 0 and 70000 record 4464: another
  // character's record. The start is refused and nothing is written, the node
  // file included.
  for (const char* line1 : {"65536", "70000"}) {
    SCOPED_TRACE(line1);
    board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
    std::string node = board_.ReadFile(board_.lordDir() + "INFO.1");
    // Only the text before the first line ending is replaced, so the rest of the node file stays
    // valid and the record number is the one thing the program can object to.
    node.replace(0, node.find("\r\n"), line1);
    board_.WriteFile(board_.lordDir() + "INFO.1", node);
    const Snapshot before = TakeSnapshot(board_);
    // The set of file names is compared along with the contents, so that a file created by a
    // refused start shows up too.
    const std::set<std::string> names = FileNames(board_);
    RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Record number out of range (0 to 65535) in " + board_.lordDir() + "INFO.1: " + line1 + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "nothing reaches the caller's line";
    EXPECT_EQ(DescribeDifference(before, TakeSnapshot(board_)), "");
    EXPECT_EQ(FileNames(board_), names);
    EXPECT_EQ(board_.ReadFile(board_.lordDir() + "INFO.1"), node);
  }
  // The largest number that fits is read as the record it names; this board
  // has no record 65535, which is an I/O error of its own.
  board_.WriteNode(1, Board::MakeNode(65535, "Gwen", 1));
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
  EXPECT_EQ(r.exitCode, 1);
  // The range message must be absent here: the failure has to come from the player file, which
  // proves that 65535 passed the range check.
  EXPECT_EQ(r.err.find("Record number out of range"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PLAYER.DAT"), std::string::npos) << r.err;
}

// A node file the game did not finish writing (empty, zero-filled, or with
// junk where a number belongs) would otherwise play record 0, somebody else's
// character, or end at once on "no time left": it is reported as damaged,
// naming the file and the line, and the visit does not begin. A file that
// merely stops early still reads its missing lines as empty text.
TEST_F(VisitTest, ADamagedNodeFileIsReportedAndTouchesNoFile) {
  const std::string sound = JoinLines(Board::MakeNode(0, "Gwen", 1).Format());
  // Counts lines from 1, as the messages do, and returns the valid file with just that line
  // replaced. It works on a fresh copy each time, so the cases do not affect one another.
  auto withLine = [&](size_t n, const std::string& text) {
    std::vector<std::string> lines = SplitLines(sound);
    lines[n - 1] = text;
    return JoinLines(lines);
  };
  struct Case {
    const char* what;
    std::string content;
    // The report quotes the offending line in a form fit for a log: NUL bytes appear as question
    // marks and the quotation stops at 40 characters, which is why 512 NULs are expected as 40
    // marks. The case "0x" shows that leading digits are not enough; the whole line has to be a
    // number.
    std::string report;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"NUL bytes", std::string(512, '\0'),
       "line 1 (the record number) is not a number: \"" + std::string(40, '?') + "\""},
      {"a word in line 1", withLine(1, "Gwendolyn"), "line 1 (the record number) is not a number: \"Gwendolyn\""},
      {"an empty line 1", withLine(1, ""), "line 1 (the record number) is not a number: \"\""},
      {"a number and junk in line 1", withLine(1, "0x"), "line 1 (the record number) is not a number: \"0x\""},
      {"a word in line 5", withLine(5, "sixty"), "line 5 (the minutes left) is not a number: \"sixty\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.WriteFile(board_.lordDir() + "INFO.1", c.content);
    const Snapshot before = TakeSnapshot(board_);
    const std::set<std::string> names = FileNames(board_);
    RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Damaged node file " + board_.lordDir() + "INFO.1: " + c.report + "\n"), std::string::npos)
        << r.err;
    // A damaged file must not be mistaken for one with no minutes left, which would end with exit
    // code 0 and a save.
    EXPECT_EQ(r.err.find("Time limit"), std::string::npos);
    EXPECT_EQ(r.out, "") << "nothing reaches the caller's line";
    EXPECT_EQ(DescribeDifference(before, TakeSnapshot(board_)), "");
    EXPECT_EQ(FileNames(board_), names);
  }
}

// A node file cut off before line 5 would read no time left: as damaged as
// one whose line 5 is empty, not a time limit with its abort save and a node
// file rewritten with port 0. The lines after it may be missing.
TEST_F(VisitTest, ANodeFileThatEndsBeforeLineFiveIsDamaged) {
  const std::vector<std::string> sound = Board::MakeNode(0, "Gwen", 1).Format();
  // One line and four lines are the shortest and the longest of the files that have a record
  // number but no minutes. The file of five lines further down is the first that is accepted.
  for (size_t kept : {1u, 4u}) {
    SCOPED_TRACE(kept);
    std::vector<std::string> lines = sound;
    lines.resize(kept);
    board_.WriteFile(board_.lordDir() + "INFO.1", JoinLines(lines));
    const Snapshot before = TakeSnapshot(board_);
    RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Damaged node file " + board_.lordDir() + "INFO.1: the file ends after line " +
                         std::to_string(kept) + ", before line 5 (the minutes left)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Time limit"), std::string::npos) << r.err;
    EXPECT_EQ(DescribeDifference(before, TakeSnapshot(board_)), "") << "no abort save, no node file rewritten";
  }
  std::vector<std::string> five = sound;
  five.resize(5);
  board_.WriteFile(board_.lordDir() + "INFO.1", JoinLines(five));
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Damaged"), std::string::npos) << r.err;
}

// Running out of time is an ordinary ending with exit code 0. The abort save clears both flags but
// takes no fight, since the visit stops before the caller gets in.
TEST_F(VisitTest, NoTimeLeftEndsAtTheFirstOutputWithTheAbortSave) {
  NodeInfo info = Board::MakeNode(0, "Gwen", 1);
  info.minutesLeft = 0;
  board_.WriteNode(1, info);
  RunResult r = Visit("q");
  EXPECT_EQ(r.exitCode, 0);
  // Nothing of the visit was drawn; the caller is told why it ends.
  EXPECT_EQ(r.out, "\r\n(*** Time limit exceeded ***)\r\n");
  EXPECT_NE(r.err.find("(*** Time limit exceeded ***)"), std::string::npos) << r.err;
  PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.abortFlagA, 0);
  EXPECT_EQ(after.abortFlagB, 0);
  EXPECT_EQ(after.forestFights, players_[0].forestFights);
  EXPECT_EQ(SplitLines(board_.ReadFile(board_.lordDir() + "INFO.1"))[4], "0");
}

// However the line is lost, the program has to end by itself and save the visit so far: the fight
// already taken, the clamped gold and both abort flags cleared. The record is written anew for
// each case, so every visit starts with the same number of fights.
TEST_F(VisitTest, HangUpsWhileAKeyIsAwaitedSaveTheVisit) {
  struct Case {
    const char* name;
    int signal;  // 0: end of input
  } cases[] = {{"end of input", 0}, {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const auto& c : cases) {
    players_[0].goldInHand = -7;
    board_.WritePlayers(players_);
    Process p = Start();
    p.Send("v");
    // Waiting for the prompt makes sure that the visit has begun and is reading a key. A signal
    // sent earlier could arrive during start-up and test something else.
    ASSERT_TRUE(p.WaitForOutput("<MORE>")) << c.name;
    if (c.signal == 0) {
      p.CloseInput();
    } else {
      p.Signal(c.signal);
    }
    RunResult r = p.Finish(5000);
    EXPECT_FALSE(r.timedOut) << c.name;
    // Zero means that the process ended through its own exit and was not killed by the signal, so
    // its handler had the chance to save.
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << c.name;
    PlayerRecord after = board_.Player(0);
    EXPECT_EQ(after.abortFlagA, 0) << c.name;
    EXPECT_EQ(after.abortFlagB, 0) << c.name;
    EXPECT_EQ(after.forestFights, players_[0].forestFights - 1) << c.name;
    EXPECT_EQ(after.goldInHand, 200000000) << c.name;
    auto expected = players_[0];
    expected.forestFights--;
    expected.goldInHand = 200000000;
    expected.abortFlagA = expected.abortFlagB = 0;
    EXPECT_EQ(after.Encode(), expected.Encode()) << c.name;
  }
}

// A caller who stops reading fills the line until the program blocks in a write;
// the host's signal must still end the visit with the abort save.
TEST_F(VisitTest, AnEndSignalEndsAVisitStuckWritingToTheCaller) {
  Process p = Start();
  // The Main Road prompt shows that the fight has been taken and that the menu is ready for the
  // question marks.
  ASSERT_TRUE(p.WaitForOutput("Your command"));
  // Far more redraws than a pipe holds; nothing reads them.
  p.Send(std::string(400, '?'));
  ::usleep(300 * 1000);
  p.Signal(SIGTERM);
  bool saved = false;
  // The record is polled for up to 5 seconds, 100 times 50 ms, and before Finish is called. A save
  // that came only once the output was being read again would leave this flag false.
  for (int i = 0; i < 100 && !saved; ++i) {
    ::usleep(50 * 1000);
    PlayerRecord now = board_.Player(0);
    saved = now.abortFlagA == 0 && now.abortFlagB == 0;
  }
  RunResult r = p.Finish(5000);
  EXPECT_TRUE(saved) << "the abort save was made while the line was still full";
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << r.err;
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

// The program must match the names without regard to case and write back to the files it found.
// Creating PLAYER.DAT or INFO.1 next to the lower-case ones would leave the board with two
// versions, hence the two checks that they do not exist.
TEST_F(VisitTest, GameFilesSpelledInLowerCaseAreFoundAndRewrittenInPlace) {
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  ASSERT_EQ(::rename((board_.lordDir() + "PLAYER.DAT").c_str(), (board_.lordDir() + "player.dat").c_str()), 0);
  ASSERT_EQ(::rename((board_.lordDir() + "INFO.1").c_str(), (board_.lordDir() + "info.1").c_str()), 0);
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "q", {}, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(board_.Exists(board_.lordDir() + "PLAYER.DAT"));
  EXPECT_FALSE(board_.Exists(board_.lordDir() + "INFO.1"));
  std::string bytes = board_.ReadFile(board_.lordDir() + "player.dat");
  // Record 0 starts at the first byte of the file, so decoding from its beginning gives the player
  // who made the visit.
  EXPECT_EQ(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data())).forestFights,
            players_[0].forestFights - 1);
  EXPECT_EQ(SplitLines(board_.ReadFile(board_.lordDir() + "info.1"))[1], "3");
}

TEST_F(VisitTest, DirectoriesGivenTheDosWayAreFound) {
  std::string dos = board_.lordDir();
  // Every slash becomes a backslash, so the program has to turn the whole path back before the
  // host can open it.
  for (auto& ch : dos) if (ch == '/') ch = '\\';
  dos.pop_back();  // no trailing separator: the command line's rule adds one
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  RunResult r = bh::test::Run(board_.program(), {"1", dos}, "q", {}, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

}  // namespace
}  // namespace bh::test
