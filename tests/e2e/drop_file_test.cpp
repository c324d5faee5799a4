// Visits started by a BBS host with a drop file: the real BARTER run as
// "BARTER --dropfile PATH [LORD directory]" on boards in temporary directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/text.h"
#include "module/screen_parts.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"
#include "tests/support/tmux.h"
#include "tests/support/tree_snapshot.h"

namespace bh::test {
namespace {

// Starts the program from a host's drop file instead of the game's node file and checks who is let
// in, what is written and how the visit ends. A test takes a BbsCaller, turns it into the lines of
// one of the two formats, writes them under bbs/ and runs the program there with keys on its
// standard input. It then judges the exit code, the last screen, the sysop's messages on standard
// error and the files. The drop file lies inside the test's own directory, so a tree snapshot
// meant to show that nothing changed has to be taken after the drop file is written.
enum class Format { kDoor32, kDoorSys };

class DropFileTest : public BoardTest {
 protected:
  // A character whose abortFlagB is set counts as being in the game and is refused, so the flags
  // are cleared and written to disk before a visit is tried.
  DropFileTest() {
    // At rest, as the game leaves characters between plays.
    for (PlayerRecord& p : players_) p.abortFlagA = p.abortFlagB = 0;
    board_.WritePlayers(players_);
    ::mkdir((dir_ + "/bbs").c_str(), 0755);
  }

  // The caller as the host knows Gwendolyn: the game stored her real name as
  // the character's second name.
  static BbsCaller Gwen() {
    // The real name matches the second name of record 0. The handle is there for the tests that
    // store it in a record themselves.
    BbsCaller c;
    c.realName = "Gwendolyn of the Realm";
    c.handle = "Gwen";
    c.node = 1;
    return c;
  }

  static std::vector<std::string> Lines(Format f, const BbsCaller& c) {
    return f == Format::kDoor32 ? Door32SysLines(c) : DoorSysLines(c);
  }

  // The default name is used for DOOR.SYS lines too, and the tests still expect them to be read as
  // DOOR.SYS: the format is told from the content, not from the file's name.
  std::string WriteDropFile(const std::vector<std::string>& lines, const std::string& name = "door32.sys") {
    std::string path = dir_ + "/bbs/" + name;
    board_.WriteFile(path, JoinLines(lines));
    return path;
  }

  // BARTER --dropfile PATH, started in the host's node directory.
  RunResult RunDropFile(const std::string& path, const std::string& keys,
                        const std::vector<std::string>& env = {}, const std::string& lordDir = {}) {
    std::vector<std::string> args{"--dropfile", path};
    // An empty lordDir leaves the argument out altogether, which makes the program take the game
    // directory from barthld.cfg.
    if (!lordDir.empty()) args.push_back(lordDir);
    return bh::test::Run(board_.program(), args, keys, env, dir_ + "/bbs", 15000);
  }

  // Matches any node number, so a node file written for the wrong node is found as well.
  std::vector<std::string> NodeFiles() {
    std::vector<std::string> found;
    for (const std::string& rel : FileNames(board_)) {
      if (rel.rfind("lord/INFO.", 0) == 0) found.push_back(rel);
    }
    return found;
  }
};

// A visit that ends with q at the Main Road leaves that screen last, and its row 20 greets the
// character by name.
std::string Last(const RunResult& r) { return SplitScreens(r.out).back(); }

// ---- The same trade, from the game and from a BBS ----

// Sell 5 charm for 10, buy Tomas's 3 gems for 100, deposit 100 into the second
// bank and take 50 out again, then quit: every file a trade touches.
const char kTradeKeys[] = "scy5\r10\r b1\ry ydd100\r rywd50\r rq";

// Plays one set of keys twice over from the same starting files, first through a node file and
// then through each drop file format, and compares the results. On the way 100 gold goes to the
// seller, 100 into the bank and 50 comes back, so the bank ends at 500 + 100 - 50 = 550.
TEST_F(DropFileTest, ATradeThroughADropFileLeavesTheBytesOfTheSameTradeFromTheGame) {
  board_.WriteConfig(board_.InstalledConfig(true));
  WriteBank(board_, {BankRecord(0, players_[0], 500)});
  WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise(),
                       MakeListing(1, players_[1], ItemKind::kFairy, 200)});
  const Snapshot start = TakeSnapshot(board_);
  const Census before = BoardCensus(board_);

  // From the game: its node file for record 0, the caller on standard input.
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  RunResult game = bh::test::Run(board_.program(), BarterArgs(1), kTradeKeys, {}, dir_, 15000);
  ASSERT_EQ(game.exitCode, 0) << game.err;
  // A hang-up also exits with 0, so the exit code cannot tell whether the keys ran out early. The
  // missing Carrier message can.
  ASSERT_EQ(game.err.find("Carrier"), std::string::npos) << "ended by its own q: " << game.err;
  const Snapshot fromGame = TakeSnapshot(board_);
  // Guards the comparisons below: if the keys had traded nothing, two untouched boards would agree
  // as well.
  ASSERT_NE(DescribeDifference(start, fromGame), "") << "the trade changed files";
  EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));

  for (Format f : {Format::kDoor32, Format::kDoorSys}) {
    SCOPED_TRACE(f == Format::kDoor32 ? "DOOR32.SYS" : "DOOR.SYS");
    // Puts the files back as they were before the game's visit, so the same keys find the same
    // goods. The node file is removed separately, because the snapshots do not carry it: the one
    // taken after the game's visit has to equal one taken with no node file present.
    RestoreSnapshot(board_, start);
    ::unlink((board_.lordDir() + "INFO.1").c_str());
    const std::string drop = WriteDropFile(Lines(f, Gwen()), f == Format::kDoor32 ? "DOOR32.SYS" : "door.sys");
    const std::string dropBytes = board_.ReadFile(drop);
    RunResult bbs = RunDropFile(drop, kTradeKeys);
    ASSERT_EQ(bbs.exitCode, 0) << bbs.err;
    EXPECT_EQ(bbs.err.find("Carrier"), std::string::npos) << bbs.err;
    Snapshot after = TakeSnapshot(board_);
    // The game's visit had no drop file, so this one is taken out before the comparison. Cutting
    // off dir_ and the slash gives the snapshot's key, such as bbs/DOOR32.SYS, and the count of 1
    // shows that it was there.
    EXPECT_EQ(after.erase(drop.substr(dir_.size() + 1)), 1u);
    EXPECT_EQ(board_.ReadFile(drop), dropBytes) << "the drop file is the host's";
    EXPECT_EQ(DescribeDifference(fromGame, after), "")
        << "PLAYER.DAT, the ledger, the mail and the second bank as the game's visit left them";
    EXPECT_TRUE(after == fromGame) << "byte for byte";
    EXPECT_TRUE(NodeFiles().empty()) << "no node file appears";
    EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
    EXPECT_EQ(Screen(Last(bbs)).Row(20), "  Your command, Gwendolyn?  :");
  }
}

TEST_F(DropFileTest, TheGameDirectoryOfTheCommandLineIsUsedBeforeTheConfiguration) {
  // barthld.cfg names a LORD directory whose player file has no characters.
  const std::string elsewhere = dir_ + "/otherlord/";
  ::mkdir(elsewhere.c_str(), 0755);
  // The file exists but is empty, so a search there ends in the "no character" screen. That screen
  // is how the test sees which directory was used.
  board_.WriteFile(elsewhere + "PLAYER.DAT", "");
  ModuleConfig config = board_.InstalledConfig();
  config.lordDir = elsewhere;
  board_.WriteConfig(config);
  const std::string drop = WriteDropFile(Door32SysLines(Gwen()));

  RunResult r = RunDropFile(drop, " ");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("You have no character in the realm yet!"), std::string::npos)
      << "without a directory on the command line, barthld.cfg's is searched";
  // The character on the test's own board was not touched, since the search went to the other
  // directory.
  EXPECT_EQ(board_.Player(0).Encode(), players_[0].Encode());

  r = RunDropFile(drop, "q", {}, board_.lordDir());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Screen(Last(r)).Row(20), "  Your command, Gwendolyn?  :");
  // Entering costs one forest fight. Finding it gone here shows that the visit was played on the
  // board named on the command line, although barthld.cfg still points elsewhere.
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
  EXPECT_TRUE(NodeFiles().empty());
}

// ---- Which record is the caller's ----

TEST_F(DropFileTest, TheRealNameIsLookedForFirstThenTheHandle) {
  // Record 1, Hrothgar, now answers to the handle Gwen. The first and last cases therefore match
  // one record by real name and another by handle, and the real name has to win. Case and
  // surrounding blanks do not count, as the second and fourth cases show.
  players_[1].secondName = "gwen";  // a board whose game stored a handle
  board_.WritePlayers(players_);
  struct Case {
    const char* realName;
    const char* handle;
    const char* expectedName;
  } cases[] = {
      {"Gwendolyn of the Realm", "Gwen", "Gwendolyn"},
      {"  GWENDOLYN of THE realm ", "nobody", "Gwendolyn"},
      {"Somebody Else", "Gwen", "Hrothgar"},
      {"", " GWEN", "Hrothgar"},
      {"Tomas of the Realm", "Gwen", "Tomas"},
  };
  // The players are not written again between the cases, and each visit takes a forest fight from
  // the character it enters. Gwendolyn and Hrothgar are each entered twice, so a further case
  // needs a character with fights to spare.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.realName);
    BbsCaller caller = Gwen();
    caller.realName = c.realName;
    caller.handle = c.handle;
    RunResult r = RunDropFile(WriteDropFile(Door32SysLines(caller)), "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Screen(Last(r)).Row(20), std::string("  Your command, ") + c.expectedName + "?  :");
  }
}

// ---- Refusals: a screen, exit code 0, every file as it was ----

TEST_F(DropFileTest, ACallerWhoCannotBeLetInSeesWhyAndNothingIsWritten) {
  struct Case {
    const char* name;
    // Changes copies of the players and the caller, so a case's setup does not reach the next one.
    // The names it stores differ in case or carry a trailing blank and still count as the same
    // name.
    std::function<void(std::vector<PlayerRecord>&, BbsCaller&)> arrange;
    const char* screen;
    const char* sysop;  // on standard error
  } cases[] = {
      {"no character",
       [](std::vector<PlayerRecord>&, BbsCaller& c) {
         c.realName = "Newcomer Smith";
         c.handle = "newbie";
       },
       "  You have no character in the realm yet!  Enter the game and make one,",
       "No character in "},
      {"two characters for the real name",
       [](std::vector<PlayerRecord>& p, BbsCaller&) { p[2].secondName = "gwendolyn of the realm "; },
       "  More than one character in the realm goes by your name, and nobody here",
       "have the second name \"Gwendolyn of the Realm\" (records 0 2)"},
      {"two characters for the handle",
       [](std::vector<PlayerRecord>& p, BbsCaller& c) {
         // The real name has to match nobody here, because the handle is tried after the real name
         // has found no one.
         c.realName = "Not In The Game";
         p[0].secondName = "Gwen";
         p[1].secondName = "GWEN";
       },
       "  More than one character in the realm goes by your name, and nobody here",
       "have the second name \"Gwen\" (records 0 1)"},
      {"in the game right now",
       [](std::vector<PlayerRecord>& p, BbsCaller&) { p[0].abortFlagB = 1; },
       "  Your character is out in the realm right now!  Leave the game first,",
       "Gwendolyn (record 0) is marked as in the game"},
  };
  for (const Case& c : cases) {
    for (Format f : {Format::kDoor32, Format::kDoorSys}) {
      SCOPED_TRACE(std::string(c.name) + (f == Format::kDoor32 ? ", DOOR32.SYS" : ", DOOR.SYS"));
      std::vector<PlayerRecord> players = players_;
      BbsCaller caller = Gwen();
      c.arrange(players, caller);
      board_.WritePlayers(players);
      const std::string drop = WriteDropFile(Lines(f, caller));
      const auto before = TreeSnapshot(dir_);
      // The key answers <MORE>. Without it the input would simply end, which the program takes for
      // a hang-up, and the check for Carrier below would fail.
      RunResult r = RunDropFile(drop, "x");
      // A refusal is a normal end with code 0, unlike a bad drop file, which ends with 1. The
      // reason for the sysop goes to standard error.
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
      Screen s(Last(r));
      EXPECT_EQ(s.Row(1), "  Barterhold");
      EXPECT_EQ(s.Row(2), RuleLine());
      EXPECT_EQ(s.Row(4), c.screen);
      EXPECT_EQ(s.ColourAt(3, 4), 12);
      EXPECT_EQ(s.Row(7), "  <MORE>");
      EXPECT_NE(r.err.find(c.sysop), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Carrier"), std::string::npos) << "ended by the key at <MORE>: " << r.err;
    }
  }
}

TEST_F(DropFileTest, NoFairyIsSoldOrBoughtThroughADropFile) {
  WriteLedger(board_, {MakeListing(1, players_[1], ItemKind::kFairy, 200)});
  const std::string drop = WriteDropFile(DoorSysLines(Gwen()));
  // What a visit that only enters and leaves writes: the forest fight taken.
  const auto start = TreeSnapshot(dir_);
  // Even a visit that does nothing takes a forest fight, so a refusal cannot be measured against
  // the files before the visit. This plain visit records what entering and leaving alone writes.
  RunResult plain = RunDropFile(drop, "q");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const auto enteredAndLeft = TreeSnapshot(dir_);
  ASSERT_NE(TreeChanges(start, enteredAndLeft), "");

  struct Case {
    const char* name;
    const char* keys;
    const char* line;
    int colour;
  } cases[] = {
      {"sale", "sf q", "  \"Your fairy stays out in the realm; you've none to offer here!\"", 2},
      {"purchase", "b1\ry q", "  A fairy can't find its way to you from here!  Buy it when you enter", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives back the forest fight that the previous visit took. The assertion after it makes sure
    // that the tree is at its starting point again, so the later comparison covers a single visit.
    board_.WritePlayers(players_);
    ASSERT_EQ(TreeChanges(start, TreeSnapshot(dir_)), "");
    Process p(board_.program(), {"--dropfile", drop}, dir_ + "/bbs");
    const std::string keys = c.keys;
    // Holds back the closing space and q, so "sf q" types sf and stops at the refusal. The screen
    // can then be read before the visit moves on.
    TypeKeys(p, keys.substr(0, keys.size() - 2));
    ASSERT_TRUE(p.WaitForOutput("<MORE>"));
    Screen s(SplitScreens(p.out()).back());
    bool shown = false;
    // Accepts the refusal on any of the first six rows, but it has to fill the whole row exactly.
    for (int row = 1; row <= 6; ++row) {
      if (s.Row(row) == c.line) {
        shown = true;
        EXPECT_EQ(s.ColourAt(3, row), c.colour);
      }
    }
    EXPECT_TRUE(shown) << SplitScreens(p.out()).back();
    p.Send(" q");
    RunResult r = p.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TreeChanges(enteredAndLeft, TreeSnapshot(dir_)), "")
        << "the refusal wrote nothing: the visit left what entering and leaving leaves";
    EXPECT_TRUE(NodeFiles().empty());
  }
}

// ---- Bad drop files: a message naming the file and the line, exit code 1 ----

TEST_F(DropFileTest, ABadDropFileEndsTheStartWithNothingWritten) {
  struct Case {
    const char* name;
    Format format;
    size_t line;  // 0: the file as made, not changed
    const char* text;
    const char* reported;
  } cases[] = {
      {"DOOR32 comm type", Format::kDoor32, 1, "9", "line 1 (comm type)"},
      {"DOOR32 minutes", Format::kDoor32, 9, "soon", "line 9 (minutes left)"},
      {"DOOR32 emulation", Format::kDoor32, 10, "VT100", "line 10 (emulation)"},
      {"DOOR32 node", Format::kDoor32, 11, "one", "line 11 (node number)"},
      {"DOOR32 no names", Format::kDoor32, 6, "", "line 6 (real name)"},
      {"DOOR.SYS port", Format::kDoorSys, 1, "LPT1:", "line 1 (comm type or port)"},
      {"DOOR.SYS node", Format::kDoorSys, 4, "x", "line 4 (node number)"},
      {"DOOR.SYS minutes", Format::kDoorSys, 19, "-", "line 19 (minutes left)"},
      {"DOOR.SYS graphics", Format::kDoorSys, 20, "COLOR", "line 20 (graphics)"},
      {"DOOR.SYS no names", Format::kDoorSys, 10, "", "line 10 (full name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsCaller caller = Gwen();
    // An empty real name is no error while there is a handle to search for, so these cases must
    // clear both. They are picked out by the words "no names" in their title, which a renamed case
    // has to keep.
    if (std::string(c.name).find("no names") != std::string::npos) caller.handle = "";
    auto lines = Lines(c.format, caller);
    lines[c.line - 1] = c.text;
    const std::string drop = WriteDropFile(lines);
    const auto before = TreeSnapshot(dir_);
    RunResult r = RunDropFile(drop, "q");
    EXPECT_EQ(r.exitCode, 1);
    // The fault is found before any screen is drawn, and the message goes to standard error alone.
    EXPECT_EQ(r.out, "") << "nothing reaches the caller's line";
    EXPECT_NE(r.err.find("Drop file " + drop + ": " + c.reported), std::string::npos) << r.err;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
  }
}

TEST_F(DropFileTest, AMissingUnreadableOrShortDropFileEndsTheStartWithNothingWritten) {
  const std::string good = WriteDropFile(Door32SysLines(Gwen()));
  auto shortDoor32 = Door32SysLines(Gwen());
  shortDoor32.resize(9);
  auto shortDoorSys = DoorSysLines(Gwen());
  shortDoorSys.resize(36);
  const std::string tooShort = WriteDropFile(shortDoor32, "short32.sys");
  const std::string tooShortSys = WriteDropFile(shortDoorSys, "shortdoor.sys");
  ::mkdir((dir_ + "/bbs/adirectory").c_str(), 0755);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> env;
    std::string reported;
  } cases[] = {
      {"missing", dir_ + "/bbs/DOOR32.SYS.gone", {}, ": not found"},
      {"a directory", dir_ + "/bbs/adirectory", {}, ": not found (or not a regular file)"},
      // The first file operation is the drop file's open, the second its read.
      {"cannot be opened", good, {"BARTERHOLD_FAULT=1+"}, ": cannot be read: I/O error: "},
      {"cannot be read", good, {"BARTERHOLD_FAULT=2"}, ": cannot be read: I/O error: "},
      {"DOOR32.SYS too short", tooShort, {}, ": line 10 is missing: a DOOR32.SYS has 11 lines, this file 9"},
      {"DOOR.SYS too short", tooShortSys, {}, ": line 37 is missing: a DOOR.SYS has 52 lines, this file 36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = TreeSnapshot(dir_);
    RunResult r = RunDropFile(c.path, "q", c.env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Drop file " + c.path + c.reported), std::string::npos) << r.err;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
  }
  // Root can read a file whatever its permission bits say, so this check would fail there. It
  // comes after the loop because the cases above still need the file to be readable.
  if (::geteuid() != 0) {
    ::chmod(good.c_str(), 0);
    const auto before = TreeSnapshot(dir_);
    RunResult r = RunDropFile(good, "q");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Drop file " + good + ": cannot be read: "), std::string::npos) << r.err;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
  }
  // The command line itself: no path, or one argument too many.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dropfile"}, {"--dropfile", good, board_.lordDir(), "extra"}}) {
    const auto before = TreeSnapshot(dir_);
    RunResult r = bh::test::Run(board_.program(), args, "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 1);
    // Unless the test runs as root, the good file can no longer be read at this point, yet the
    // extra argument still brings the usage line: the arguments are counted before the file is
    // opened.
    EXPECT_NE(r.err.find("Usage: BARTER --dropfile"), std::string::npos) << r.err;
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
  }
}

TEST_F(DropFileTest, WithoutAConfigurationAndNoGameDirectoryTheCallerIsToldAndNothingIsWritten) {
  ::unlink((board_.moduleDir() + kConfigFileName).c_str());
  const std::string drop = WriteDropFile(Door32SysLines(Gwen()));
  const auto before = TreeSnapshot(dir_);
  RunResult r = RunDropFile(drop, " ");
  // The caller is told on the screen and the visit ends with 0, as with the other refusals.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("** CONFIG FILE NOT FOUND - PLEASE INSTALL GAME **"), std::string::npos);
  EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
}

// ---- The session the drop file describes ----

TEST_F(DropFileTest, NoMinutesLeftEndsAtTheFirstOutputWithTheAbortSave) {
  BbsCaller caller = Gwen();
  caller.minutesLeft = 0;
  RunResult r = RunDropFile(WriteDropFile(DoorSysLines(caller)), "q");
  EXPECT_EQ(r.exitCode, 0);
  // Nothing of the visit was drawn; the caller is told why it ends.
  EXPECT_EQ(r.out, "\r\n(*** Time limit exceeded ***)\r\n");
  EXPECT_NE(r.err.find("(*** Time limit exceeded ***)"), std::string::npos) << r.err;
  EXPECT_TRUE(NodeFiles().empty());
}

TEST_F(DropFileTest, PlainTextAndLocalSessionsFollowTheDropFile) {
  BbsCaller caller = Gwen();
  caller.ansi = false;
  RunResult r = RunDropFile(WriteDropFile(Door32SysLines(caller)), "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Looks for the openings of colour sequences and not for escape characters in general.
  EXPECT_EQ(r.out.find("\x1b[1;"), std::string::npos) << "emulation 0: no colours";
  EXPECT_EQ(r.out.find("\x1b[0;"), std::string::npos);
  EXPECT_NE(r.out.find('\f'), std::string::npos) << "a remote caller's screen clears on form feed";

  caller.ansi = true;
  // A local session clears the screen with an escape sequence where a remote one sends a form
  // feed, so the two checks below are a pair.
  caller.local = true;
  r = RunDropFile(WriteDropFile(DoorSysLines(caller)), "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\f'), std::string::npos) << "COM0: is a local session";
  EXPECT_NE(r.out.find("\x1b[2J\x1b[H"), std::string::npos);
}

TEST_F(DropFileTest, AHangUpTakesTheAbortSaveAndWritesNoNodeFile) {
  // This flag alone does not keep the caller out; abortFlagB is the one that does. Setting it to 1
  // beforehand lets the 0 found afterwards prove that the save took place.
  players_[0].abortFlagA = 1;  // the other status byte, which the abort save clears too
  board_.WritePlayers(players_);
  Process p(board_.program(), {"--dropfile", WriteDropFile(Door32SysLines(Gwen()))}, dir_ + "/bbs");
  // Waits for the menu so that the input closes in the middle of the visit, after the forest fight
  // has been taken.
  ASSERT_TRUE(p.WaitForOutput("(L,S,B,Y,V,Q)"));
  p.CloseInput();
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << r.err;
  const PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.abortFlagA, 0);
  EXPECT_EQ(after.forestFights, players_[0].forestFights - 1);
  EXPECT_TRUE(NodeFiles().empty());
}

// The stand-in for a BBS host on a real terminal: one minute left in the drop
// file, counted down by the door's clock to the time-limit ending.
TEST_F(DropFileTest, TheHostStandInOnARealTerminalRunsOutOfMinutes) {
  if (!TmuxAvailable()) GTEST_SKIP() << "needs tmux";
  // The stand-in makes its own demo board under the test's directory.
  const std::string demo = dir_ + "/demo";
  // bhdemo is expected in the same directory as BARTER, so the program name is cut from the path
  // and replaced.
  const std::string bhdemo = BarterPath().substr(0, BarterPath().rfind('/')) + "/bhdemo";
  // BARTER's messages for the sysop go to a file, since the local session
  // clears the terminal as it ends.
  const std::string err = dir_ + "/sysop.err";
  Tmux term(bhdemo + " door " + demo + " door32 2 4 1 2>" + err + "; sleep 30", 80, 25);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(term.WaitFor("Your command, Tomas?", 15000)) << term.Capture();
  std::string screen = term.Capture();
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "  Barterhold - Main Road") << screen;
  // Half way through the minute the visit still answers.
  std::this_thread::sleep_until(start + std::chrono::seconds(30));
  term.SendKeys({"v"});
  ASSERT_TRUE(term.WaitFor("Tomas's Stats")) << term.Capture();
  // About 30 of the 60 seconds are left here, so a wait of 45 leaves some 15 to spare.
  ASSERT_TRUE(term.WaitFor("BARTER ended with exit code 0.", 45000)) << term.Capture();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The clock was read after the terminal had been launched, so the measured time can fall
  // slightly short of the full minute.
  EXPECT_GE(elapsed, std::chrono::seconds(59)) << "the minute was counted out";
  EXPECT_NE(board_.ReadFile(err).find("(*** Time limit exceeded ***)"), std::string::npos)
      << board_.ReadFile(err);
  EXPECT_TRUE(term.WaitFor("node file " + demo + "/lord/INFO.4: untouched")) << term.Capture();
  Board board(demo);
  EXPECT_FALSE(board.Exists(board.lordDir() + "INFO.4"));
  const PlayerRecord tomas = board.Player(2);
  EXPECT_EQ(tomas.forestFights, 9) << "he entered";
  // If this flag stayed set, Tomas would count as still in the game and his next visit through a
  // drop file would be refused.
  EXPECT_EQ(tomas.abortFlagB, 0);
}

}  // namespace
}  // namespace bh::test
