// The start-up check of the ledger against the player file, as a rule on one
// record so that it can be applied in a single pass over each file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/selling/listing.h"

namespace bh {

// What the check needs of one player record, by record number.
struct SellerCheck {
  std::string secondName;
  int16_t level = 0;
};

// Brings one ledger record in line with the players of the player file:
//  - an empty record (sellerIndex -1) is left alone;
//  - a seller index past the last player record is emptied;
//  - a seller whose level rose has the stored level raised to it;
//  - a seller whose level fell, or whose record now carries another second name
//    (compared byte for byte, letter case included), loses the listing.
// A negative index other than -1 names no player and is left as it is.
// Returns whether the record changed, that is, whether it must be written back.
bool ReconcileListing(Listing& listing, const std::vector<SellerCheck>& players);

}  // namespace bh
