#include "module/selling/ledger.h"
#include "module/atm/second_bank.h"
#include "module/visit.h"

namespace bh {

// At most two passes: a pass that has to create the second bank's file runs the
// whole start-up once more, and that second pass loads (or, should the file
// have vanished again, makes) the caller's record without asking for a third.
void DataStartUp(Visit& visit) {
  constexpr int kPasses = 2;
  for (int pass = 1; pass <= kPasses; ++pass) {
    ReconcileLedger(visit.config);
    if (visit.config.secondBankFlag != 1) return;
    if (LoadSecondBank(visit, /*mayCreateFile=*/pass < kPasses) == SecondBankLoad::kLoaded) return;
  }
}

}  // namespace bh
