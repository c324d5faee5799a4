// A trading visit broken into steps for the hang-up and fault tests: the keys
// of each step, the key after which its change is made, and snapshots of every
// file of a board to compare runs byte for byte.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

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

}  // namespace bh::test
