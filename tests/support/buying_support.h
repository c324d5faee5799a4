// Listings for the buying tests, the ledger files they go into, and the keys a
// caller types to buy an item from the Main Road.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/listing.h"
#include "lord/player_record.h"
#include "tests/support/ledger_files.h"
#include "tools/board.h"

namespace bh::test {

// A listing of `seller` (record `sellerIndex`) that the start-up keeps: his
// second name and level, the kind, its own fields filled, the price.
Listing MakeListing(const PlayerRecord& seller, int16_t sellerIndex, ItemKind kind, int32_t price);

// An empty record whose bytes are not all zero, as left-overs in real ledgers are.
Listing EmptyRecord();

// "b", the item number, Return, then the answer at "(Y/N)".
std::string BuyKeys(const std::string& item, char answer = 'y');

}  // namespace bh::test
