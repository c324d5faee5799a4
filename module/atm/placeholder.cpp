// Temporary: replaced by the ATM and the second bank.
#include "module/counters.h"
namespace bh {
void AtmMenu(Visit&) {}
void LoadSecondBank(Visit&) {}
void SaveSecondBank(Visit&) {}
}  // namespace bh
