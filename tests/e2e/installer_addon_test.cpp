// Runs of the real BHINST on the game's add-on list: install and uninstall.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/text.h"
#include "tests/support/installer_support.h"

namespace bh::test {
namespace {

const std::vector<std::string> kOthers = {"C:\\LORD\\CAVE\\CAVE.EXE * C:\\LORD\\", "`0Cave of Echoes",
                                          "C:\\LORD\\FAIR\\FAIR.EXE *", "`2The Fair"};

class InstallTest : public InstallerTest {
 protected:
  // The tests start with the installed flag at 0, because an install on a board flagged 1 is
  // refused and writes nothing to the list.
  void SetUp() override { board_.WriteConfig(BoardConfig(0)); }
};

// The first list is taken by value, so the append works on a copy and callers can go on using
// kOthers or six_ unchanged as the expected content.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(InstallTest, MissingListIsCreatedWithExactlyTheEntry) {
  RunResult r = RunInstaller("iq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf(Entry()));
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
  // Index 0 holds what comes before the first menu. The menu is then at 1 and the one drawn after
  // the install at 2, so a pause or message with a screen of its own would raise the count above
  // 3.
  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 3u) << "no message: the menu comes straight back";
  EXPECT_EQ(Screen(screens[2]).Row(10), "  Barterhold v.12 is Installed!");
}

TEST_F(InstallTest, EntryIsAppendedToTheListAsItEnds) {
  const std::string four = CrLf(kOthers);
  const std::string entry = CrLf(Entry());
  struct Case {
    const char* what;
    std::string before;
    // The whole file as expected, byte for byte. The entry starts where an end-of-file mark stood,
    // and the bytes behind the mark go too, since BHINST's own reading of the list stops at a mark
    // and would not see an entry placed after it. A CR LF is put in first only when the last line
    // has no line end at all; "only\n" counts as ended and keeps its bare LF.
    std::string after;
  } cases[] = {
      {"after four lines", four, four + entry},
      {"in place of an end-of-file mark", four + "\x1a", four + entry},
      {"in place of a mark and what follows it", four + "\x1a\x1a junk", four + entry},
      {"on a new line after a last line without CR LF", four + "`2More", four + "`2More\r\n" + entry},
      {"after an LF-only last line", "only\n", "only\n" + entry},
      {"into an empty file", "", entry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The turn before left the flag at 1, with which this install would be refused.
    board_.WriteConfig(BoardConfig(0));
    board_.WriteFile(AddonPath(), c.before);
    RunResult r = RunInstaller("iq");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AddonText(), c.after);
  }
}

TEST_F(InstallTest, SecondInstallIsRefusedAndLeavesTheListAlone) {
  RunResult r = RunInstaller("ii q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf(Entry()));
  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 4u) << "the space was taken by the pause";
  Screen s(screens[2]);
  EXPECT_EQ(s.Row(18), "  Game Already Installed!");
  EXPECT_EQ(s.Row(20), "  <MORE>");
}

// The flag says 0, but the entry is in the list already (another installer's
// run, a hand-edited line 3): I sets the flag and adds nothing.
TEST_F(InstallTest, AnEntryAlreadyListedIsNotAddedAgain) {
  const std::vector<std::string> listed = Joined(kOthers, Entry());
  WriteAddonLines(listed);
  RunResult r = RunInstaller("i q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf(listed)) << "no second entry";
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
  const Screen s(ConsoleScreens(r.out)[1]);
  EXPECT_EQ(s.Row(18), "  Barterhold Is Already On Line " + std::to_string(kOthers.size() + 1) + " Of 3RDPARTY.DAT!");
  EXPECT_EQ(s.Row(19), "  Nothing Was Added; It Is Now Marked Installed.");
  EXPECT_EQ(s.Row(21), "  <MORE>");
  EXPECT_NE(LastConsoleScreen(r.out).Text().find("  Barterhold v.12 is Installed!"), std::string::npos);
}

TEST_F(InstallTest, LowerCaseListIsFoundAndUsed) {
  const std::string lower = board_.lordDir() + "3rdparty.dat";
  board_.WriteFile(lower, CrLf(kOthers));
  ASSERT_EQ(RunInstaller("iq").exitCode, 0);
  // Where file names are case-sensitive these are two separate files, so an install that looked
  // for the upper-case name alone would have made a second list here and left the existing one
  // without the entry.
  EXPECT_FALSE(board_.Exists(AddonPath()));
  EXPECT_EQ(board_.ReadFile(lower), CrLf(Joined(kOthers, Entry())));
  // The rewrite of an uninstall keeps the name as found, too.
  ASSERT_EQ(RunInstaller("u5\rq").exitCode, 0);
  EXPECT_FALSE(board_.Exists(AddonPath()));
  EXPECT_EQ(board_.ReadFile(lower), CrLf(kOthers));
}

TEST_F(InstallTest, DirectoriesWithoutTheirSeparatorStillNameTheGamesList) {
  // A hand-edited file: both directories lack the final "/". The values are
  // written back as read, but the list and the entry use them as directories.
  ModuleConfig cfg = BoardConfig(0);
  // Only the configuration loses the separators; the directories on disk and the paths used by the
  // helpers stay as they were.
  cfg.lordDir.pop_back();
  cfg.dataDir.pop_back();
  board_.WriteConfig(cfg);
  WriteAddonLines(kOthers);
  ASSERT_EQ(RunInstaller("iq").exitCode, 0);
  EXPECT_EQ(AddonText(), CrLf(Joined(kOthers, Entry())));
  // With the separator gone, plain joining turns "lord" and "3RDPARTY.DAT" into
  // "lord3RDPARTY.DAT", a stray file next to the game directory. Its absence shows that the
  // separator was supplied before the name was added.
  EXPECT_FALSE(board_.Exists(cfg.lordDir + "3RDPARTY.DAT"));
  // Only the flag may change in the file: the expected text still has both directories without
  // their final separator.
  cfg.installedFlag = 1;
  EXPECT_EQ(ConfigText(), FormatConfig(cfg));

  RunResult r = RunInstaller("u5\rq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The command line shown must equal Entry()[0] although the configured directory has no
  // separator. The uninstall has to build the same path as the install did, or it would not
  // recognise its own entry.
  EXPECT_EQ(Screen(ConsoleScreens(r.out)[2]).Row(5), "5. " + Entry()[0]);
  EXPECT_EQ(AddonText(), CrLf(kOthers));
}

class UninstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    board_.WriteConfig(BoardConfig(1));
    six_ = Joined(Joined({"L1", "L2"}, Entry()), {"L5", "L6"});
    WriteAddonLines(six_);
  }
  std::vector<std::string> six_;  // two other add-ons around the module's entry at 3 and 4
};

TEST_F(UninstallTest, ListIsShownNumberedAndTheEntryRemoved) {
  RunResult r = RunInstaller("u3\rq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2", "L5", "L6"}));
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(0)));
  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 4u);  // menu, list, menu
  Screen list(screens[2]);
  EXPECT_EQ(list.Row(1), "1. L1");
  EXPECT_EQ(list.Row(3), "3. " + Entry()[0]);
  EXPECT_EQ(list.Row(6), "6. L6");
  // The question comes after one empty row below the list: six lines put it on row 8. Tests with
  // lists of other lengths shift their rows to match.
  EXPECT_EQ(list.Row(8), "What line is BARTER.EXE on? (0 to exit) : 3");
  // ColourAt takes the column first and the row second, while Row takes just the row. On "1. L1"
  // column 1 is the number and column 4 the text; column 30 of the question falls inside "(0 to
  // exit)".
  EXPECT_EQ(list.ColourAt(1, 1), 2);
  EXPECT_EQ(list.ColourAt(4, 1), 10);
  EXPECT_EQ(list.ColourAt(30, 8), 8);
  EXPECT_EQ(Screen(screens[3]).Row(10), "  Barterhold v.12 is Not Installed!");
}

// Every number but the entry's own command line is refused: the list stays
// byte for byte as it was and the module stays installed.
TEST_F(UninstallTest, AnyOtherNumberIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    std::string answer;
    std::string refusal;  // "" for a cancel, which shows nothing
    std::string hint;
  } cases[] = {
      {"another add-on's command", "1", "  Line 1 Is Not Barterhold's Entry!", "  Barterhold's entry is on line 4."},
      {"another add-on's title", "7", "  Line 7 Is Not Barterhold's Entry!", "  Barterhold's entry is on line 4."},
      {"an empty line", "3", "  Line 3 Is Not Barterhold's Entry!", "  Barterhold's entry is on line 4."},
      {"the entry's own title", "5", "  Line 5 Is Not Barterhold's Entry!", "  Barterhold's entry is on line 4."},
      {"past the end", "8", "  There Is No Line 8!", "  Barterhold's entry is on line 4."},
      {"the largest number", "32767", "  There Is No Line 32767!", "  Barterhold's entry is on line 4."},
      {"0 cancels", "0", "", ""},
      {"a negative number cancels", "-2", "", ""},
      {"a word that is no number cancels", "three", "", ""},
      {"a number beyond 16 bits cancels", "65539", "", ""},
  };
  // Empty lines, an LF ending and bytes behind an end-of-file mark, none of
  // which a refusal may touch.
  const std::string before = CrLf({"L1", "L2"}) + "\r\n" + CrLf(Entry()) + "L5\nL6\r\n\x1a" "after";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board_.WriteConfig(BoardConfig(1));
    board_.WriteFile(AddonPath(), before);
    RunResult r = RunInstaller("u" + c.answer + "\r q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AddonText(), before);
    EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
    // A refusal is written on the list's own screen, giving 4 with the menu after the pause. A
    // cancel returns to the menu at once and the spare space draws it again, giving 5.
    const auto screens = ConsoleScreens(r.out);
    // A refusal's pause takes the space; after a cancel it only redraws the menu.
    ASSERT_EQ(screens.size(), c.refusal.empty() ? 5u : 4u);
    Screen list(screens[2]);
    EXPECT_EQ(list.Row(4), "4. " + Entry()[0]);
    // The last screen is taken by position from the end, because its index differs between a
    // refusal and a cancel.
    EXPECT_EQ(LastConsoleScreen(r.out).Row(10), "  Barterhold v.12 is Installed!");
    if (c.refusal.empty()) {
      EXPECT_EQ(list.Row(11), "") << "a cancel says nothing";
      continue;
    }
    // Seven lines put the question on row 9, and the refusal follows two rows below it.
    EXPECT_EQ(list.Row(11), c.refusal);
    EXPECT_EQ(list.ColourAt(3, 11), 12) << "a refusal in light red";
    EXPECT_EQ(list.Row(12), c.hint);
    EXPECT_EQ(list.ColourAt(3, 12), 2);
    EXPECT_EQ(list.Row(13), "  Nothing was changed.");
    EXPECT_EQ(list.Row(15), "  <MORE>");
  }
}

// The list gone under an installed module: U shows the error and the menu
// comes back with the run's edits, which Q saves.
TEST_F(UninstallTest, AListThatCannotBeReadIsShownAndTheEditsAreKept) {
  ::unlink(AddonPath().c_str());
  RunResult r = RunInstaller("c2Kept\r0u q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  I/O error: " + AddonPath() + ": "), std::string::npos) << r.out;
  ModuleConfig expected = BoardConfig(1);
  expected.bbsName = "Kept";
  EXPECT_EQ(ConfigText(), FormatConfig(expected)) << "still installed, the edit saved";
  EXPECT_FALSE(board_.Exists(AddonPath()));
}

TEST_F(UninstallTest, ListWithoutTheEntryRefusesEveryNumber) {
  const std::vector<std::string> others = {"L1", "L2", "/elsewhere/BARTER * /lord/", "`0B`2arterhold"};
  WriteAddonLines(others);
  RunResult r = RunInstaller("u1\r q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf(others));
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
  Screen list(ConsoleScreens(r.out)[2]);
  EXPECT_EQ(list.Row(8), "  Line 1 Is Not Barterhold's Entry!");
  EXPECT_EQ(list.Row(9), "  No line of the list runs " + board_.dataDir() + "BARTER.");
}

// Item 4 changed after installing: the entry runs BARTER from the directory
// it was installed from. Its line is Barterhold's all the same: U names that
// directory and takes the entry out on Y; any other key leaves it.
TEST_F(UninstallTest, AnEntryThatRunsBarterFromAnotherDirectoryIsRemovedAfterYes) {
  const std::vector<std::string> list = {"L1", "L2", "/elsewhere/BARTER * /lord/", "`0B`2arterhold", "L5", "L6"};
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    board_.WriteConfig(BoardConfig(1));
    WriteAddonLines(list);
    RunResult r = RunInstaller(std::string("u3\r") + answer + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const bool removed = std::string(answer) == "y";
    EXPECT_EQ(AddonText(), removed ? CrLf({"L1", "L2", "L5", "L6"}) : CrLf(list));
    EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(removed ? 0 : 1)));
    Screen asked(ConsoleScreens(r.out)[2]);
    EXPECT_EQ(asked.Row(10), "  Line 3 Runs BARTER From /elsewhere/,");
    EXPECT_EQ(asked.Row(11), "  Not From Item 4, " + board_.dataDir() + ".");
    EXPECT_EQ(asked.Row(12), "  Remove Barterhold's Entry From /elsewhere/? (Y/N) :");
    EXPECT_EQ(asked.ColourAt(3, 10), 12);
  }
}

// The whole way a sysop goes: install, move the module (item 4), uninstall
// the old entry in one step, install anew.
TEST_F(UninstallTest, AMovedModuleIsUninstalledAndInstalledAnew) {
  board_.WriteConfig(BoardConfig(0));
  WriteAddonLines({"L1", "L2"});
  ASSERT_EQ(RunInstaller("iq").exitCode, 0);
  const std::string moved = board_.moduleDir();
  RunResult r = RunInstaller("c4" + moved + "\r0u3\ryiq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2", moved + "BARTER * " + board_.lordDir(), "`0B`2arterhold"}));
  ModuleConfig expected = BoardConfig(1);
  expected.dataDir = moved;
  EXPECT_EQ(ConfigText(), FormatConfig(expected));
}

TEST_F(UninstallTest, EntryIsRemovedWhereverItStandsAndOnlyItsTwoLines) {
  struct Case {
    const char* what;
    std::string before;
    // What is typed after "u"; the final CR is added by the run below. In "\r  \r3 and 4" an empty
    // answer and one of two spaces are each asked again, then the 3 alone counts.
    std::string answer;
    std::string after;
  } cases[] = {
      {"first", CrLf(Entry()) + CrLf({"L3", "L4"}), "1", CrLf({"L3", "L4"})},
      {"last, its title without CR LF", CrLf({"L1", "L2"}) + Entry()[0] + "\r\n" + Entry()[1], "3",
       CrLf({"L1", "L2"})},
      {"alone", CrLf(Entry()), "1", ""},
      {"empty lines, LF ends and what follows a mark stay", "L1\n\r\n" + CrLf(Entry()) + "\r\nL6\n\x1a" "after",
       "3", "L1\n\r\n\r\nL6\n\x1a" "after"},
      {"blank answers are asked again, words after the first ignored", CrLf(six_), "\r  \r3 and 4",
       CrLf({"L1", "L2", "L5", "L6"})},
      {"a command without its title takes nothing else", CrLf({"L1", "L2", Entry()[0], "L5", "L6"}), "3",
       CrLf({"L1", "L2", "L5", "L6"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag must be back at 1, or the 0 left by the turn before would satisfy the check below
    // even if this uninstall wrote no configuration.
    board_.WriteConfig(BoardConfig(1));
    board_.WriteFile(AddonPath(), c.before);
    // No space is sent before "q" here, because a removal goes back to the menu without a pause.
    RunResult r = RunInstaller("u" + c.answer + "\rq");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AddonText(), c.after);
    EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(0)));
    EXPECT_EQ(LastConsoleScreen(r.out).Row(10), "  Barterhold v.12 is Not Installed!");
  }
}

TEST_F(UninstallTest, ListReadingStopsAtTheEndOfFileMark) {
  board_.WriteFile(AddonPath(), CrLf({"L1", Entry()[0], Entry()[1]}) + "\x1a" + "after the mark\r\n");
  RunResult r = RunInstaller("u2\rq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen list(ConsoleScreens(r.out)[2]);
  EXPECT_EQ(list.Row(3), "3. " + Entry()[1]);
  EXPECT_EQ(list.Row(4), "");
  EXPECT_EQ(AddonText(), CrLf({"L1"}) + "\x1a" + "after the mark\r\n");
}

TEST_F(UninstallTest, EmptyListShowsOneEmptyNumberedLine) {
  board_.WriteFile(AddonPath(), "");
  RunResult r = RunInstaller("u1\r q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen list(ConsoleScreens(r.out)[2]);
  // The file has no lines, yet the list shows a "1." with nothing after it. Answering 1 must still
  // be refused, so the check has to go by the lines of the file and not by the rows shown.
  EXPECT_EQ(list.Row(1), "1.");
  EXPECT_EQ(list.Row(3), "What line is BARTER.EXE on? (0 to exit) : 1");
  EXPECT_EQ(list.Row(5), "  There Is No Line 1!") << "the shown line 1 is no line of the file";
  EXPECT_EQ(AddonText(), "");
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
}

TEST_F(UninstallTest, NoLineIsLostHoweverLongTheList) {
  std::vector<std::string> many;
  for (int i = 1; i <= 40; ++i) many.push_back("Line " + Decimal(i));
  const std::string longLine(300, 'w');
  many[20] = longLine;
  WriteAddonLines(Joined(many, Entry()));
  ASSERT_EQ(RunInstaller("u41\rq").exitCode, 0);
  EXPECT_EQ(AddonText(), CrLf(many));
}

TEST_F(UninstallTest, EachRewriteHoldsTheListAsItStoodThen) {
  // Uninstall, install, uninstall again in one run.
  RunResult r = RunInstaller("u3\riu5\rq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2", "L5", "L6"}));
  // The screens after index 0 are menu, list, menu, menu after the install, and the second list at
  // 5. The first removal leaves four lines, so the new entry is on 5 and 6; a list remembered from
  // the first reading would still show it at 3.
  EXPECT_EQ(Screen(ConsoleScreens(r.out)[5]).Row(5), "5. " + Entry()[0]) << "appended by the install";
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(0)));
}

TEST_F(UninstallTest, RewriteReplacesTheFileWhole) {
  // A link made to the old file keeps the old content: the new list is a new
  // file renamed over the name, never the old one half rewritten.
  const std::string keep = board_.root() + "/old-list";
  // A hard link is a second name for the same file, so a rewrite in place would show through it.
  // It cannot cross file systems, hence a path under the board's own root.
  ASSERT_EQ(::link(AddonPath().c_str(), keep.c_str()), 0);
  ASSERT_EQ(RunInstaller("u3\rq").exitCode, 0);
  EXPECT_EQ(board_.ReadFile(keep), CrLf(six_));
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2", "L5", "L6"}));
  // A rename uses up the temporary name, so nothing may remain beside the list.
  EXPECT_FALSE(board_.Exists(AddonPath() + ".new"));
}

}  // namespace
}  // namespace bh::test
