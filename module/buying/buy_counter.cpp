/*
 * Runs one visit to the counter from the typed item number to the hand-off to a purchase flow, and
 * changes no gold, goods or ledger record itself. The helpers only draw and ask, while BuyCounter
 * makes the decisions and returns at the first answer that rules a purchase out. One call handles
 * one item, so another try means entering the counter again.
 */
#include "module/buying/buying.h"
#include "module/screen_parts.h"
#include "module/selling/ledger.h"
#include "module/selling/show_listing.h"
#include "module/visit.h"

namespace bh {

namespace {

void DrawCounter(Terminal& t) {
  ScreenHeading(t, "  Barterhold ", "- Manager");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.SetColor(2, 0);
  t.PrintLine("  You walk up to the main counter and consult the book which reads");
  t.PrintLine("  \"Barterhold Accounts\".  You begin to read the book and the");
  t.PrintLine("  entries that are in it.  You then decide what you want to buy.");
  t.PrintLine();
  t.PrintLine();
}

TypedNumber AskItemNumber(Terminal& t) {
  t.Print("  So which item do you want to buy?");
  t.SetColor(8, 0);
  t.Print(" (0 to exit)");
  t.SetColor(2, 0);
  t.Print(" : ");
  t.SetColor(10, 0);
  const TypedNumber n = t.InputTypedNumber();
  t.PrintLine();
  return n;
}

void SecondLook(Terminal& t) {
  t.SetColor(2, 0);
  t.PrintLine();
  t.PrintLine("  Yeah, you had better take a second look at the list, you think to yourself");
  t.PrintLine();
  Pause(t);
}

void NoSuchItem(Terminal& t, int32_t n) {
  t.SetColor(2, 0);
  t.PrintLine();
  t.PrintLine("  You check the list to see where that item is located, but");
  t.Print("  then you realize that there is no item number ");
  t.SetColor(15, 0);
  t.PrintNumber(n);
  t.SetColor(2, 0);
  t.PrintLine(".");
  t.PrintLine();
  Pause(t);
}

// Shows the gold beside the item but doesn't compare it with the price: with 50 in hand and a
// price of 80 the buyer can still say yes, and the flow's CanPay then refuses.
bool ConfirmPurchase(Terminal& t, int32_t n, const Listing& listing, int32_t goldInHand) {
  ShowItem(t, n, listing);
  t.SetColor(2, 0);
  t.Print("  Gold on Hand : ");
  t.SetColor(14, 0);
  t.PrintNumberLine(goldInHand);
  t.PrintLine();
  return AreYouSure(t);
}

}  // namespace

void BuyCounter(Visit& visit) {
  Terminal& t = visit.terminal();
  DrawCounter(t);
  const TypedNumber typed = AskItemNumber(t);
  // Tested before typed.value is used, so an oversized entry is neither looked up nor taken for
  // the 0 that exits.
  if (typed.tooLarge) {
    t.SetColor(2, 0);
    t.PrintLine();
    return NumberTooLarge(t);
  }
  const int32_t n = typed.value;
  if (n == 0) return SecondLook(t);
  // A negative number leaves without a message or pause, so the lookup below only gets 1 or more.
  if (n < 0) return;

  // The scan holds no lock and the ledger is closed again before the question:
  // the flow checks the record afresh under the lock before it changes anything.
  const auto found = FindItem(visit.config, n);
  if (!found) return NoSuchItem(t, n);
  // Both names refer into found, which must outlive the flow called below because the listing is
  // passed on by reference.
  const auto& [slot, listing] = *found;

  if (!ConfirmPurchase(t, n, listing, visit.player().goldInHand)) return;
  switch (static_cast<ItemKind>(listing.kind)) {
    case ItemKind::kWeapon: return BuyWeapon(visit, listing, slot);
    case ItemKind::kArmour: return BuyArmour(visit, listing, slot);
    case ItemKind::kCharm: return BuyCharm(visit, listing, slot);
    case ItemKind::kHorse: return BuyHorse(visit, listing, slot);
    case ItemKind::kFairy: return BuyFairy(visit, listing, slot);
    case ItemKind::kGems: return BuyGems(visit, listing, slot);
    case ItemKind::kKids: return BuyKids(visit, listing, slot);
  }
  // Any other kind is shown but cannot be bought.
}

}  // namespace bh
