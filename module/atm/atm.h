// The ATM: its screen and command loop, the two account pickers, and the four
// transfer screens between gold in hand and a bank. A transfer changes the
// visit's records in memory and writes them at once (the exit chain writes them
// again at the end).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bh {

struct Visit;

// The Main Road's Y key.
void AtmMenu(Visit& visit);

// The length of the rule on the ATM's screens.
inline constexpr size_t kAtmRuleLength = 53;

class Terminal;
// The heading of the pickers and the transfer screens: the screen cleared, two
// empty lines and the machine's name in white, the rule in light magenta, and
// green for what follows.
void AtmHeading(Terminal& t);

// Only reached when the second bank takes part.
void DepositPicker(Visit& visit);
void WithdrawPicker(Visit& visit);

void DepositToSecondBank(Visit& visit);
void DepositToLordBank(Visit& visit);
void WithdrawFromSecondBank(Visit& visit);
void WithdrawFromLordBank(Visit& visit);

// The largest value a balance may hold.
inline constexpr int32_t kBalanceCap = 2147483647;

enum class TransferOutcome {
  kNothing,   // an amount below 1: the screen ends without a word
  kTooMuch,   // more than the source holds: refused, nothing changes
  kMoved,     // the whole amount moved
  kCapped,    // the destination filled to the cap; `moved` is what left the source
};

struct TransferResult {
  TransferOutcome outcome;
  int32_t moved;
};

// The decision of a transfer screen for the typed `amount`, applied to the two
// balances. The amount 1 means the whole source balance.
TransferResult MoveGold(int32_t amount, int32_t& source, int32_t& destination);

}  // namespace bh
