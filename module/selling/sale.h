// The rules of a sale, apart from the screens that ask for one: the listing a
// seller's goods make and the record he is left with. The sale flows and the
// demo board's goods both come from here.
#pragma once

#include <cstdint>

#include "lord/player_record.h"
#include "common/listing.h"

namespace bh {

struct Sale {
  Listing listing;
  // The seller's record without the goods. A fairy lives in the node file, so
  // its sale leaves the record as it was.
  PlayerRecord seller;
};

// `quantity` counts for charm, gems and kids (1 to what he holds); weapon,
// armour, horse and fairy go whole.
Sale MakeSale(const PlayerRecord& seller, int16_t sellerIndex, ItemKind kind, int16_t quantity,
              int32_t price);

}  // namespace bh
