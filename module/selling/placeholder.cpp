// Temporary: replaced by the sales ledger and sell counter.
#include "module/counters.h"
namespace bh {
void ListItems(Visit&) {}
void SellCounter(Visit&) {}
void ReconcileLedger(const ModuleConfig&) {}
}  // namespace bh
