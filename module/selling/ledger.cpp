#include "module/selling/ledger.h"

#include <algorithm>
#include <array>
#include <functional>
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
// order, until fn returns false. The reads are about a megabyte each, so that a
// ledger of a million records costs some 160 system calls rather than the
// thousands that small reads take; the count is taken once at the start, so a
// trailing partial record is never handed out.
template <typename Fn>
void ScanLedger(os::File& file, Fn fn) {
  constexpr uint64_t kChunkRecords = 6400;
  const uint64_t count = RecordCount(file, kRecord);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(kChunkRecords, count)) * kRecord);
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
// read of the player file, taken straight from the two fields: the rest of each
// record plays no part in the check.
std::vector<SellerCheck> ReadSellerChecks(const std::string& playerPath) {
  using namespace player_layout;
  std::vector<SellerCheck> players;
  os::File file = os::OpenShared(playerPath, os::Access::kReadOnly);
  players.reserve(static_cast<size_t>(RecordCount(file, kSize)));
  ForEachRecord(file, kSize, [&](uint64_t, const uint8_t* bytes) {
    players.push_back({DecodeString(bytes + kSecondName, kSecondNameCapacity), DecodeFixed16(bytes + kLevel)});
  });
  file.Close();
  return players;
}

// The records of the ledger that the rule would change against `players`: a
// listing whose seller has gone, holds another name or fell in level, or
// whose seller rose.
std::vector<uint64_t> RecordsToChange(os::File& ledger, const std::vector<SellerCheck>& players) {
  std::vector<uint64_t> found;
  ScanLedger(ledger, [&](uint64_t index, const uint8_t* bytes) {
    if (IsEmptyRecord(bytes) || PlainlyUnchanged(bytes, players)) return true;
    Listing listing = Listing::Decode(bytes);
    if (ReconcileListing(listing, players)) found.push_back(index);
    return true;
  });
  return found;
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
// need to go through the ledger once per player. That read takes no lock, so
// that callers who arrive together read side by side: on a settled ledger
// nothing is written and nobody waits. Only when a record must change is the
// exclusive lock taken, and then everything the rule looks at is read again
// under it, the player file and each record found, because both may have
// changed since the unlocked read: another node may have sold, bought or
// listed in between, and a listing by a brand-new character could otherwise
// meet a player list read before that character existed (a sale writes the
// seller's record before its listing, so under the lock every listing's seller
// is in the player file).
void ReconcileLedger(const ModuleConfig& config, const std::function<void()>& beforeLock) {
  const std::string ledgerPath = LedgerPath(config);
  const std::string playerPath = config.lordDir + kPlayerFileName;
  if (os::FileExists(playerPath) && os::FileExists(ledgerPath)) {
    std::vector<uint64_t> toChange;
    {
      const std::vector<SellerCheck> players = ReadSellerChecks(playerPath);
      os::File ledger = os::OpenShared(ledgerPath, os::Access::kReadWrite);
      toChange = RecordsToChange(ledger, players);
      ledger.Close();
    }
    if (!toChange.empty()) {
      if (beforeLock) beforeLock();
      os::File ledger = os::OpenShared(ledgerPath, os::Access::kReadWrite);
      os::ExclusiveLock lock(ledger);
      if (os::FileExists(playerPath)) {
        const std::vector<SellerCheck> players = ReadSellerChecks(playerPath);
        for (const uint64_t index : toChange) {
          std::array<uint8_t, kRecord> bytes{};
          if (!ReadRecord(ledger, index, kRecord, bytes.data()) || IsEmptyRecord(bytes.data())) continue;
          Listing listing = Listing::Decode(bytes.data());
          if (!ReconcileListing(listing, players)) continue;
          const auto changed = listing.Encode();
          WriteRecord(ledger, index, kRecord, changed.data());
        }
      }
      ledger.Close();
    }
  }
  CreateMissingLedger(ledgerPath);
}

void ReconcileLedger(const ModuleConfig& config) { ReconcileLedger(config, {}); }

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
  // Appending goes to RecordCount × 164, over any partial record at the end.
  uint64_t index = RecordCount(file, kRecord);
  ScanLedger(file, [&](uint64_t i, const uint8_t* bytes) {
    if (!IsEmptyRecord(bytes)) return true;
    index = i;
    return false;
  });
  // What the record's place held, so that a write cut short (a full disk takes
  // part of an appended record) can give the ledger back as it was: a torn
  // record at the end would be a partial record, and its bytes garbage.
  const uint64_t size = file.Size();
  const uint64_t at = index * kRecord;
  std::string before(static_cast<size_t>(size > at ? std::min<uint64_t>(size - at, kRecord) : 0), '\0');
  if (!before.empty()) before.resize(file.ReadAt(at, before.data(), before.size()));
  const auto bytes = listing.Encode();
  try {
    WriteRecord(file, index, kRecord, bytes.data());
    // On the disk before the sale is told done: the seller's record, written
    // before, no longer holds the goods.
    os::MakeDurable(file);
  } catch (const Ending&) {
    try {
      if (at + kRecord > size) file.Truncate(size);
      if (!before.empty()) file.WriteAt(at, before.data(), before.size());
      os::MakeDurable(file);
    } catch (const Ending&) {
      // The first failure is the one to report.
    }
    throw;
  }
  file.CloseAfterCommit();
  return index;
}

}  // namespace bh
