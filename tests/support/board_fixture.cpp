/*
 * Gives each test its own board directory and runs the real program against it. The constructor
 * makes and fills the directory, a visit or an interactive start adds the node file if there is
 * none and launches the program, and the destructor deletes the tree.
 */
#include "tests/support/board_fixture.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace bh::test {

std::string MakeTempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so templ then holds the
  // real path.
  std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/bhtest.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return templ;
}

void RemoveTree(const std::string& path) {
  // Depth first, because remove fails on a directory that still has entries. Symbolic links are
  // removed, not followed, so their targets stay.
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

::testing::AssertionResult EndedCleanlyUnderAFault(const RunResult& r) {
  if (r.timedOut) return ::testing::AssertionFailure() << "did not end in time";
  if (r.signal != 0) return ::testing::AssertionFailure() << "killed by signal " << r.signal;
  if (r.exitCode == 0) return ::testing::AssertionSuccess();
  if (r.exitCode != 1) return ::testing::AssertionFailure() << "exit code " << r.exitCode;
  if (r.err.find("I/O error: ") == std::string::npos &&
      r.err.find("The INFO.* file was ** NOT ** found!!!") == std::string::npos) {
    return ::testing::AssertionFailure() << "exit code 1 without a report of the failure";
  }
  return ::testing::AssertionSuccess();
}

std::string BarterPath() { return BARTERHOLD_BARTER_PATH; }
std::string InstallerPath() { return BARTERHOLD_BHINST_PATH; }

BoardTest::BoardTest() : dir_(MakeTempDir()), board_(dir_) {
  // The position here is the record number that Visit and Start take: 0 is Gwendolyn, 2 is Tomas.
  players_ = {Board::MakePlayer("Gwendolyn", 5), Board::MakePlayer("`!Hrothgar", 8),
              Board::MakePlayer("Tomas", 1)};
  board_.WritePlayers(players_);
  board_.WriteConfig(board_.InstalledConfig());
  board_.InstallProgram(BarterPath());
}

BoardTest::~BoardTest() { RemoveTree(dir_); }

std::vector<std::string> BoardTest::BarterArgs(int node) const {
  return {std::to_string(node), board_.lordDir()};
}

RunResult BoardTest::Visit(const std::string& keys, uint16_t record, int node,
                           const std::vector<std::string>& env) {
  // A node file already there is kept and `record` is then ignored, so a test can write its own
  // first.
  if (!board_.Exists(board_.lordDir() + "INFO." + std::to_string(node))) {
    board_.WriteNode(node, Board::MakeNode(record, players_.at(record).name, 1));
  }
  return bh::test::Run(board_.program(), BarterArgs(node), keys, env, dir_);
}

Process BoardTest::Start(uint16_t record, int node, const std::vector<std::string>& env) {
  if (!board_.Exists(board_.lordDir() + "INFO." + std::to_string(node))) {
    board_.WriteNode(node, Board::MakeNode(record, players_.at(record).name, 1));
  }
  return Process(board_.program(), BarterArgs(node), dir_, env);
}

}  // namespace bh::test
