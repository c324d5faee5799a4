// The seven purchase flows. Each runs the same steps: the ownership check, the
// funds check, the check that every sum still fits its field, and then, under
// the ledger's lock, the re-read of the chosen record, the emptied record, the
// buyer's goods and gold, and the seller's mail. Only the kind's own rules differ.
#include <array>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "common/files.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "common/trade_record.h"
#include "lord/mail.h"
#include "module/buying/buying.h"
#include "module/selling/equipment.h"
#include "module/selling/ledger.h"
#include "module/trade.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

using Lines = std::initializer_list<std::string>;

// What a purchase changes once the record is known to hold the listing still:
// the buyer's goods (in his record, or in the node file for a fairy) and the
// kind's own fields of the record.
struct Handover {
  std::function<void(PlayerRecord&, NodeInfo&)> giveGoods;
  std::function<void(Listing&)> emptyKindFields;
};

Terminal& PurchaseScreen(Visit& visit) {
  Terminal& t = visit.terminal();
  t.SetColor(2, 0);
  t.ClearScreen();
  t.PrintLine();
  return t;
}

// The colour the "<MORE>" of a refusal comes in: most refusals go back to
// green for it, the horse's and the fairy's keep the refusal's light red.
enum class MoreIn { kGreen, kRed };

void Refusal(Terminal& t, Lines lines, MoreIn more) {
  t.SetColor(12, 0);
  for (const std::string& line : lines) t.PrintLine(line);
  if (more == MoreIn::kGreen) t.SetColor(2, 0);
  t.PrintLine();
  Pause(t);
}

bool CanPay(Terminal& t, const PlayerRecord& buyer, const Listing& chosen, const char* noun) {
  if (buyer.goldInHand >= chosen.price) return true;
  Refusal(t, {std::string("  You don't have enough money to cover the cost of the ") + noun + "!"},
          MoreIn::kGreen);
  return false;
}

// A sum goes into a signed 16-bit field of the player record, the gold into a
// signed 32-bit one; past their range the game would read a wrapped, negative
// value, so such a purchase is refused before anything changes.
bool CanCarry(Terminal& t, const PlayerRecord& buyer, const Listing& chosen,
              std::initializer_list<int64_t> sums16) {
  bool fits = int64_t{buyer.goldInHand} - chosen.price >= std::numeric_limits<int32_t>::min() &&
              int64_t{buyer.goldInHand} - chosen.price <= std::numeric_limits<int32_t>::max();
  for (int64_t sum : sums16) {
    fits = fits && sum >= std::numeric_limits<int16_t>::min() &&
           sum <= std::numeric_limits<int16_t>::max();
  }
  if (fits) return true;
  Refusal(t, {"  You couldn't carry any more than you already have!"}, MoreIn::kGreen);
  return false;
}

// Re-reads the chosen record under the ledger's exclusive lock and, when it
// still holds the listing the buyer confirmed, completes the purchase before the
// lock goes. The writes come in the order that can only lose value should the
// run die between two of them: the record emptied (the goods leave the ledger),
// the buyer's node file for a fairy and his record (goods in, gold out), then
// the seller's payment. A failed step undoes the ones before it. False, with
// nothing changed, when another node bought it or the record now holds
// something else. The lock is gone when this returns; no key is awaited while
// it is held.
bool SettleUnderLock(Visit& visit, const Listing& chosen, uint64_t slot, const Handover& handover) {
  using listing_layout::kSize;
  os::File ledger = os::OpenShared(LedgerPath(visit.config), os::Access::kReadWrite);
  {
    os::ExclusiveLock lock(ledger);
    std::array<uint8_t, kSize> before{};
    if (!ReadRecord(ledger, slot, kSize, before.data())) return false;
    Listing record = Listing::Decode(before.data());
    if (!record.SameListing(chosen)) return false;

    PlayerRecord buyer = visit.player();
    NodeInfo node = visit.door.info();
    buyer.goldInHand -= chosen.price;
    handover.giveGoods(buyer, node);

    // Only the common fields and the kind's own go back to empty; the other
    // kinds' fields keep whatever the record holds.
    ClearCommonFields(record);
    handover.emptyKindFields(record);
    const auto emptied = record.Encode();

    const bool fairy = node.fairyFlag != visit.door.info().fairyFlag;
    const std::string ledgerPath = LedgerPath(visit.config);
    TradeRecord intent = NewTradeRecord(visit, "purchase");
    AddParty(intent, "buyer", visit.caller.recordNumber(), visit.player().name);
    AddParty(intent, "seller", chosen.sellerIndex, chosen.sellerName);
    intent.goods = GoodsText(chosen);
    intent.price = chosen.price;
    intent.writes.push_back({TradeWriteKind::kRecord, ledgerPath, slot * kSize,
                             std::string(before.begin(), before.end()),
                             std::string(emptied.begin(), emptied.end())});
    // The buyer's side is the merge of the purchase with what his files hold now.
    const TradeWrite fairyWrite = fairy ? FairyWrite(visit, true) : TradeWrite{};
    const TradeWrite buyerWrite = CallerWrite(visit, buyer);
    if (fairy) intent.writes.push_back(fairyWrite);
    intent.writes.push_back(buyerWrite);
    intent.writes.push_back({TradeWriteKind::kMail, MailPath(visit.config.lordDir, chosen.sellerIndex), 0, {},
                             JoinLines(SaleNotification(visit.door.info().handle, chosen))});

    // Each write on the disk before the next starts: the listing emptied
    // before the goods are given, the gold taken before the seller is paid.
    TradeWrites trade(visit, intent);
    trade.Then(
        [&] {
          WriteRecord(ledger, slot, kSize, emptied.data());
          os::MakeDurable(ledger);
        },
        [&] {
          WriteRecord(ledger, slot, kSize, before.data());
          os::MakeDurable(ledger);
        });
    if (fairy) WriteNodeFileStep(trade, visit, node, fairyWrite);
    WriteCallerStep(trade, visit, buyerWrite);
    trade.Then([&] { NotifySeller(visit.config, visit.door.info().handle, chosen); });
    AdoptCallerWrite(visit, buyerWrite);
    if (fairy) visit.door.AdoptFairy(node.fairyFlag);
    trade.Done();
  }
  ledger.CloseAfterCommit();
  return true;
}

void AlreadySold(Visit& visit, const Listing& chosen) {
  visit.log.Event(AsReadInTheGame(visit.player().name) + " could not buy " + GoodsText(chosen) + " from " +
                  AsReadInTheGame(chosen.sellerName) + ": another node was first");
  Terminal& t = visit.terminal();
  t.SetColor(12, 0);
  t.PrintLine("  Sorry, somebody else has already bought that item!");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t);
}

// The common end of every flow once the checks have passed.
void Complete(Visit& visit, const Listing& chosen, uint64_t slot, const Handover& handover,
              Lines closing) {
  Terminal& t = visit.terminal();
  if (!SettleUnderLock(visit, chosen, slot, handover)) return AlreadySold(visit, chosen);
  visit.log.Event(AsReadInTheGame(visit.player().name) + " bought " + GoodsText(chosen) + " from " +
                  AsReadInTheGame(chosen.sellerName) + " for " + Decimal(chosen.price) + " gold");
  for (const std::string& line : closing) t.PrintLine(line);
  t.PrintLine();
  Pause(t);
}

// Weapon and armour: refused while the buyer holds one; the piece brings its
// strength.
void BuyEquipment(Visit& visit, const Listing& chosen, uint64_t slot, const Equipment& piece,
                  Lines refusal, const char* noun, const char* closing) {
  Terminal& t = PurchaseScreen(visit);
  const PlayerRecord& buyer = visit.player();
  if (buyer.*piece.number != 0) return Refusal(t, refusal, MoreIn::kGreen);
  if (!CanPay(t, buyer, chosen, noun)) return;
  const int16_t bonus = piece.bonus(chosen.*piece.listedNumber);
  if (!CanCarry(t, buyer, chosen, {int64_t{buyer.*piece.strength} + bonus})) return;
  Complete(visit, chosen, slot,
           {[&](PlayerRecord& p, NodeInfo&) {
              p.*piece.name = chosen.*piece.listedName;
              p.*piece.number = chosen.*piece.listedNumber;
              p.*piece.strength = static_cast<int16_t>(p.*piece.strength + bonus);
            },
            [&](Listing& l) {
              l.*piece.listedNumber = 0;
              (l.*piece.listedName).clear();
            }},
           {closing});
}

// Charm, gems and kids: the listed count adds to what the buyer holds.
void BuyCounted(Visit& visit, const Listing& chosen, uint64_t slot, int16_t PlayerRecord::*held,
                int16_t Listing::*count, const char* noun, Lines closing) {
  Terminal& t = PurchaseScreen(visit);
  const PlayerRecord& buyer = visit.player();
  if (!CanPay(t, buyer, chosen, noun)) return;
  if (!CanCarry(t, buyer, chosen, {int64_t{buyer.*held} + chosen.*count})) return;
  Complete(visit, chosen, slot,
           {[&](PlayerRecord& p, NodeInfo&) {
              p.*held = static_cast<int16_t>(p.*held + chosen.*count);
            },
            [&](Listing& l) { l.*count = 0; }},
           closing);
}

}  // namespace

void BuyWeapon(Visit& visit, const Listing& chosen, uint64_t slot) {
  BuyEquipment(visit, chosen, slot, kWeaponPiece,
               {"  You already have a weapon! Don't bother to look for any unless you get rid",
                "  your thing that you call a weapon!"},
               "weapon", "  You hand over the gold to the warrior, grab the weapon, and leave.");
}

void BuyArmour(Visit& visit, const Listing& chosen, uint64_t slot) {
  BuyEquipment(visit, chosen, slot, kArmourPiece,
               {"  You already have armour! Don't bother to look for any unless you get rid",
                "  your thing that you call armour!"},
               "armour", "  You hand over the gold to the warrior, grab the armour, and leave.");
}

void BuyCharm(Visit& visit, const Listing& chosen, uint64_t slot) {
  BuyCounted(visit, chosen, slot, &PlayerRecord::charm, &Listing::charmCount, "charm",
             {"  You hand over the gold to the warrior, then you learn the warriors tricks",
              "  on how to be very attractive and appealing to the opposite sex."});
}

void BuyHorse(Visit& visit, const Listing& chosen, uint64_t slot) {
  Terminal& t = PurchaseScreen(visit);
  const PlayerRecord& buyer = visit.player();
  if (buyer.horse != 0) {
    return Refusal(
        t, {"  You already have a good horse! Don't bother to look for one unless yours dies!"},
        MoreIn::kRed);
  }
  if (!CanPay(t, buyer, chosen, "horse")) return;
  if (!CanCarry(t, buyer, chosen, {})) return;
  Complete(visit, chosen, slot, {[](PlayerRecord& p, NodeInfo&) { p.horse = 1; }, [](Listing&) {}},
           {"  You hand over the gold to the warrior, then jump on the horse and ride off."});
}

// A fairy goes into the game's node file, which a visit from a BBS's drop file
// has not got: bought there, it would be paid for and never reach the caller.
void BuyFairy(Visit& visit, const Listing& chosen, uint64_t slot) {
  Terminal& t = PurchaseScreen(visit);
  if (visit.door.fromDropFile()) {
    return Refusal(t,
                   {"  A fairy can't find its way to you from here!  Buy it when you enter",
                    "  Barterhold from the realm."},
                   MoreIn::kRed);
  }
  if (visit.door.info().fairyFlag) {
    return Refusal(t,
                   {"  You already have a fairy! Don't bother to look for one unless yours flutters",
                    "  away!"},
                   MoreIn::kRed);
  }
  if (!CanPay(t, visit.player(), chosen, "fairy")) return;
  if (!CanCarry(t, visit.player(), chosen, {})) return;
  Complete(visit, chosen, slot,
           {[](PlayerRecord&, NodeInfo& n) { n.fairyFlag = true; }, [](Listing&) {}},
           {"  You hand over the gold to the warrior, then grab the fairy and put it in your pocket."});
}

void BuyGems(Visit& visit, const Listing& chosen, uint64_t slot) {
  BuyCounted(visit, chosen, slot, &PlayerRecord::gems, &Listing::gemCount, "gem(s)",
             {"  You hand over the gold to the warrior, then you feel quite rich because",
              "  of you newly aquired gems."});
}

void BuyKids(Visit& visit, const Listing& chosen, uint64_t slot) {
  BuyCounted(visit, chosen, slot, &PlayerRecord::kids, &Listing::kidCount, "kid(s)",
             {"  You hand over the gold to the warrior, then you take you new kids",
              "  to teach them how to be great warriors like you."});
}

}  // namespace bh
