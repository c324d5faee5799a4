// The payment line of a message in the game's mail: "`b" directly followed by
// a decimal amount, which the game credits to the player whose mail it is
// when it delivers the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The amount of a payment line ("`b" or "`B", an optional "-", digits and
// nothing else), or false when `line` is none.
bool PaymentAmount(std::string_view line, int64_t* amount);

// The payment line for `amount`: "`b" and the amount in plain decimal.
std::string PaymentLine(int64_t amount);

}  // namespace bh
