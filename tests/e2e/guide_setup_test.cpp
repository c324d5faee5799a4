// The sysop's guide followed as it is written, as root, on a fresh board: the
// commands of its installation (each one checked to stand in the guide word
// for word), with the guide's /srv/bbs placed in a temporary directory, its
// nodes' user "bbs" played by a throwaway system user, and the package's
// /usr/bin played by a directory holding the built programs. Then the guide's
// own test visit as that user plays, and the check finds no file the nodes
// cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/os.h"
#include "tests/support/board_fixture.h"
#include "tests/support/nodes_user.h"

namespace bh::test {
namespace {

std::string Guide() {
  std::ifstream in(BARTERHOLD_GUIDE_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The guide's node file for the test visit, written as the nodes' user.
const std::string kNodeFileCommand =
    "runuser -u bbs -- sh -c \"printf '0\\r\\n3\\r\\nRIP NO\\r\\nFAIRY NO\\r\\n60\\r\\nSysop\\r\\nSysop\\r\\n\\r\\n0\\r\\n0"
    "\\r\\n0\\r\\nFOSSIL\\r\\nMULTINODE\\r\\nCLEAN MODE OFF\\r\\n' > /srv/bbs/lord/INFO.9\"";

// The guide's commands for a fresh board, in its order: steps 2, 3 to 7 (by
// the scripted form of steps 3 to 6), then its test visit.
const std::vector<std::string> kSetup = {
    "mkdir -p /srv/bbs/barter",
    "ln -s /usr/bin/BARTER /srv/bbs/barter/BARTER",
    "chown bbs:bbs /srv/bbs/barter",
    "chown -R bbs:bbs /srv/bbs/lord",
    "cd /srv/bbs/barter",
    "printf 'c1Your Name\\r2Your BBS\\r3/srv/bbs/lord\\r4/srv/bbs/barter\\r5n0iq' | BHINST",
    "BHINST --check",
    kNodeFileCommand,
};
const std::string kVisit = "runuser -u bbs -- /srv/bbs/barter/BARTER 9 /srv/bbs/lord/";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

class GuideSetupTest : public ::testing::Test {
 protected:
  GuideSetupTest() : dir_(MakeTempDir()) {}
  ~GuideSetupTest() override { RemoveTree(dir_); }

  // A guide command as it runs here.
  std::string Here(const std::string& command, const os::UserIdentity& nodes) const {
    std::string c = Replaced(command, "/srv/bbs", dir_ + "/srv/bbs");
    c = Replaced(c, "/usr/bin/", dir_ + "/usr/bin/");
    c = Replaced(c, "bbs:bbs", nodes.name + ":" + nodes.name);
    return Replaced(c, "runuser -u bbs ", "runuser -u " + nodes.name + " ");
  }

  std::string dir_;
};

TEST_F(GuideSetupTest, TheGuidesSetupAsRootLeavesABoardTheNodesUserPlaysOn) {
  std::string why;
  const std::optional<os::UserIdentity> nodes = NodesUser(&why);
  if (!nodes) GTEST_SKIP() << why;
  if (::access("/usr/sbin/runuser", X_OK) != 0 && ::access("/sbin/runuser", X_OK) != 0) {
    GTEST_SKIP() << "no runuser, which the guide's test visit uses";
  }
  const std::string guide = Guide();
  for (const std::string& command : kSetup) EXPECT_NE(guide.find("    " + command + "\n"), std::string::npos) << command;
  ASSERT_NE(guide.find("    " + kVisit + "\n"), std::string::npos) << kVisit;

  // A fresh board as LORD's installation leaves it, unpacked by root: LORD's
  // directory with its players, nothing of Barterhold. The programs as the
  // package installs them, and BHINST on the path.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  std::filesystem::create_directories(dir_ + "/srv/bbs");
  Board lord(dir_ + "/srv/bbs");
  lord.WritePlayers({Board::MakePlayer("Gwendolyn", 5), Board::MakePlayer("`!Hrothgar", 8)});
  std::filesystem::remove_all(lord.moduleDir());
  std::filesystem::create_directories(dir_ + "/usr/bin");
  std::filesystem::create_symlink(BarterPath(), dir_ + "/usr/bin/BARTER");
  std::filesystem::create_symlink(InstallerPath(), dir_ + "/usr/bin/BHINST");
  const std::string path = "PATH=" + dir_ + "/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin";

  std::string script;
  for (const std::string& command : kSetup) script += Here(command, *nodes) + "\n";
  RunResult setup = bh::test::Run("/bin/sh", {"-ec", script}, "", {path});
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err;
  EXPECT_NE(setup.out.find("Checked for the nodes' user " + nodes->name + " (the owner of " + lord.moduleDir() +
                           "): barthld.cfg, PLAYER.DAT (2 records), 0 mail files, 3RDPARTY.DAT: no findings.\n"),
            std::string::npos)
      << setup.out;

  const int16_t fights = lord.Player(0).forestFights;
  RunResult visit = bh::test::Run("/bin/sh", {"-c", Here(kVisit, *nodes)}, "q", {path}, lord.moduleDir());
  EXPECT_EQ(visit.exitCode, 0) << visit.err;
  EXPECT_NE(visit.out.find("Your command, "), std::string::npos) << "the Main Road";
  EXPECT_EQ(lord.Player(0).forestFights, fights - 1) << "a real visit, as the guide says";

  // What the visit made is the nodes' user's, and the check, as root, says so.
  struct stat st {};
  ASSERT_EQ(::stat((lord.moduleDir() + "barthld.dat").c_str(), &st), 0) << "the first visit made the ledger";
  EXPECT_EQ(st.st_uid, nodes->uid);
  RunResult check = bh::test::Run(dir_ + "/usr/bin/BHINST", {"--check"}, "", {}, lord.moduleDir());
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find(": no findings.\n"), std::string::npos) << check.out;
  RunResult asNodes = RunAs(*nodes, dir_ + "/usr/bin/BHINST", {"--check"}, "", lord.moduleDir());
  EXPECT_EQ(asNodes.exitCode, 0) << asNodes.out << asNodes.err;
}

}  // namespace
}  // namespace bh::test
