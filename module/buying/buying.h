// The buy counter's purchase flows and the mail that tells and pays the seller.
// A flow works on the listing the buyer confirmed and the record index it was
// found at; it re-reads that record under the ledger's lock before it changes
// anything, because other nodes may have bought or refilled it since the scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/listing.h"

namespace bh {

struct Visit;

// The buy counter, the Main Road's B: the item asked for, shown and confirmed,
// then bought through its kind's flow.
void BuyCounter(Visit& visit);

void BuyWeapon(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyArmour(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyCharm(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyHorse(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyFairy(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyGems(Visit& visit, const Listing& chosen, uint64_t slot);
void BuyKids(Visit& visit, const Listing& chosen, uint64_t slot);

// The six lines of a sale notification, the fifth the seller's payment line
// ("`b" and the price). `buyerHandle` is written as the game passed it.
std::vector<std::string> SaleNotification(const std::string& buyerHandle, const Listing& listing);

// Appends the sale notification to the mail file of the listing's seller in
// the game directory. The seller's record itself is never touched: the game
// pays him when it delivers the message.
void NotifySeller(const ModuleConfig& config, const std::string& buyerHandle,
                  const Listing& listing);

}  // namespace bh
