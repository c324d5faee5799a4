/*
 * Turns census comparisons into test results whose failure text says what moved. Both checks first
 * demand that the files after the run are whole, since totals taken from damaged files prove
 * little, and then compare the two censuses through the stress checker.
 */
#include "tests/support/census.h"

namespace bh::test {

Census BoardCensus(const Board& board) { return stress::TakeCensus(board); }

namespace {

::testing::AssertionResult Whole(const Census& census) {
  if (census.faults.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the files are not whole:";
  for (const std::string& fault : census.faults) failure << "\n  " << fault;
  return failure;
}

}  // namespace

::testing::AssertionResult SameCensus(const Census& before, const Census& after) {
  // Only `after` is examined for faults; `before` is taken as given.
  if (auto whole = Whole(after); !whole) return whole;
  const std::vector<std::string> moved = stress::CompareCensus(before, after);
  if (moved.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the census moved by "
                                               << Describe(stress::Movement(before, after)) << ":";
  for (const std::string& line : moved) failure << "\n  " << line;
  return failure;
}

::testing::AssertionResult NoneOrOneOf(const Census& before, const Census& after,
                                       const std::vector<AllowedLoss>& allowed, std::string* which) {
  if (auto whole = Whole(after); !whole) return whole;
  const Census movement = stress::Movement(before, after);
  // Tested before the allowed losses, so a rise in value fails whatever the list holds.
  if (!stress::NothingCreated(movement)) {
    return ::testing::AssertionFailure() << "value was created: " << Describe(movement);
  }
  if (movement == Census{}) {
    if (which != nullptr) which->clear();
    return ::testing::AssertionSuccess();
  }
  for (const AllowedLoss& loss : allowed) {
    // The match must be exact: part of an allowed loss, or two of them added up, fails unless that
    // movement is listed too.
    if (movement == loss.movement) {
      if (which != nullptr) *which = loss.name;
      return ::testing::AssertionSuccess();
    }
  }
  // `which` is not written on this path, so it keeps what the caller had in it.
  auto failure = ::testing::AssertionFailure()
                 << "the census lost " << Describe(movement) << ", which no single trade's writes leave; allowed:";
  for (const AllowedLoss& loss : allowed) failure << "\n  " << loss.name << ": " << Describe(loss.movement);
  return failure;
}

}  // namespace bh::test
