#include <cstdint>

#include "common/files.h"
#include "common/os.h"
#include "module/selling/selling.h"
#include "module/selling/ledger.h"
#include "module/selling/show_listing.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

void NothingForSale(Terminal& t) {
  t.PrintLine();
  t.SetColor(10, 0);
  t.PrintLine("  Sorry, but there is nothing for sale at the moment.");
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t);
}

}  // namespace

// The ledger is read one record at a time while the caller pages through it,
// without a lock: other nodes may list and buy meanwhile, and a record is shown
// as it stood when its turn came. Q at a pause ends the list there, so that a
// large market is not hundreds of keys long; every other key goes on.
void ListItems(Visit& visit) {
  Terminal& t = visit.terminal();
  t.ClearScreen();
  t.PrintLine();
  t.SetColor(13, 0);
  t.PrintLine("  You go over to the Barterhold Account book and read...");
  t.PrintLine();
  t.SetColor(2, 0);
  const std::string path = LedgerPath(visit.config);
  if (!os::FileExists(path)) return;
  os::File ledger = os::OpenShared(path, os::Access::kReadOnly);
  int32_t item = 0;
  uint8_t bytes[listing_layout::kSize];
  for (uint64_t index = 0; ReadRecord(ledger, index, sizeof bytes, bytes); ++index) {
    const Listing listing = Listing::Decode(bytes);
    if (listing.empty()) continue;
    ++item;
    ShowItem(t, item, listing);
    t.SetColor(2, 0);
    const char key = t.PauseMore();
    if (key == 'Q' || key == 'q') break;
  }
  ledger.Close();
  if (item == 0) NothingForSale(t);
}

}  // namespace bh
