#include "module/visit.h"

namespace bh {

void DataStartUp(Visit& visit) { (void)visit; }

}  // namespace bh
