// The selling folder's two counters reached from the Main Road: List Items and
// the sell counter. Each is called with the visit and returns to the Main
// Road, which redraws itself.
#pragma once

namespace bh {

struct Visit;

void ListItems(Visit& visit);
void SellCounter(Visit& visit);

}  // namespace bh
