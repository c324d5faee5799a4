// A fixture with a whole board in a fresh temporary directory: players, node 1,
// an installed configuration and the real BARTER linked into the module's
// directory. Visits type keys on standard input as a remote caller.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/board.h"
#include "tests/support/process.h"
#include "tests/support/screen.h"

namespace bh::test {

std::string MakeTempDir();

// A run with an injected file fault ended as the design wants: by itself, in
// time and without a signal, either normally or with exit code 1 and the
// failure reported (an I/O error, or a node file that could not be read).
::testing::AssertionResult EndedCleanlyUnderAFault(const RunResult& r);
void RemoveTree(const std::string& path);

// Paths of the built programs, given by the build.
std::string BarterPath();
std::string InstallerPath();

class BoardTest : public ::testing::Test {
 protected:
  BoardTest();
  ~BoardTest() override;

  // Writes node `node` for player `record` and runs BARTER there with `keys`.
  RunResult Visit(const std::string& keys, uint16_t record = 0, int node = 1,
                  const std::vector<std::string>& env = {});
  // Starts BARTER for an interactive test.
  Process Start(uint16_t record = 0, int node = 1, const std::vector<std::string>& env = {});
  std::vector<std::string> BarterArgs(int node) const;

  std::string dir_;
  Board board_;
  std::vector<PlayerRecord> players_;
};

}  // namespace bh::test
