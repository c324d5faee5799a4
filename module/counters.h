// The counters reached from the Main Road and the start-up and end steps that
// the selling, buying and ATM folders provide. Each counter is called with the
// visit and returns to the Main Road, which redraws itself.
#pragma once

// The ATM's entry (AtmMenu) and the second bank's load and save steps
// (LoadSecondBank, SaveSecondBank) are declared by the ATM's folder; the
// start-up and exit steps still reach them through this header.
#include "module/atm/atm.h"
#include "module/atm/second_bank.h"

namespace bh {

struct Visit;
struct ModuleConfig;

// selling/
void ListItems(Visit& visit);
void SellCounter(Visit& visit);
// Checks the ledger against the player file at start and creates it if missing.
void ReconcileLedger(const ModuleConfig& config);

// buying/
void BuyCounter(Visit& visit);

}  // namespace bh
