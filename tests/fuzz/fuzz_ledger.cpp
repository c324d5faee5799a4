// The ledger barthld.dat and the player file as the module reads them at start
// and when it numbers items. The first two bytes of the input give the length of
// PLAYER.DAT, the bytes after it are PLAYER.DAT, the rest is the ledger; both may
// hold a partial record at the end. Reconciliation keeps the file's length,
// changes a record only by emptying it or by raising its seller level, and a
// second run finds nothing to change; FindItem numbers the whole records in use.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "lord/player_file.h"
#include "lord/player_record.h"
#include "module/selling/ledger.h"
#include "common/listing.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

using namespace bh::listing_layout;

bool IsClearedState(const bh::Listing& l) {
  return l.sellerIndex == -1 && l.sellerSecondName.empty() && l.sellerName.empty() &&
         l.sellerLevel == 0 && l.kind == 0 && l.weaponNumber == 0 && l.weaponName.empty() &&
         l.armourNumber == 0 && l.armourName.empty() && l.charmCount == 0 && l.gemCount == 0 &&
         l.kidCount == 0 && l.price == 0;
}

// Only the two level bytes differ, and the level went up.
bool OnlyLevelRaised(const uint8_t* before, const uint8_t* after) {
  for (size_t i = 0; i < kSize; ++i) {
    if (i == kSellerLevel || i == kSellerLevel + 1) continue;
    if (before[i] != after[i]) return false;
  }
  return bh::DecodeFixed16(after + kSellerLevel) > bh::DecodeFixed16(before + kSellerLevel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh::fuzz;
  if (size < 2) return 0;
  const size_t playerLength = std::min(static_cast<size_t>(data[0] | (data[1] << 8)), size - 2);
  const std::string players(reinterpret_cast<const char*>(data + 2), playerLength);
  const std::string ledger(reinterpret_cast<const char*>(data + 2 + playerLength),
                           size - 2 - playerLength);

  ClearScratch();
  bh::ModuleConfig config;
  config.lordDir = ScratchDir();
  config.dataDir = ScratchDir();
  const std::string ledgerPath = bh::LedgerPath(config);
  PutFile(config.lordDir + bh::kPlayerFileName, players);
  PutFile(ledgerPath, ledger);

  bh::ReconcileLedger(config);
  const std::string once = GetFile(ledgerPath);
  Check(once.size() == ledger.size());
  const size_t records = ledger.size() / kSize;
  const auto* before = reinterpret_cast<const uint8_t*>(ledger.data());
  const auto* after = reinterpret_cast<const uint8_t*>(once.data());
  for (size_t r = 0; r < records; ++r) {
    const uint8_t* b = before + r * kSize;
    const uint8_t* a = after + r * kSize;
    if (std::memcmp(a, b, kSize) == 0) continue;
    Check(IsClearedState(bh::Listing::Decode(a)) || OnlyLevelRaised(b, a));
  }
  Check(once.compare(records * kSize, std::string::npos, ledger, records * kSize) == 0);

  bh::ReconcileLedger(config);
  Check(GetFile(ledgerPath) == once);

  // The numbering: the n-th whole record whose seller index is not -1 is item n.
  std::vector<size_t> inUse;
  for (size_t r = 0; r < records; ++r) {
    if (bh::DecodeFixed16(after + r * kSize + kSellerIndex) != -1) inUse.push_back(r);
  }
  Check(!bh::FindItem(config, 0) && !bh::FindItem(config, -1));
  for (size_t n = 1; n <= inUse.size() + 1; ++n) {
    const auto found = bh::FindItem(config, static_cast<int32_t>(n));
    if (n > inUse.size()) {
      Check(!found);
      break;
    }
    Check(found && found->first == inUse[n - 1]);
    Check(found->second.Encode() == bh::Listing::Decode(after + inUse[n - 1] * kSize).Encode());
  }
  return 0;
}
