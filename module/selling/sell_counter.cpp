#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/ending.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "module/selling/selling.h"
#include "module/screen_parts.h"
#include "module/selling/sale.h"
#include "module/selling/ledger.h"
#include "module/trade.h"
#include "module/visit.h"

namespace bh {

namespace {

constexpr char kPricePrompt[] = "  How much do you want to put it up for? : ";

// A line of the manager's words: green quotes around magenta speech.
void Saying(Terminal& t, const char* lead, const char* words) {
  t.SetColor(2, 0);
  t.Print(lead);
  t.Print("\"");
  t.SetColor(5, 0);
  t.Print(words);
  t.SetColor(2, 0);
  t.PrintLine("\"");
}

void MenuLine(Terminal& t, char first, const char* firstRest, char second, const char* secondRest) {
  t.SetColor(2, 0);
  t.Print("                          (");
  t.SetColor(5, 0);
  t.Print(std::string(1, first));
  t.SetColor(2, 0);
  t.Print(firstRest);
  t.SetColor(5, 0);
  t.Print(std::string(1, second));
  t.SetColor(2, 0);
  t.PrintLine(secondRest);
}

void DrawSellCounter(Visit& visit) {
  Terminal& t = visit.terminal();
  ScreenHeading(t, "  Barterhold ", "- Manager");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.SetColor(2, 0);
  t.PrintLine("  You walk up to the manager of this place, or at least who you think is");
  t.PrintLine("  the manager, and ask him if you can sell something here.  He then tells");
  Saying(t, "  you, ", "Let me see what you got to offer and I'll let ya!");
  t.PrintLine();
  t.PrintLine();
  Saying(t, "  ", "So what do you want to sell?");
  t.PrintLine();
  MenuLine(t, 'W', ")eapon        (", 'A', ")rmour");
  MenuLine(t, 'C', ")harm         (", 'H', ")orse");
  MenuLine(t, 'F', ")airy         (", 'G', ")ems");
  MenuLine(t, 'K', ")ids          (", 'N', ")evermind");
  t.PrintLine();
  t.PrintLine();
  CommandPrompt(t, "  Manager", "  (W,A,C,H,F,G,K,N) (? for menu)", visit.player().name);
}

// ---- The steps every sale flow shares ----

void StartSale(Terminal& t) {
  t.SetColor(2, 0);
  t.ClearScreen();
}

void Refuse(Terminal& t, const char* words) {
  t.PrintLine();
  Saying(t, "  ", words);
  t.PrintLine();
  Pause(t);
}

bool Confirmed(Terminal& t) {
  t.PrintLine();
  const bool yes = AreYouSure(t);
  t.PrintLine();
  return yes;
}

// Asks until the caller names between 1 and all of what he has; there is no
// way out but a valid amount.
int16_t AskQuantity(Terminal& t, const char* label, int16_t have, const char* refusal) {
  t.SetColor(2, 0);
  t.Print(label);
  t.SetColor(10, 0);
  t.PrintNumberLine(have);
  for (;;) {
    t.SetColor(2, 0);
    t.PrintLine();
    t.Print("  How many do you want to put up for sale? : ");
    t.SetColor(10, 0);
    const TypedNumber quantity = t.InputTypedNumber();
    t.PrintLine();
    if (quantity.tooLarge) {
      NumberTooLarge(t);
      continue;
    }
    if (quantity.value >= 1 && quantity.value <= have) return static_cast<int16_t>(quantity.value);
    t.SetColor(12, 0);
    t.PrintLine(refusal);
  }
}

// Asks until the price is at least 1 gold; there is no upper limit.
int32_t AskPrice(Terminal& t, const char* prompt) {
  for (;;) {
    t.SetColor(2, 0);
    t.PrintLine();
    t.Print(prompt);
    t.SetColor(10, 0);
    const TypedNumber price = t.InputTypedNumber();
    t.PrintLine();
    if (price.tooLarge) {
      NumberTooLarge(t);
      continue;
    }
    if (price.value >= 1) return price.value;
    t.SetColor(12, 0);
    t.PrintLine("  Sorry, too low!");
  }
}

// Told before the ledger is written: should the write fail, the run ends with
// the goods still in the caller's hands.
void Announce(Terminal& t) {
  t.SetColor(2, 0);
  t.PrintLine();
  t.PrintLine("  Ok then!  It'll be put up for sale right away!");
  t.PrintLine();
  Pause(t);
}

// A listing names its seller by a signed 16-bit record index, while the node
// file may name any record up to 65535. A record number above 32767 would be
// stored as a negative index: -1 would make the listing an empty record (the
// goods gone for nothing), any other value a listing whose seller can never be
// told or paid. Such a caller is turned away before anything is taken.
bool SellerFitsLedger(Visit& visit) {
  if (visit.door.info().recordNumber <= std::numeric_limits<int16_t>::max()) return true;
  Terminal& t = visit.terminal();
  StartSale(t);
  t.PrintLine();
  t.SetColor(12, 0);
  t.PrintLine("  The manager can't enter your name in his book: nothing can be sold here!");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t);
  return false;
}

// What the caller's goods make, with his identity as it stands now.
Sale SaleOf(Visit& visit, ItemKind kind, int16_t quantity, int32_t price) {
  return MakeSale(visit.player(), static_cast<int16_t>(visit.door.info().recordNumber), kind,
                  quantity, price);
}

// The goods leave the seller's record on disk (the node file, for a fairy)
// before the listing offers them: should the run die in between, they are lost,
// never both kept and for sale. A listing that cannot be written gives the
// record back.
// The sale's last write: the listing into the ledger's first empty record.
// Its place is known only under the ledger's lock, and goes on the trade's
// record, durably, before the listing is written there. The listing's own
// barrier comes after the lock: other nodes need not wait for the disk, and
// the listing is whole in the file for them already. Should that barrier
// fail, the record is given back under the lock again while it still holds
// this listing; once another node has changed it (bought the listing), the
// listing is theirs and the sale stands, the failure only reported.
void PutIntoTheLedger(Visit& visit, TradeWrites& trade, const std::array<uint8_t, listing_layout::kSize>& listed) {
  os::File ledger = os::OpenShared(LedgerPath(visit.config), os::Access::kReadWrite);
  uint64_t slot = 0;
  std::string before;
  {
    os::ExclusiveLock lock(ledger);
    slot = ListingPlace(ledger);
    before = BytesAtRecord(ledger, slot);
    trade.Place(1, slot * listing_layout::kSize, before);
    WriteListingAt(ledger, slot, listed.data());
  }
  try {
    os::MakeDurable(ledger);
  } catch (const Ending& failure) {
    std::optional<os::ExclusiveLock> lock;
    try {
      lock.emplace(ledger);
    } catch (const Ending&) {
      // Nothing can be given back without the lock: the listing stands in
      // the file, as the seller's record stands without the goods.
      os::ReportAfterCommit(failure);
      return;
    }
    if (BytesAtRecord(ledger, slot) != std::string(listed.begin(), listed.end())) {
      os::ReportAfterCommit(failure);
      return;
    }
    try {
      GiveRecordBack(ledger, slot, before);
    } catch (const Ending&) {
      // The first failure is the one to report.
    }
    throw;
  }
  ledger.CloseAfterCommit();
}

void PutUpForSale(Visit& visit, const Sale& sale) {
  const bool fairy = sale.listing.kind == static_cast<int16_t>(ItemKind::kFairy);
  NodeInfo node = visit.door.info();
  node.fairyFlag = false;
  TradeRecord record = NewTradeRecord(visit, "sale");
  AddParty(record, "seller", sale.listing.sellerIndex, sale.listing.sellerName);
  record.goods = GoodsText(sale.listing);
  record.price = sale.listing.price;
  // The goods' side is the merge of the sale with what the file holds now.
  const TradeWrite given = fairy ? FairyWrite(visit, false) : CallerWrite(visit, sale.seller);
  record.writes.push_back(given);
  const auto listed = sale.listing.Encode();
  record.writes.push_back({TradeWriteKind::kListing, LedgerPath(visit.config), 0, {},
                           std::string(listed.begin(), listed.end())});
  TradeWrites trade(visit, record);
  if (fairy) {
    WriteNodeFileStep(trade, visit, node, given);
  } else {
    WriteCallerStep(trade, visit, given);
  }
  trade.Then([&] { PutIntoTheLedger(visit, trade, listed); });
  if (fairy) {
    visit.door.AdoptFairy(false);
  } else {
    AdoptCallerWrite(visit, given);
  }
  trade.Done();
  visit.log.Event(AsReadInTheGame(sale.listing.sellerName) + " put up " + GoodsText(sale.listing) + " for " +
                  Decimal(sale.listing.price) + " gold");
}

// ---- The seven sale flows ----

// Weapon and armour go whole, with the strength they gave.
void SellEquipment(Visit& visit, ItemKind kind, int16_t PlayerRecord::*number, const char* refusal) {
  Terminal& t = visit.terminal();
  StartSale(t);
  if (visit.player().*number <= 0) return Refuse(t, refusal);
  if (!Confirmed(t)) return;
  const int32_t price = AskPrice(t, kPricePrompt);
  Announce(t);
  PutUpForSale(visit, SaleOf(visit, kind, 0, price));
}

// Charm, gems and kids: a count the caller holds, part of which he puts up.
void SellCounted(Visit& visit, ItemKind kind, int16_t PlayerRecord::*held, const char* refusal,
                 const char* quantityLabel, const char* tooMuch) {
  Terminal& t = visit.terminal();
  const int16_t have = visit.player().*held;
  StartSale(t);
  if (have < 1) return Refuse(t, refusal);
  if (!Confirmed(t)) return;
  const int16_t quantity = AskQuantity(t, quantityLabel, have, tooMuch);
  const int32_t price = AskPrice(t, kPricePrompt);
  Announce(t);
  PutUpForSale(visit, SaleOf(visit, kind, quantity, price));
}

void SellWeapon(Visit& visit) {
  SellEquipment(visit, ItemKind::kWeapon, &PlayerRecord::weaponNumber,
                "You don't have a weapon you fool!  Get outta here!");
}

void SellArmour(Visit& visit) {
  SellEquipment(visit, ItemKind::kArmour, &PlayerRecord::armourNumber,
                "You don't have any armour you fool!  Get outta here!");
}

void SellCharm(Visit& visit) {
  SellCounted(visit, ItemKind::kCharm, &PlayerRecord::charm,
              "You don't have any charm you fool!  Get outta here!", "  Your Charm : ",
              "  Sorry, you don't have that much charm!");
}

// Only a value of exactly 1 is a horse that can be sold; the game stores no
// other, and any other value leaves without a word.
void SellHorse(Visit& visit) {
  Terminal& t = visit.terminal();
  StartSale(t);
  if (visit.player().horse == 0) {
    return Refuse(t, "You don't have a horse you fool!  Get outta here!");
  }
  if (visit.player().horse != 1) return;
  if (!Confirmed(t)) return;
  const int32_t price = AskPrice(t, "  How much do you want to put your horse up for? : ");
  Announce(t);
  PutUpForSale(visit, SaleOf(visit, ItemKind::kHorse, 0, price));
}

// The fairy lives in the node file, not the player record. A visit from a
// BBS's drop file has no node file, so it cannot see the caller's fairy.
void SellFairy(Visit& visit) {
  Terminal& t = visit.terminal();
  StartSale(t);
  if (visit.door.fromDropFile()) {
    return Refuse(t, "Your fairy stays out in the realm; you've none to offer here!");
  }
  if (!visit.door.info().fairyFlag) {
    return Refuse(t, "You don't have a fairy you fool!  Get outta here!");
  }
  if (!Confirmed(t)) return;
  const int32_t price = AskPrice(t, "  How much do you want to put your fairy up for? : ");
  Announce(t);
  PutUpForSale(visit, SaleOf(visit, ItemKind::kFairy, 0, price));
}

void SellGems(Visit& visit) {
  SellCounted(visit, ItemKind::kGems, &PlayerRecord::gems,
              "You don't have any gems you fool!  Get outta here!", "  Your Gems : ",
              "  Sorry, you don't have that many gems!");
}

void SellKids(Visit& visit) {
  SellCounted(visit, ItemKind::kKids, &PlayerRecord::kids,
              "You don't have any kids you fool!  Get outta here!", "  Your Kids : ",
              "  Sorry, you don't have that many kids!");
}

}  // namespace

void SellCounter(Visit& visit) {
  for (;;) {
    DrawSellCounter(visit);
    const char command = MenuKey(visit.terminal(), "WACHFGKN?");
    if (command == '?') continue;
    if (command == 'N') return;
    if (!SellerFitsLedger(visit)) return;
    switch (command) {
      case 'W': return SellWeapon(visit);
      case 'A': return SellArmour(visit);
      case 'C': return SellCharm(visit);
      case 'H': return SellHorse(visit);
      case 'F': return SellFairy(visit);
      case 'G': return SellGems(visit);
      case 'K': return SellKids(visit);
      default: return;
    }
  }
}

}  // namespace bh
