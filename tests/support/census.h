// Judging a trade by the census of the board: gold in hand, in the game's bank,
// in the second bank and in payments waiting in mail; each kind of goods held
// plus listed; fairies in the node files plus listed. A trade moves value
// between files, so the census of a board is the same before and after any
// number of whole trades; only a run cut short between two writes of one trade
// may leave it lower, by what that trade moves. It must never be higher.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/board.h"
#include "tools/stress_check.h"

namespace bh::test {

using stress::Census;

// The census of a test board: every character on a node of his own, so the
// fairies are those of the node files.
Census BoardCensus(const Board& board);

// A movement of the census that a run may leave, named for the report.
struct AllowedLoss {
  std::string name;
  Census movement;
};

// Passes when `after` holds exactly what `before` held and its files are whole
// (no torn ledger record, no broken mail message); the failure names every
// total that moved.
::testing::AssertionResult SameCensus(const Census& before, const Census& after);

// Passes when the files are whole, nothing was created, and the movement from
// `before` to `after` is none or exactly one of `allowed`; on success
// *which (when given) is the name of that loss, or "" for none.
::testing::AssertionResult NoneOrOneOf(const Census& before, const Census& after,
                                       const std::vector<AllowedLoss>& allowed,
                                       std::string* which = nullptr);

}  // namespace bh::test
