// The node file and barthld.cfg are rewritten as a new file renamed over the
// old one; what the sysop made of them stays what it was. A link stays a link
// and its target gets the new text (the game reads it through the link); mode,
// owner and group stay. BARTER and BHINST run as root, who gives the new file
// the old owner and group, and as nobody in the game's group, who may not: then
// the file is rewritten in place, which keeps them. Files of other owners need
// root, so without it the tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/board_fixture.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kGameUser = 1234;
constexpr gid_t kGameGroup = 2345;

// What the sysop made of the file before the run.
struct Shape {
  const char* name;
  bool link;         // the name is a link to the file in another directory
  bool gameOwner;    // owned by the game's user, else by the runner
  bool gameGroup;    // of the game's group, else of the runner's
  mode_t mode;
};

constexpr Shape kShapes[] = {
    {"a link to a file of the runner's", true, false, false, 0640},
    {"a file of another owner and group, mode 0660", false, true, true, 0660},
    {"a link to a file of another owner and group", true, true, true, 0660},
    {"a file of the runner's in the game's group", false, false, true, 0660},
};

struct Runner {
  const char* name;
  uid_t uid;  // nobody runs in the game's group and may not change an owner
};

constexpr Runner kRunners[] = {{"as root", 0}, {"as nobody", kNobody}};

// The name and the file it finally names, as the sysop would inspect them.
struct FileState {
  bool isLink = false;
  std::string linkText;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

FileState StateOf(const std::string& path) {
  FileState s;
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  s.isLink = S_ISLNK(st.st_mode);
  if (s.isLink) {
    char to[4096];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n > 0) s.linkText.assign(to, static_cast<size_t>(n));
  }
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.mode = st.st_mode & 07777;
  return s;
}

class ReplacedFilesTest : public BoardTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other owners need root";
    elsewhere_ = dir_ + "/elsewhere/";
    ASSERT_EQ(::mkdir(elsewhere_.c_str(), 0755), 0);
    OwnBoard(kNobody);
    RunResult probe = Run(kRunners[1], board_.program(), {}, "", dir_);
    if (probe.err.find("One or more of the required param strings are missing") == std::string::npos) {
      GTEST_SKIP() << "cannot run BARTER as nobody here: " << probe.err;
    }
  }

  // Every file and directory of the board owned by `owner`, so that either
  // runner may work on them.
  void OwnBoard(uid_t owner) {
    ::lchown(dir_.c_str(), owner, static_cast<gid_t>(owner));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      ::lchown(entry.path().c_str(), owner, static_cast<gid_t>(owner));
    }
  }

  // Puts `text` at `path` in the shape `shape` for `runner`.
  void MakeFile(const std::string& path, const Shape& shape, const Runner& runner, const std::string& text) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string target = shape.link ? elsewhere_ + name : path;
    ::unlink(path.c_str());
    board_.WriteFile(target, text);
    if (shape.link) {
      ASSERT_EQ(::symlink(("../elsewhere/" + name).c_str(), path.c_str()), 0);
    }
    const uid_t owner = shape.gameOwner ? kGameUser : runner.uid;
    const gid_t group = shape.gameGroup ? kGameGroup : static_cast<gid_t>(runner.uid);
    ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(target.c_str(), shape.mode), 0);
    // A second name for the file as it is now: the old file keeps the old
    // text when it is replaced, and shows the new when it is rewritten.
    ::unlink(OldFile().c_str());
    ASSERT_EQ(::link(target.c_str(), OldFile().c_str()), 0);
  }

  std::string OldFile() const { return dir_ + "/old-file"; }

  static RunResult Run(const Runner& runner, const std::string& program, const std::vector<std::string>& args,
                       const std::string& keys, const std::string& cwd) {
    if (runner.uid == 0) return bh::test::Run(program, args, keys, {}, cwd, 15000);
    std::vector<std::string> all = {"--reuid=" + std::to_string(runner.uid), "--regid=" + std::to_string(runner.uid),
                                    "--groups=" + std::to_string(kGameGroup), "--", program};
    all.insert(all.end(), args.begin(), args.end());
    return bh::test::Run("/usr/bin/setpriv", all, keys, {}, cwd, 15000);
  }

  // The name and its file are what they were, with new content: a new file
  // where the runner could give it the old owner and group, the old file
  // rewritten in place where not; no new file left beside either.
  void ExpectKept(const FileState& before, const std::string& path, const std::string& oldText, const Shape& shape,
                  const Runner& runner) {
    const FileState after = StateOf(path);
    EXPECT_EQ(after.isLink, shape.link);
    EXPECT_EQ(after.linkText, before.linkText);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode << " was " << before.mode;
    // Root gives any owner and group; nobody keeps his own files and gives
    // them only his groups, the game's among them.
    const bool mayChown = runner.uid == 0 || !shape.gameOwner;
    if (mayChown) {
      EXPECT_EQ(board_.ReadFile(OldFile()), oldText) << "not replaced";
    } else {
      EXPECT_EQ(board_.ReadFile(OldFile()), board_.ReadFile(path)) << "not rewritten in place";
    }
    for (const std::string& rel : FileNames(board_)) {
      EXPECT_FALSE(rel.ends_with(".new")) << rel;
    }
  }

  std::string elsewhere_;
};

TEST_F(ReplacedFilesTest, TheNodeFileKeepsWhatItWasAfterAVisitThatSellsTheFairy) {
  const std::string nodePath = board_.lordDir() + "INFO.1";
  for (const Runner& runner : kRunners) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + ", " + runner.name);
      board_.WritePlayers(players_);
      WriteLedger(board_, {EmptyRecordWithNoise()});
      OwnBoard(kNobody);
      NodeInfo node = Board::MakeNode(0, players_[0].name, 1);
      node.fairyFlag = true;
      const std::string oldText = JoinLines(node.Format());
      MakeFile(nodePath, shape, runner, oldText);
      const FileState before = StateOf(nodePath);

      RunResult r = Run(runner, board_.program(), BarterArgs(1), "sfy250\r q", dir_);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const auto ledger = ReadLedger(board_);
      ASSERT_EQ(ledger.size(), 1u);
      EXPECT_EQ(ledger[0].kind, 5) << "the fairy is listed";
      // The game reads the new text through the name it knows.
      EXPECT_NE(board_.ReadFile(nodePath).find("\r\nFAIRY NO\r\n"), std::string::npos);
      EXPECT_FALSE(board_.ReadNode(1).fairyFlag);
      ExpectKept(before, nodePath, oldText, shape, runner);
    }
  }
}

TEST_F(ReplacedFilesTest, BhinstsConfigurationKeepsWhatItWas) {
  const std::string configPath = board_.moduleDir() + "barthld.cfg";
  for (const Runner& runner : kRunners) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + ", " + runner.name);
      OwnBoard(kNobody);
      const std::string oldText = FormatConfig(board_.InstalledConfig());
      MakeFile(configPath, shape, runner, oldText);
      const FileState before = StateOf(configPath);

      RunResult r = Run(runner, InstallerPath(), {}, "c1Turgon\r0q", board_.moduleDir());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::vector<std::string> lines = SplitLines(board_.ReadFile(configPath));
      ASSERT_EQ(lines.size(), 7u);
      EXPECT_EQ(lines[0], "Turgon");
      EXPECT_EQ(lines[3], board_.lordDir()) << "the rest as it was";
      ExpectKept(before, configPath, oldText, shape, runner);
    }
  }
}

}  // namespace
}  // namespace bh::test
