/*
 * Makes ledger records and keystrokes for purchase tests. Both record makers fill the raw bytes
 * with a repeating non-zero pattern, so that a test can tell whether bytes outside the named
 * fields were kept.
 */
#include "tests/support/buying_support.h"

namespace bh::test {

Listing MakeListing(const PlayerRecord& seller, int16_t sellerIndex, ItemKind kind, int32_t price) {
  Listing l;
  l.sellerIndex = sellerIndex;
  l.sellerSecondName = seller.secondName;
  l.sellerName = seller.name;
  l.sellerLevel = seller.level;
  l.kind = static_cast<int16_t>(kind);
  l.price = price;
  // Left-over values in the other kinds' fields, which a purchase must not touch.
  l.weaponNumber = 3;
  l.weaponName = "Old Axe";
  l.armourNumber = 4;
  l.armourName = "Old Coat";
  l.charmCount = 11;
  l.gemCount = 12;
  l.kidCount = 13;
  switch (kind) {
    case ItemKind::kWeapon:
      l.weaponNumber = 7;
      l.weaponName = "Battle Axe";
      break;
    case ItemKind::kArmour:
      l.armourNumber = 6;
      l.armourName = "Chain Mail";
      break;
    case ItemKind::kCharm: l.charmCount = 5; break;
    case ItemKind::kGems: l.gemCount = 8; break;
    case ItemKind::kKids: l.kidCount = 2; break;
    // These two kinds set no field of their own, so the left-over values above all stay.
    case ItemKind::kHorse:
    case ItemKind::kFairy: break;
  }
  for (size_t i = 0; i < l.raw.size(); ++i) l.raw[i] = static_cast<uint8_t>(0x40 + i % 13);
  return l;
}

Listing EmptyRecord() {
  Listing l;
  for (size_t i = 0; i < l.raw.size(); ++i) l.raw[i] = static_cast<uint8_t>(0x30 + i % 11);
  // Clearing comes after the fill, so the pattern cannot overwrite anything that clearing sets.
  ClearListing(l);
  return l;
}

// Item "3" with the default answer gives "b3", Return, "y".
std::string BuyKeys(const std::string& item, char answer) {
  return "b" + item + "\r" + std::string(1, answer);
}

}  // namespace bh::test
