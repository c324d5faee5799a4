// Both programs asked at the shell: help and version, arguments they do not
// know, and the installer's refusal to install into an unset LORD directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/text.h"
#include "tests/support/installer_support.h"
#include "tests/support/tree_snapshot.h"

namespace bh::test {
namespace {

// A run in an empty directory of its own, so that any file a program leaves
// in its working directory shows.
class ShellTest : public InstallerTest {
 protected:
  // Made before the test body and removed by the destructor, so the directory goes away even when
  // an ASSERT leaves the body early.
  ShellTest() : cwd_(MakeTempDir()) {}
  ~ShellTest() override { RemoveTree(cwd_); }

  // Starts the program in cwd_, which is apart from dir_. A test can then tell a file dropped
  // where the program was started from a change to the board itself.
  RunResult RunHere(const std::string& program, const std::vector<std::string>& args) {
    return bh::test::Run(program, args, "", {}, cwd_);
  }

  std::string cwd_;
};

TEST_F(ShellTest, HelpAndVersionAnswerOnStandardOutputAndTouchNoFile) {
  const std::string version = std::string("Barterhold ") + BARTERHOLD_RELEASE;
  // regex_match must cover the whole string: "Barterhold 1.2.3" passes, "Barterhold 1.2" or a
  // trailing suffix does not. The check comes first because the expected texts below are built
  // from this string.
  ASSERT_TRUE(std::regex_match(version, std::regex("Barterhold [0-9]+\\.[0-9]+\\.[0-9]+")));
  // Order matters in both lists: the first entry must open the output, while the others may stand
  // anywhere in it.
  const std::vector<std::string> barterHelp = {
      version + ": BARTER", "Usage: BARTER <node> <LORD directory>",
      "barthld.cfg    in the directory of this program", "barthld.dat    the sales ledger",
      "PLAYER.DAT, INFO.<node>, MAIL<n>.DAT    in the LORD directory", "SYSOP.md"};
  const std::vector<std::string> installerHelp = {
      version + ": BHINST", "Usage: BHINST [--ledger | --check [--user NAME] | --mend-interrupted [NODE] | --clear-interrupted [NODE] | --help | --version]",
      "BHINST --ledger", "BHINST --check", "BHINST --clear-interrupted [NODE]", "Run it in the module's directory", "SYSOP.md"};
  struct Case {
    std::string program;
    const char* argument;
    std::vector<std::string> shows;  // empty: exactly the version line
  };
  const Case cases[] = {
      {board_.program(), "--help", barterHelp},   {board_.program(), "-help", barterHelp},
      {board_.program(), "--version", {}},        {InstallerPath(), "--help", installerHelp},
      {InstallerPath(), "-help", installerHelp},  {InstallerPath(), "--version", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.argument);
    // Taken anew for each case, so a change on the board is reported under the command line that
    // made it.
    const auto board = TreeSnapshot(dir_);
    RunResult r = RunHere(c.program, {c.argument});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    if (c.shows.empty()) {
      EXPECT_EQ(r.out, version + "\n");
    } else {
      // rfind with position 0 can match only at the very start, so the result is 0 for a right
      // opening and npos for anything else.
      EXPECT_EQ(r.out.rfind(c.shows.front(), 0), 0u) << r.out;
      for (const std::string& text : c.shows) EXPECT_NE(r.out.find(text), std::string::npos) << text;
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "plain text, no screen codes";
    }
    EXPECT_TRUE(TreeSnapshot(cwd_).empty()) << TreeChanges({}, TreeSnapshot(cwd_));
    EXPECT_EQ(TreeChanges(board, TreeSnapshot(dir_)), "") << "the board is untouched";
  }
}

TEST_F(ShellTest, InstallerRefusesWhatItDoesNotKnowAndCreatesNothing) {
  // Option words are matched whole and in lower case, and two options do not combine. For the node
  // number, 65536 is one above the accepted range and -1 one below it; "1" followed by "2" is a
  // good number with an argument too many. Every list needs at least one entry, because the trace
  // below calls front().
  const std::vector<std::vector<std::string>> cases = {
      {"-x"}, {"help"}, {"--HELP"}, {"--ledger", "--check"}, {"--version", "--help"}, {""}, {"--check", "x"},
      {"--clear-interrupted", "x"}, {"--clear-interrupted", "65536"}, {"--clear-interrupted", "-1"},
      {"--clear-interrupted", "1", "2"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    RunResult r = RunHere(InstallerPath(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: BHINST [--ledger | --check [--user NAME] | --mend-interrupted [NODE] | --clear-interrupted [NODE] | --help | --version]"), std::string::npos) << r.err;
    EXPECT_TRUE(TreeSnapshot(cwd_).empty()) << TreeChanges({}, TreeSnapshot(cwd_));
  }
  RunResult unknown = RunHere(InstallerPath(), {"-x"});
  EXPECT_EQ(unknown.err.rfind("BHINST: unknown argument \"-x\"\n", 0), 0u) << unknown.err;
  // The argument is echoed as text: no byte of it drives the console or
  // starts a line of its own.
  RunResult hostile = RunHere(InstallerPath(), {"-\x1b[2J\r\nUsage: \x07"});
  EXPECT_EQ(hostile.exitCode, 1);
  // The four control bytes (escape, carriage return, line feed, bell) each become one "?", while
  // printable ones such as "[2J" stay. The whole of standard error is compared, so an extra line
  // would fail as well.
  EXPECT_EQ(hostile.err, "BHINST: unknown argument \"-?[2J??Usage: ?\"\nUsage: BHINST [--ledger | --check [--user NAME] | --mend-interrupted [NODE] | --clear-interrupted [NODE] | --help | --version]\n");
  // The refusal of a node number ends its lines as lines, the usage on its own.
  RunResult notANode = RunHere(InstallerPath(), {"--clear-interrupted", "abc"});
  EXPECT_EQ(notANode.err,
            "BHINST: not a node number (0 to 65535): \"abc\"\n"
            "Usage: BHINST [--ledger | --check [--user NAME] | --mend-interrupted [NODE] | --clear-interrupted [NODE] | --help | --version]\n");
}

// The help and version words count for the door only when spelled exactly and given alone. A
// second argument turns "--help" into an ordinary first parameter, and the run then fails without
// the usage text.
TEST_F(ShellTest, DoorKeepsItsOwnStartForEveryOtherCommandLine) {
  const std::string usage = "**** One or more of the required param strings are missing!!!! ****";
  struct Case {
    std::vector<std::string> args;
    bool showsUsage;  // fewer than two arguments; otherwise "--help" is a node text that is no number
  };
  const Case cases[] = {{{"--Help"}, true}, {{"-h"}, true}, {{"--help", board_.lordDir()}, false},
                        {{"--version", "extra"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const auto board = TreeSnapshot(dir_);
    RunResult r = RunHere(board_.program(), c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "") << "nothing on the caller's line";
    // Comparing two truth values checks both directions: the usage must appear for one argument
    // and must be absent for two.
    EXPECT_EQ(r.err.find(usage) != std::string::npos, c.showsUsage) << r.err;
    if (c.showsUsage) {
      EXPECT_NE(r.err.find("Barterhold * C:\\LORDs\\Directory"), std::string::npos);
    }
    EXPECT_TRUE(TreeSnapshot(cwd_).empty());
    EXPECT_EQ(TreeChanges(board, TreeSnapshot(dir_)), "");
  }
}

// The root's own add-on list, in the two spellings the installer could create.
bool RootListExists() {
  return std::filesystem::exists("/3RDPARTY.DAT") || std::filesystem::exists("/3rdparty.dat");
}

// A broken refusal would leave a list at the root of this machine: the fixture
// takes it away again, however the test ends.
class UnsetLordDirTest : public InstallerTest {
 protected:
  ~UnsetLordDirTest() override {
    if (!listWasThere_) {
      std::filesystem::remove("/3RDPARTY.DAT");
      std::filesystem::remove("/3rdparty.dat");
    }
  }
  // Read while the fixture is built, before the test body runs. Read any later, it could take a
  // list written by the test for one that was already there, and the destructor would leave it
  // behind.
  const bool listWasThere_ = RootListExists();
};

TEST_F(UnsetLordDirTest, InstallAndUninstallAreRefusedAndWriteNothingAnywhere) {
  // With a list already present, RootListExists() would be true whatever the installer did.
  ASSERT_FALSE(listWasThere_) << "this machine has a list at the root; the test cannot tell";
  struct Case {
    const char* lordDir;
    uint8_t flag;
    char key;
    const char* status;
  };
  // Each key asks for the opposite of the stored flag: install at 0, uninstall at 1. An empty
  // string and a lone separator of either kind all count as unset, and the keys work in both
  // cases.
  const Case cases[] = {
      {"", 0, 'i', "  Barterhold v.12 is Not Installed!"}, {"\\", 0, 'I', "  Barterhold v.12 is Not Installed!"},
      {"/", 0, 'i', "  Barterhold v.12 is Not Installed!"}, {"", 1, 'u', "  Barterhold v.12 is Installed!"},
      {"\\", 1, 'U', "  Barterhold v.12 is Installed!"},     {"/", 1, 'u', "  Barterhold v.12 is Installed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LORD directory \"") + c.lordDir + "\", key " + c.key);
    ModuleConfig cfg = BoardConfig(c.flag);
    cfg.lordDir = c.lordDir;
    board_.WriteConfig(cfg);
    const auto before = TreeSnapshot(dir_);
    // For 'i' the input is "i q": the key picks the action, the space answers <MORE>, and q leaves
    // the menu that follows.
    RunResult r = RunInstaller(std::string(1, c.key) + " q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto screens = ConsoleScreens(r.out);
    ASSERT_EQ(screens.size(), 3u) << "menu, the refusal below it, menu again";
    Screen s(screens[1]);
    const int row = s.RowOf("  The LORD Dir is Not Set!");
    ASSERT_GT(row, 12) << s.Text();
    // Columns count from 1: after two spaces the "T" of "The" is column 3, "Not Set" fills 19 to
    // 25, and the "!" is 26.
    EXPECT_EQ(s.ColourAt(3, row), 2);
    EXPECT_EQ(s.ColourAt(19, row), 12) << "\"Not Set\" as the status line's state word";
    EXPECT_EQ(s.ColourAt(26, row), 2) << "and its green \"!\"";
    EXPECT_EQ(s.Row(row + 1), "  Press C and set item 3 first.");
    EXPECT_EQ(s.Row(row + 3), "  <MORE>");
    EXPECT_EQ(Screen(screens[2]).Row(10), c.status) << "the flag is as it was";
    EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "") << "the board is as it was";
    EXPECT_EQ(ConfigText(), FormatConfig(cfg));
    // Stops at the first list found, since the file would still be there for the cases after it.
    ASSERT_FALSE(RootListExists()) << "a list was written at the root";
  }
}

}  // namespace
}  // namespace bh::test
