#include "module/selling/ledger.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/coding.h"
#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "lord/player_file.h"

namespace bh {

namespace {

constexpr size_t kRecord = listing_layout::kSize;

// Calls fn(index, bytes) for every whole record of the open ledger in file
// order, reading in large chunks, until fn returns false. The count is taken
// once at the start, so a trailing partial record is never handed out.
template <typename Fn>
void ScanLedger(os::File& file, Fn fn) {
  constexpr uint64_t kChunkRecords = 400;
  const uint64_t count = RecordCount(file, kRecord);
  std::vector<uint8_t> chunk(kChunkRecords * kRecord);
  for (uint64_t first = 0; first < count; first += kChunkRecords) {
    const uint64_t wanted = std::min(kChunkRecords, count - first);
    const size_t got = file.ReadAt(first * kRecord, chunk.data(), wanted * kRecord) / kRecord;
    for (size_t i = 0; i < got; ++i) {
      if (!fn(first + i, chunk.data() + i * kRecord)) return;
    }
    if (got < wanted) return;  // shortened by another program meanwhile
  }
}

// A listing keeps its seller's second name in a field as wide as the player
// file's, so the two compare byte for byte.
static_assert(listing_layout::kSellerSecondNameCapacity == player_layout::kSecondNameCapacity);

// The common case read straight from the bytes, without decoding the record:
// a listing whose seller's record carries the same second name and the same
// level stays exactly as it is. Everything else goes through the full rule.
bool PlainlyUnchanged(const uint8_t* bytes, const std::vector<SellerCheck>& players) {
  using namespace listing_layout;
  const int16_t index = DecodeFixed16(bytes + kSellerIndex);
  if (index < 0 || static_cast<size_t>(index) >= players.size()) return false;
  const SellerCheck& seller = players[static_cast<size_t>(index)];
  if (DecodeFixed16(bytes + kSellerLevel) != seller.level) return false;
  const size_t length = std::min(size_t{bytes[kSellerSecondName]}, kSellerSecondNameCapacity);
  return length == seller.secondName.size() &&
         std::equal(seller.secondName.begin(), seller.secondName.end(), bytes + kSellerSecondName + 1);
}

// The second name and level of every player record, by record number, from one
// read of the player file.
std::vector<SellerCheck> ReadSellerChecks(const std::string& playerPath) {
  std::vector<SellerCheck> players;
  ForEachPlayer(playerPath, [&](uint64_t, const PlayerRecord& player) {
    players.push_back({player.secondName, player.level});
  });
  return players;
}

// The ledger is created with one empty record, so that a fresh board lists
// "nothing for sale" rather than nothing at all. It is created without
// truncation and filled under the lock: a node that finds the file missing at
// the same moment as another must not wipe a listing the other has just added.
void CreateMissingLedger(const std::string& ledgerPath) {
  if (os::FileExists(ledgerPath)) return;
  os::File file = os::OpenShared(ledgerPath, os::Access::kReadWrite, os::Create::kIfMissing);
  os::ExclusiveLock lock(file);
  if (file.Size() == 0) {
    Listing empty;
    ClearListing(empty);
    const auto bytes = empty.Encode();
    WriteEnd(file, 0, bytes.data(), bytes.size());
  }
  // A listing added later is made durable with its own barrier, which does
  // not reach the name of the file that holds it.
  if (file.created()) os::MakeDurable(file);
  file.Close();
}

}  // namespace

// One read of the player file and one of the ledger: the rule for each record
// depends only on that record and its seller's player record, so there is no
// need to go through the ledger once per player. The players are read under the
// ledger's lock, so that a listing added by a node whose caller is a brand-new
// character cannot meet a player list read before that character existed.
void ReconcileLedger(const ModuleConfig& config) {
  const std::string ledgerPath = LedgerPath(config);
  const std::string playerPath = config.lordDir + kPlayerFileName;
  if (os::FileExists(playerPath) && os::FileExists(ledgerPath)) {
    os::File ledger = os::OpenShared(ledgerPath, os::Access::kReadWrite);
    os::ExclusiveLock lock(ledger);
    const std::vector<SellerCheck> players = ReadSellerChecks(playerPath);
    std::vector<std::pair<uint64_t, std::array<uint8_t, kRecord>>> changes;
    ScanLedger(ledger, [&](uint64_t index, const uint8_t* bytes) {
      if (IsEmptyRecord(bytes) || PlainlyUnchanged(bytes, players)) return true;
      Listing listing = Listing::Decode(bytes);
      if (ReconcileListing(listing, players)) changes.emplace_back(index, listing.Encode());
      return true;
    });
    for (const auto& [index, bytes] : changes) WriteRecord(ledger, index, kRecord, bytes.data());
    ledger.Close();
  }
  CreateMissingLedger(ledgerPath);
}

std::optional<std::pair<uint64_t, Listing>> FindItem(const ModuleConfig& config,
                                                    int32_t itemNumber) {
  const std::string path = LedgerPath(config);
  if (itemNumber < 1 || !os::FileExists(path)) return std::nullopt;
  os::File file = os::OpenShared(path, os::Access::kReadOnly);
  std::optional<std::pair<uint64_t, Listing>> found;
  int32_t number = 0;
  ScanLedger(file, [&](uint64_t index, const uint8_t* bytes) {
    if (IsEmptyRecord(bytes) || ++number < itemNumber) return true;
    found.emplace(index, Listing::Decode(bytes));
    return false;
  });
  file.Close();
  return found;
}

uint64_t AddListing(const ModuleConfig& config, const Listing& listing) {
  os::File file = os::OpenShared(LedgerPath(config), os::Access::kReadWrite);
  os::ExclusiveLock lock(file);
  const auto bytes = listing.Encode();
  const uint64_t index = PlaceListing(file, bytes.data());
  file.CloseAfterCommit();
  return index;
}

}  // namespace bh
