// One listing as a framed block, the same on the list of items and at the buy
// counter, so that what a caller reads in one place he finds in the other.
#pragma once

#include <cstdint>

#include "common/listing.h"
#include "module/door/terminal.h"

namespace bh {

// Prints the block: rule, seller, an empty line, the kind line (left out when
// the kind is none of 1 to 7), the price, rule. Leaves the colour at 1 (blue).
void ShowListing(Terminal& terminal, const Listing& listing);

// The listing under its item number: " ITEM# : " in light red, the number in
// white, then the block.
void ShowItem(Terminal& terminal, int32_t itemNumber, const Listing& listing);

}  // namespace bh
