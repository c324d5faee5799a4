#include "module/selling/show_listing.h"

#include "common/text.h"
#include "module/screen_parts.h"

namespace bh {

namespace {

// The 33 dashes above and below a listing.
const std::string kFrame = Rule(33, "-");

void KindLine(Terminal& t, const char* label, const std::string& value) {
  t.SetColor(2, 0);
  t.Print(label);
  t.SetColor(10, 0);
  t.PrintLine(value);
}

}  // namespace

void ShowListing(Terminal& t, const Listing& listing) {
  t.SetColor(1, 0);
  t.PrintLine(kFrame);
  t.SetColor(15, 0);
  t.Print("  FOR SALE BY : ");
  t.SetColor(10, 0);
  t.PrintLine(listing.sellerName);
  t.PrintLine();
  // Only the fields of the listing's own kind mean anything; a kind the ledger
  // should not hold gets no line rather than a guess.
  switch (static_cast<ItemKind>(listing.kind)) {
    case ItemKind::kWeapon: KindLine(t, "    WEAPON : ", listing.weaponName); break;
    case ItemKind::kArmour: KindLine(t, "    ARMOUR : ", listing.armourName); break;
    case ItemKind::kCharm: KindLine(t, "    CHARM  : ", Decimal(listing.charmCount)); break;
    case ItemKind::kHorse: KindLine(t, "    HORSE  : ", "1"); break;
    case ItemKind::kFairy: KindLine(t, "    FAIRY  : ", "1"); break;
    case ItemKind::kGems: KindLine(t, "    GEMS   : ", Decimal(listing.gemCount)); break;
    case ItemKind::kKids: KindLine(t, "    KIDS   : ", Decimal(listing.kidCount)); break;
  }
  t.SetColor(14, 0);
  t.Print("    PRICE  : ");
  t.PrintNumberLine(listing.price);
  t.SetColor(1, 0);
  t.PrintLine(kFrame);
}

void ShowItem(Terminal& t, int32_t itemNumber, const Listing& listing) {
  t.SetColor(12, 0);
  t.Print(" ITEM# : ");
  t.SetColor(15, 0);
  t.PrintNumberLine(itemNumber);
  ShowListing(t, listing);
}

}  // namespace bh
