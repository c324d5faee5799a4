// One listing as a framed block, the same on the list of items and at the buy
// counter, so that what a caller reads in one place he finds in the other.
#pragma once

#include "module/door/terminal.h"
#include "common/listing.h"

namespace bh {

// Prints the block: rule, seller, an empty line, the kind line (left out when
// the kind is none of 1 to 7), the price, rule. Leaves the colour at 1 (blue).
void ShowListing(Terminal& terminal, const Listing& listing);

}  // namespace bh
