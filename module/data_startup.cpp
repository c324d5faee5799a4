#include "module/counters.h"
#include "module/visit.h"

namespace bh {

void DataStartUp(Visit& visit) {
  ReconcileLedger(visit.config);
  if (visit.config.secondBankFlag == 1) LoadSecondBank(visit);
}

}  // namespace bh
