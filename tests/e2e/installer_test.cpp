// Runs of the real BHINST: its configuration file, main menu and editor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/text.h"
#include "tests/support/installer_support.h"

namespace bh::test {
namespace {

// Seven values in file order: sysop name, BBS name, installed flag, LORD directory, Barterhold
// directory, second bank flag and second bank directory. Both a missing and an empty configuration
// must end up as exactly these lines.
const std::vector<std::string> kDefaultLines = {
    "Quenby", "Quillmoor BBS", "0", "D:\\LORD\\", "D:\\LORD\\BH\\", "0", "NOT INSTALLED"};

class InstallerMenuTest : public InstallerTest {
 protected:
  // Gives the tests a whole, not yet installed configuration to start from; a test that needs
  // another state overwrites or removes it before the installer starts.
  void SetUp() override { board_.WriteConfig(BoardConfig(0)); }
};

TEST_F(InstallerMenuTest, MissingConfigurationIsCreatedWithTheDefaultsAndShownInTheEditor) {
  RemoveTree(ConfigPath());
  Process p = StartInstaller();
  // The prompt must be on screen before the file is read: only then is the start over, and with no
  // key sent yet the file can't have come from Quit.
  ASSERT_TRUE(p.WaitForOutput("  Your Choice? : "));
  EXPECT_EQ(ConfigText(), CrLf(kDefaultLines)) << "created at start, before any key";
  p.Send("c");
  ASSERT_TRUE(p.WaitForOutput("(0 to quit)"));
  p.Send("0q");
  RunResult r = p.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ConfigText(), CrLf(kDefaultLines)) << "written again with them at Quit";

  auto screens = ConsoleScreens(r.out);
  // ConsoleScreens gives one entry more than the screens drawn, ahead of the first, so the opening
  // menu is entry 1 and the editor entry 2.
  ASSERT_EQ(screens.size(), 4u);  // menu, editor, menu
  Screen editor(screens[2]);
  EXPECT_EQ(editor.Row(2), "  Barterhold IGM");
  EXPECT_EQ(editor.Row(3), "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
  EXPECT_EQ(editor.Row(5), "    1. Sysop Name                      : Quenby");
  EXPECT_EQ(editor.Row(6), "    2. BBS Name                        : Quillmoor BBS");
  EXPECT_EQ(editor.Row(7), "    3. LORD Dir With \"\\\"               : D:\\LORD\\");
  EXPECT_EQ(editor.Row(8), "    4. Barterhold Dir With \"\\\"    : D:\\LORD\\BH\\");
  EXPECT_EQ(editor.Row(9), "    5. Do You Have Kestrelwindhold");
  EXPECT_EQ(editor.Row(10), "       Mountain Installed?             : NO");
  EXPECT_EQ(editor.Row(11), "    6. Kestrelwindhold Dir With \"\\\"    : NOT INSTALLED");
  EXPECT_EQ(editor.Row(13), "  Your Choice? (0 to quit) :");
  // ColourAt takes the column, then the row, both counted from 1: column 5 is the item's digit
  // after four blanks, and column 42 is the first character of the value.
  EXPECT_EQ(editor.ColourAt(5, 5), 2) << "labels in green";
  EXPECT_EQ(editor.ColourAt(42, 5), 15) << "values in white";
  EXPECT_EQ(editor.ColourAt(16, 13), 8) << "the hint in grey";
}

TEST_F(InstallerMenuTest, QuitAtOnceRewritesTheValuesAsRead) {
  // LF line ends, a 40-character name, a directory without its separator, a
  // number with words behind it and one beyond 8 bits: read as the installer
  // reads them, and written back in the file's own form.
  const std::string name40(40, 'N');
  // Shows that reading repairs nothing but what the fields can't hold: the name is cut to 35
  // characters, "1 installed" gives 1, and 257 wraps to 257 - 256 = 1. /srv/lord stays without its
  // separator, since that is added when a path is entered in the editor, not when it is read. The
  // last line counts although no line end follows it.
  board_.WriteFile(ConfigPath(), name40 + "\nMy BBS\n1 installed\n/srv/lord\n/srv/bh/\n257\nNOT INSTALLED");
  RunResult r = RunInstaller("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ConfigText(), CrLf({name40.substr(0, 35), "My BBS", "1", "/srv/lord", "/srv/bh/", "1",
                                "NOT INSTALLED"}));
}

TEST_F(InstallerMenuTest, ConfigurationFoundUnderAnotherCaseKeepsItsName) {
  RemoveTree(ConfigPath());
  board_.WriteFile(board_.moduleDir() + "BARTHLD.CFG", CrLf({"Ann", "Board", "0", "/a/", "/b/", "0", "NOT INSTALLED"}));
  ASSERT_EQ(RunInstaller("c2New Board\r0q").exitCode, 0);
  // A second file under the usual name would leave two configurations side by side, so the edit
  // has to land in the file that was found.
  EXPECT_FALSE(board_.Exists(ConfigPath()));
  EXPECT_EQ(board_.ReadFile(board_.moduleDir() + "BARTHLD.CFG"),
            CrLf({"Ann", "New Board", "0", "/a/", "/b/", "0", "NOT INSTALLED"}));
}

TEST_F(InstallerMenuTest, FourLineFileIsNamedBeforeTheMenuAndWrittenWholeAtQuit) {
  board_.WriteFile(ConfigPath(), "Ann\r\nBoard\r\n1\r\n/srv/lord/\r\n");
  Process p = StartInstaller();
  ASSERT_TRUE(p.WaitForOutput("  <MORE>"));
  // Unlike a missing file, which is created at start, a short one is left as it is while the
  // notice waits, so the sysop can still look at it.
  EXPECT_EQ(ConfigText(), "Ann\r\nBoard\r\n1\r\n/srv/lord/\r\n") << "nothing is written before Quit";
  p.Send(" ");
  ASSERT_TRUE(p.WaitForOutput("  Your Choice? : "));
  p.Send("q");
  RunResult r = p.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ConfigText(), CrLf({"Ann", "Board", "1", "/srv/lord/", "D:\\LORD\\BH\\", "0", "NOT INSTALLED"}));

  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 3u);  // the notice, then the menu
  Screen notice(screens[1]);
  EXPECT_EQ(notice.Row(2), "  Barterhold IGM");
  EXPECT_EQ(notice.Row(3), "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
  EXPECT_EQ(notice.Row(5), "  barthld.cfg Is Short Or Damaged!");
  EXPECT_EQ(notice.ColourAt(3, 5), 12);
  EXPECT_EQ(notice.Row(7), "  Line 5, Barterhold Dir, is missing: took D:\\LORD\\BH\\.");
  EXPECT_EQ(notice.Row(8), "  Line 6, Kestrelwindhold Mountain, is missing: took NO.");
  EXPECT_EQ(notice.Row(9), "  Line 7, Kestrelwindhold Dir, is missing: took NOT INSTALLED.");
  EXPECT_EQ(notice.ColourAt(3, 7), 2);
  // Column 42 is the last letter of "took" and column 45 the second character of the path, so the
  // two checks lie on either side of the colour change.
  EXPECT_EQ(notice.ColourAt(42, 7), 2);
  EXPECT_EQ(notice.ColourAt(45, 7), 15) << "the value taken, as the editor shows values";
  EXPECT_EQ(notice.Row(10), "");
  EXPECT_EQ(notice.Row(11), "  Quit writes these values; press C to change them.");
  EXPECT_EQ(notice.Row(13), "  <MORE>");
  EXPECT_EQ(Screen(screens[2]).Row(10), "  Barterhold v.12 is Installed!") << "line 3 was read";
}

TEST_F(InstallerMenuTest, DamagedLinesAreNamedAndTakeTheirDefaults) {
  struct Case {
    const char* what;
    std::string file;
    // The rows expected on the notice from row 7 down, in the order of the file's lines.
    std::vector<std::string> named;
    std::vector<std::string> written;
  } cases[] = {
      {"number lines without a number", "Ann\r\nBoard\r\nyes\r\n/a/\r\n/b/\r\n1x\r\n/k/\r\n",
       {"  Line 3, Installed, is not a number: took Not Installed.",
        "  Line 6, Kestrelwindhold Mountain, is not a number: took NO."},
       {"Ann", "Board", "0", "/a/", "/b/", "0", "/k/"}},
      {"an empty line 3", "Ann\r\nBoard\r\n\r\n/a/\r\n/b/\r\n0\r\nNOT INSTALLED\r\n",
       {"  Line 3, Installed, is not a number: took Not Installed."},
       {"Ann", "Board", "0", "/a/", "/b/", "0", "NOT INSTALLED"}},
      {"a second bank without its directory", "Ann\r\nBoard\r\n1\r\n/a/\r\n/b/\r\n1\r\n",
       {"  Line 6, Kestrelwindhold Mountain, is YES but line 7 is missing: took NO.",
        "  Line 7, Kestrelwindhold Dir, is missing: took NOT INSTALLED."},
       {"Ann", "Board", "1", "/a/", "/b/", "0", "NOT INSTALLED"}},
      {"an empty file", "",
       {"  Line 1, Sysop Name, is missing: took Quenby.", "  Line 2, BBS Name, is missing: took Quillmoor BBS.",
        "  Line 3, Installed, is missing: took Not Installed.", "  Line 4, LORD Dir, is missing: took D:\\LORD\\.",
        "  Line 5, Barterhold Dir, is missing: took D:\\LORD\\BH\\.",
        "  Line 6, Kestrelwindhold Mountain, is missing: took NO.",
        "  Line 7, Kestrelwindhold Dir, is missing: took NOT INSTALLED."},
       kDefaultLines},
  };
  // A number must end at a blank or at the line's end: "1x" is refused here, while "1 installed"
  // is read as 1 elsewhere. A second bank flag of 1 without a directory line falls back to 0, so
  // the flag never claims a bank whose place is unknown; both lines are then named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board_.WriteFile(ConfigPath(), c.file);
    // The blank answers the notice's pause and the q then quits from the menu; without the blank,
    // the pause would take the q.
    RunResult r = RunInstaller(" q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ConfigText(), CrLf(c.written));
    auto screens = ConsoleScreens(r.out);
    ASSERT_EQ(screens.size(), 3u);
    Screen notice(screens[1]);
    for (size_t i = 0; i < c.named.size(); ++i) EXPECT_EQ(notice.Row(7 + static_cast<int>(i)), c.named[i]);
    // The blank row after the last expected one proves that no further line was named.
    EXPECT_EQ(notice.Row(7 + static_cast<int>(c.named.size())), "");
  }
}

TEST_F(InstallerMenuTest, WholeFileGoesStraightToTheMenu) {
  // Seven lines, blanks included: the sysop's own values, nothing to name.
  const std::string text = CrLf({"", "", "0", "", "", "0", ""});
  // Empty names and directories are accepted as values, unlike an empty number line, which is
  // reported as not a number. The two number lines therefore hold 0 here.
  board_.WriteFile(ConfigPath(), text);
  RunResult r = RunInstaller("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One entry ahead of the first screen and the menu; a notice would have made it three.
  EXPECT_EQ(ConsoleScreens(r.out).size(), 2u);
  EXPECT_EQ(ConfigText(), text);
}

TEST_F(InstallerMenuTest, StatusLineShowsTheStateOnlyForZeroAndOne) {
  struct Case {
    uint8_t flag;
    std::string status;
  } cases[] = {{0, "  Barterhold v.12 is Not Installed!"},
               {1, "  Barterhold v.12 is Installed!"},
               {2, "!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    board_.WriteConfig(BoardConfig(c.flag));
    RunResult r = RunInstaller("q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = LastConsoleScreen(r.out);
    EXPECT_EQ(s.Row(2), "  Barterhold IGM");
    EXPECT_EQ(s.Row(5), "      (I)nstall Barterhold");
    EXPECT_EQ(s.Row(6), "      (C)onfigure  <---- Do First!");
    EXPECT_EQ(s.Row(7), "      (U)ninstall");
    EXPECT_EQ(s.Row(8), "      (Q)uit");
    EXPECT_EQ(s.Row(10), c.status);
    // The board's item 4 is its data directory, not the one BHINST runs in.
    EXPECT_EQ(s.Row(12), "  Working In : " + board_.moduleDir());
    EXPECT_EQ(s.Row(13), "  Item 4 Is " + board_.dataDir() + ", Not This Directory!");
    EXPECT_EQ(s.ColourAt(3, 13), 12) << "a warning in light red";
    EXPECT_EQ(s.Row(16), "  Your Choice? :");
    EXPECT_EQ(s.ColourAt(8, 5), 5) << "hotkey";
    EXPECT_EQ(s.ColourAt(20, 6), 4) << "the hint";
    const int bang = static_cast<int>(c.status.size());
    EXPECT_EQ(s.ColourAt(bang, 10), 2) << "the \"!\" is always green";
    if (c.flag <= 1) {
      EXPECT_EQ(s.ColourAt(bang - 1, 10), 12) << "the state word";
    }
  }
}

TEST_F(InstallerMenuTest, FlagTwoMakesInstallAndUninstallDoNothing) {
  board_.WriteConfig(BoardConfig(2));
  WriteAddonLines({"a", "b"});
  RunResult r = RunInstaller("IiUuq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf({"a", "b"}));
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(2)));
  // The entry ahead of the first screen, the opening menu and one redraw for each of the four keys
  // before q.
  EXPECT_EQ(ConsoleScreens(r.out).size(), 1u + 5u) << "each key only redraws the menu";
}

TEST_F(InstallerMenuTest, UninstallWhileNotInstalledSaysSoAndWaitsForALine) {
  WriteAddonLines({"a", "b"});
  RunResult r = RunInstaller("uxyz\rq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 3u) << "the typed line is taken by the pause, not by the menu";
  Screen s(screens[1]);
  EXPECT_EQ(s.Row(18), "  Game Is Not Installed!");
  EXPECT_EQ(s.Row(20), "  <MORE>xyz");
  EXPECT_EQ(AddonText(), CrLf({"a", "b"}));
}

TEST_F(InstallerMenuTest, FunctionAndCursorKeysAtTheMenuOnlyRedrawIt) {
  // F1 from an xterm, Up, F5 from a Linux console, and F9, PgUp and PgDn, whose
  // scan codes are the letters C, I and Q: each is two reads, so two redraws.
  // Then PgDn leaves the editor with its 0, and its scan code reaching the
  // menu does not quit either.
  RunResult r = RunInstaller("\x1bOP\x1b[A\x1b[[E\x1b[20~\x1b[5~\x1b[6~c\x1b[6~q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The entry ahead of the first screen, the opening menu, two redraws for each of six keys, the
  // editor, then the menu after PgDn's 0 and again after its scan code: 17 in all.
  EXPECT_EQ(ConsoleScreens(r.out).size(), 1u + 1u + 12u + 1u + 2u);
  EXPECT_FALSE(board_.Exists(AddonPath())) << "nothing installed";
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(0)));
}

TEST_F(InstallerMenuTest, EditorStoresEachItem) {
  // This is 39 characters long; the X typed after it in the first case makes 40. The first 35 end
  // after "Quil".
  const std::string name40 = "Gwendolyn the Ever-Watchful of Quillmo!";
  struct Case {
    const char* what;
    std::string keys;
    // Turns the starting configuration into the expected one, so a case names just the fields it
    // changes and the comparison also proves the others untouched.
    ModuleConfig (*expected)(ModuleConfig);
  };
  ModuleConfig start = BoardConfig(0);
  // The second bank starts as present, so that answering with another key than Y has a flag and a
  // directory to clear.
  start.secondBankFlag = 1;
  start.secondBankDir = "/srv/kw/";
  const std::string long130(130, 'p');
  // The separator added follows the path: a slash if it has slashes, otherwise a backslash, even
  // when it is empty. In the editing case "Abcd" loses two characters, X makes "AbX", Esc empties
  // the line, and "New" loses its w before "w name" completes "New name". In the last case 6 has
  // already left the editor, so "1Bob" and Return reach the menu, where they change nothing.
  const Case cases[] = {
      {"a 40-character name is stored as its first 35", "c1" + name40 + "X\r0q",
       [](ModuleConfig c) { c.sysopName = "Gwendolyn the Ever-Watchful of Quil"; return c; }},
      {"the BBS name", "c2The Red Dragon\r0q",
       [](ModuleConfig c) { c.bbsName = "The Red Dragon"; return c; }},
      {"a path gets its separator", "c3C:\\DOORS\\LORD\r0q",
       [](ModuleConfig c) { c.lordDir = "C:\\DOORS\\LORD\\"; return c; }},
      {"a path with its separator is kept", "c3/srv/lord/\r6q",
       [](ModuleConfig c) { c.lordDir = "/srv/lord/"; return c; }},
      {"a slash path gets a slash", "c4/srv/bh\r0q",
       [](ModuleConfig c) { c.dataDir = "/srv/bh/"; return c; }},
      {"an empty path is stored as a backslash", "c4\r0q",
       [](ModuleConfig c) { c.dataDir = "\\"; return c; }},
      {"an empty name stays empty", "c1\r0q",
       [](ModuleConfig c) { c.sysopName = ""; return c; }},
      {"Y and a path", "c5y/mnt/kwm\r0q",
       [](ModuleConfig c) { c.secondBankFlag = 1; c.secondBankDir = "/mnt/kwm/"; return c; }},
      {"any other key: absent, asking nothing more", "c5x0q",
       [](ModuleConfig c) { c.secondBankFlag = 0; c.secondBankDir = "NOT INSTALLED"; return c; }},
      {"Backspace (8 and 127) and Esc edit the line", "c1Abcd\x08\x7fX\x1bNew\x08w name\r0q",
       [](ModuleConfig c) { c.sysopName = "New name"; return c; }},
      {"a cursor key is ignored in a line", "c2Ab\x1b[DC\x1b[15~\r0q",
       [](ModuleConfig c) { c.bbsName = "AbC"; return c; }},
      {"at most 126 characters are taken", "c3" + long130 + "\r0q",
       [](ModuleConfig c) { c.lordDir = std::string(126, 'p') + "\\"; return c; }},
      {"several items in one visit", "c1Ann\r2Board\r0q",
       [](ModuleConfig c) { c.sysopName = "Ann"; c.bbsName = "Board"; return c; }},
      {"6 leaves the editor at once", "c61Bob\rq", [](ModuleConfig c) { return c; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, since Quit has saved the previous case's result.
    board_.WriteConfig(start);
    RunResult r = RunInstaller(c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ConfigText(), FormatConfig(c.expected(start)));
  }
}

TEST_F(InstallerMenuTest, EditorShowsTheNewValuesAndItsPrompts) {
  RunResult r = RunInstaller("c5Y/mnt/kwm\r1Ann\r0q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 6u);  // menu, editor three times, menu
  const char* kwmPrompt = "  Path of KWM (eg. D:\\LORD\\KWM\\) : ";
  Screen asked(screens[2]);
  EXPECT_EQ(asked.Row(14), "  Do you have Kestrelwindhold Mountain Installed? (Y/N) :");
  EXPECT_EQ(asked.Row(15), std::string(kwmPrompt) + "/mnt/kwm");
  EXPECT_EQ(asked.ColourAt(3, 15), 10) << "the prompt in light green";
  EXPECT_EQ(asked.ColourAt(static_cast<int>(std::strlen(kwmPrompt)) + 1, 15), 2) << "the entry in green";
  Screen after(screens[3]);
  EXPECT_EQ(after.Row(10), "       Mountain Installed?             : YES");
  EXPECT_EQ(after.Row(11), "    6. Kestrelwindhold Dir With \"\\\"    : /mnt/kwm/");
  EXPECT_EQ(after.Row(12), "  /mnt/kwm/ Does Not Exist!") << "a typed directory that is not there is named";
  EXPECT_EQ(after.ColourAt(3, 12), 12);
  EXPECT_EQ(after.Row(15), "  Your Name : Ann");
}

TEST_F(InstallerMenuTest, EndOfInputEndsAsQuitDoesKeepingWhatWasStored) {
  // The input ends in the middle of a line: what was stored before is saved,
  // the half-typed line is not.
  RunResult r = RunInstaller("c2New Board\r1Half");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ModuleConfig expected = BoardConfig(0);
  expected.bbsName = "New Board";
  EXPECT_EQ(ConfigText(), FormatConfig(expected));
}

TEST_F(InstallerMenuTest, EndSignalSavesAndEnds) {
  Process p = StartInstaller();
  ASSERT_TRUE(p.WaitForOutput("  Your Choice? : "));
  p.Send("c2Signalled\r");
  // The signal must not arrive before the name is stored. The white colour and the line end belong
  // to the value in the redrawn list, not to the echo of the typing, so this match means the edit
  // is done.
  ASSERT_TRUE(p.WaitForOutput("\x1b[1;37;40mSignalled\r\n")) << "the editor shows the new name";
  p.Signal(SIGTERM);
  RunResult r = p.Finish();
  // SIGTERM is 15, so the exit code is 143; the installer handles the signal and exits by itself
  // after saving.
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  ModuleConfig expected = BoardConfig(0);
  expected.bbsName = "Signalled";
  EXPECT_EQ(ConfigText(), FormatConfig(expected));
}

// Started in a directory without BARTER, the installer writes nothing before
// the sysop has seen where it is and what is wrong there: the menu names the
// directory and warns in light red. Quit writes the file all the same.
TEST_F(InstallerMenuTest, ADirectoryWithoutBarterIsNamedAndWarnedOfBeforeAnythingIsWritten) {
  const std::string elsewhere = board_.root() + "/elsewhere/";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  Process p(InstallerPath(), {}, elsewhere);
  ASSERT_TRUE(p.WaitForOutput("  Your Choice? : "));
  EXPECT_FALSE(board_.Exists(elsewhere + "barthld.cfg")) << "nothing written before a key";
  p.Send("q");
  RunResult r = p.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Screen menu(ConsoleScreens(r.out)[1]);
  EXPECT_EQ(menu.Row(12), "  Working In : " + elsewhere);
  EXPECT_EQ(menu.Row(13), "  No BARTER Here! Run BHINST In The Directory That Holds BARTER.");
  EXPECT_EQ(menu.Row(14), "  Item 4 Is D:\\LORD\\BH\\, Not This Directory!");
  EXPECT_EQ(menu.ColourAt(3, 13), 12);
  EXPECT_EQ(menu.ColourAt(16, 12), 15) << "the directory in white";
  EXPECT_EQ(board_.ReadFile(elsewhere + "barthld.cfg"), CrLf(kDefaultLines)) << "Quit wrote it";

  // In the module's directory, with item 4 naming it, nothing is warned of.
  ModuleConfig here = BoardConfig(0);
  here.dataDir = board_.moduleDir();
  board_.WriteConfig(here);
  RunResult good = RunInstaller("q");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  const Screen clean(ConsoleScreens(good.out)[1]);
  EXPECT_EQ(clean.Row(12), "  Working In : " + board_.moduleDir());
  EXPECT_EQ(clean.Row(13), "");
  EXPECT_EQ(clean.Row(14), "  Your Choice? :");
}

// A second installer on the same directory is turned away while the first
// runs, and writes nothing; the first's install and quit leave one entry and
// the flag that says so.
TEST_F(InstallerMenuTest, ASecondInstallerIsRefusedWhileTheFirstRuns) {
  WriteAddonLines({"L1", "L2"});
  const std::string cfgBefore = ConfigText();
  Process first = StartInstaller();
  ASSERT_TRUE(first.WaitForOutput("  Your Choice? : "));
  RunResult second = RunInstaller("iq");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "") << "no screen drawn";
  EXPECT_EQ(second.err, "BHINST: another BHINST is at work in " + board_.moduleDir() +
                            "; run one at a time (nothing was changed)\r\n");
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2"}));
  EXPECT_EQ(ConfigText(), cfgBefore);
  first.Send("iq");
  RunResult r = first.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(AddonText(), CrLf({"L1", "L2", Entry()[0], Entry()[1]}));
  EXPECT_EQ(ConfigText(), FormatConfig(BoardConfig(1)));
  // Once the first has ended, the next one runs.
  RunResult next = RunInstaller("q");
  EXPECT_EQ(next.exitCode, 0) << next.err;
}

// A LORD directory that does not exist: I fails, the error is shown in light
// red with a pause, the menu comes back, and Q saves every edit of the run.
TEST_F(InstallerMenuTest, AFailedInstallIsShownAndTheEditsAreSavedAtQuit) {
  ModuleConfig cfg = BoardConfig(0);
  cfg.lordDir = board_.root() + "/no such dir/";
  board_.WriteConfig(cfg);
  RunResult r = RunInstaller("c2Changed\r0i q");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  cfg.bbsName = "Changed";
  EXPECT_EQ(ConfigText(), FormatConfig(cfg)) << "the edit is saved at Q";
  const auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 6u);  // menu, editor twice, menu with the error, menu
  Screen failed(screens[4]);
  const int row = failed.RowOf("  I/O error: " + cfg.lordDir + "3RDPARTY.DAT");
  ASSERT_GT(row, 0) << screens[3];
  EXPECT_EQ(failed.ColourAt(3, row), 12);
  EXPECT_NE(failed.Row(row).find("3RDPARTY.DAT: open: No such file or"), std::string::npos) << failed.Text();
  const int kept = failed.RowOf("  Nothing else was changed; your edits are kept.");
  ASSERT_GT(kept, row);
  EXPECT_EQ(failed.Row(kept + 2), "  <MORE>");
  EXPECT_FALSE(board_.Exists(cfg.lordDir)) << "nothing was made in its place";
}

// The editor names a typed directory that does not exist at once, and only
// those typed in this run.
TEST_F(InstallerMenuTest, TypedDirectoriesThatDoNotExistAreNamed) {
  RunResult r = RunInstaller("c3" + board_.root() + "/nowhere\r4" + board_.moduleDir() + "\r0q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto screens = ConsoleScreens(r.out);
  ASSERT_EQ(screens.size(), 6u);  // menu, editor three times, menu
  EXPECT_EQ(Screen(screens[2]).Row(13), "  Your Choice? (0 to quit) :") << "nothing typed yet";
  EXPECT_EQ(Screen(screens[3]).Row(12), "  " + board_.root() + "/nowhere/ Does Not Exist!");
  EXPECT_EQ(Screen(screens[4]).Row(12), "  " + board_.root() + "/nowhere/ Does Not Exist!");
  EXPECT_EQ(Screen(screens[4]).Row(13), "") << "item 4 exists and is not named";
  EXPECT_EQ(Screen(screens[4]).Row(14), "  Your Choice? (0 to quit) :");
}

// A barthld.cfg that cannot be written is said on the menu, before any edit,
// and Q that cannot save says so and offers to try again or to leave.
TEST_F(InstallerMenuTest, QuitThatCannotSaveOffersARetryOrToLeave) {
  // A directory in the file's place: the save fails for root too.
  const std::string cfgPath = ConfigPath();
  ASSERT_EQ(::unlink(cfgPath.c_str()), 0);
  ASSERT_EQ(::mkdir(cfgPath.c_str(), 0755), 0) << "a directory where the file belongs";
  Process p = StartInstaller();
  ASSERT_TRUE(p.WaitForOutput("  Your Choice? : "));
  EXPECT_NE(p.out().find("  barthld.cfg Cannot Be Written Here: Is a directory!"), std::string::npos) << p.out();
  p.Send("c2Kept\r0q");
  ASSERT_TRUE(p.WaitForOutput("(R)etry Or (L)eave Without Saving? : "));
  EXPECT_NE(p.out().find("  barthld.cfg Could Not Be Saved!"), std::string::npos);
  // The sysop makes room and tries again: the edit is saved.
  ASSERT_EQ(::rmdir(cfgPath.c_str()), 0);
  p.Send("r");
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected = kDefaultLines;
  expected[1] = "Kept";
  EXPECT_EQ(ConfigText(), CrLf(expected));

  // Leaving without saving leaves the file as it was, with exit code 1.
  ASSERT_EQ(::unlink(cfgPath.c_str()), 0);
  ASSERT_EQ(::mkdir(cfgPath.c_str(), 0755), 0);
  RunResult left = RunInstaller("c2Lost\r0qxl");
  EXPECT_EQ(left.exitCode, 1);
  struct stat st {};
  ASSERT_EQ(::stat(cfgPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << "nothing was written in its place";
  ::rmdir(cfgPath.c_str());
}

}  // namespace
}  // namespace bh::test
