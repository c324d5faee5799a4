// A trading visit broken into steps for the hang-up and fault tests: the keys
// of each step, the key after which its change is made, and snapshots of every
// file of a board to compare runs byte for byte.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tools/board.h"

namespace bh::test {

struct ScriptStep {
  std::string name;
  std::string keys;
  // How many of the step's keys are processed before its change is made (0:
  // the step changes nothing). A hang-up before that key leaves the step out.
  size_t commitAfter;
};

std::string ScriptKeys(const std::vector<ScriptStep>& steps);

// Steps whose change is made within the first `keys` keys of the script.
size_t StepsCommittedAfter(const std::vector<ScriptStep>& steps, size_t keys);

// Every regular file under the board's root by path relative to it, except the
// node files (rewritten with the time left at every exit) and the program.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const Board& board);
void RestoreSnapshot(const Board& board, const Snapshot& snapshot);

// Names of the files whose bytes differ or that exist in one snapshot only.
std::string DescribeDifference(const Snapshot& expected, const Snapshot& actual);

// The snapshot as a hang-up leaves it: the caller's record (record `record` of
// PLAYER.DAT) with the abort save's two status bytes cleared.
Snapshot WithStatusBytesCleared(Snapshot snapshot, size_t record = 0);

// Every regular file under the board's root by relative path, node files
// included: what a run may have left beside the board's own files.
std::set<std::string> FileNames(const Board& board);

// Waits until the program has sent nothing for a moment: it waits for a key.
void WaitForQuiet(Process& p);

// Types `keys` one by one, each only once the screen has answered the one
// before, so that the program has taken every key typed and then waits for
// the next. A key that draws no answer fails the test.
void TypeKeys(Process& p, const std::string& keys);

}  // namespace bh::test
