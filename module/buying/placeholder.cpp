// Temporary: replaced by the buy counter.
#include "module/counters.h"
namespace bh {
void BuyCounter(Visit&) {}
}  // namespace bh
