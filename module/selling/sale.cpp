/*
 * Works out a sale in memory: the listing is filled from the seller's record, and a copy of that
 * record loses the goods. Nothing is written here, so the caller must store both halves.
 */
#include "module/selling/sale.h"

#include "module/selling/equipment.h"

namespace bh {

namespace {

struct Counted {
  int16_t PlayerRecord::*held;
  int16_t Listing::*listed;
};

// Charm is the default, so only the three counted kinds may be passed in.
Counted CountedFields(ItemKind kind) {
  switch (kind) {
    case ItemKind::kGems: return {&PlayerRecord::gems, &Listing::gemCount};
    case ItemKind::kKids: return {&PlayerRecord::kids, &Listing::kidCount};
    default: return {&PlayerRecord::charm, &Listing::charmCount};
  }
}

}  // namespace

Sale MakeSale(const PlayerRecord& seller, int16_t sellerIndex, ItemKind kind, int16_t quantity,
              int32_t price) {
  Sale sale{{}, seller};
  Listing& l = sale.listing;
  ClearListing(l);
  // The seller's identity as it stands now: the start-up reconciliation checks
  // it against his record later.
  l.sellerIndex = sellerIndex;
  l.sellerSecondName = seller.secondName;
  l.sellerName = seller.name;
  l.sellerLevel = seller.level;
  l.kind = static_cast<int16_t>(kind);
  l.price = price;
  PlayerRecord& left = sale.seller;
  switch (kind) {
    case ItemKind::kWeapon:
    case ItemKind::kArmour: {
      const Equipment& piece = kind == ItemKind::kWeapon ? kWeaponPiece : kArmourPiece;
      l.*piece.listedNumber = seller.*piece.number;
      l.*piece.listedName = seller.*piece.name;
      // Worked out from the untouched seller, so clearing the number in the copy cannot affect it:
      // strength 50 with weapon 3 leaves 30.
      left.*piece.strength =
          static_cast<int16_t>(seller.*piece.strength - piece.bonus(seller.*piece.number));
      left.*piece.number = 0;
      left.*piece.name = piece.leftWith;
      break;
    }
    case ItemKind::kCharm:
    case ItemKind::kGems:
    case ItemKind::kKids: {
      const Counted fields = CountedFields(kind);
      l.*fields.listed = quantity;
      // Quantity is not checked here: 4 of 10 gems leaves 6, but more than he holds would leave a
      // negative count.
      left.*fields.held = static_cast<int16_t>(seller.*fields.held - quantity);
      break;
    }
    case ItemKind::kHorse:
      left.horse = 0;
      break;
    // The listing's kind alone stands for the fairy; the caller clears its flag.
    case ItemKind::kFairy:
      break;
  }
  return sale;
}

}  // namespace bh
