// Listings for the selling tests, made from board players, and the ledger
// files they go into. Header only, so that any test binary can use it without
// depending on the link order of the libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lord/player_record.h"
#include "common/listing.h"
#include "tests/support/ledger_files.h"
#include "tools/board.h"

namespace bh::test {

// MakeListing: a listing in use by `seller` (record `index` of the player file).
// EmptyRecordWithNoise: an empty record whose bytes are all distinctive, so that
// any write to it shows.

inline Listing MakeListing(int16_t index, const PlayerRecord& seller, ItemKind kind, int32_t price) {
  Listing l;
  ClearListing(l);
  l.sellerIndex = index;
  l.sellerSecondName = seller.secondName;
  l.sellerName = seller.name;
  l.sellerLevel = seller.level;
  l.kind = static_cast<int16_t>(kind);
  l.price = price;
  switch (kind) {
    case ItemKind::kWeapon: l.weaponNumber = seller.weaponNumber; l.weaponName = seller.weaponName; break;
    case ItemKind::kArmour: l.armourNumber = seller.armourNumber; l.armourName = seller.armourName; break;
    case ItemKind::kCharm: l.charmCount = 5; break;
    case ItemKind::kGems: l.gemCount = 3; break;
    case ItemKind::kKids: l.kidCount = 1; break;
    default: break;
  }
  return l;
}

inline Listing EmptyRecordWithNoise() {
  Listing l;
  for (size_t i = 0; i < l.raw.size(); ++i) l.raw[i] = static_cast<uint8_t>(0x30 + i % 41);
  l.raw[0] = 0xFF;
  l.raw[1] = 0xFF;
  return Listing::Decode(l.raw.data());
}

}  // namespace bh::test
