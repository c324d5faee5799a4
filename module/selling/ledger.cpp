#include "module/selling/ledger.h"

#include <algorithm>
#include <array>
#include <cstring>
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
// order, until fn returns false. Each read takes a quarter of a megabyte:
// large enough that a ledger of a million records costs some 600 system calls,
// small enough that the piece stays in the processor's cache, beside the
// players' table, while its records are tested. The count is taken once at the
// start, so a trailing partial record is never handed out.
template <typename Fn>
void ScanLedger(os::File& file, Fn fn) {
  constexpr uint64_t kChunkRecords = 1600;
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

// What the check reads of one player record, kept as it stands in the file:
// the level and the second name's length byte (clamped) and characters. One
// cache line each, in one array: the ledger's records name their sellers in
// no order, and a table of strings would send every lookup to the heap.
struct alignas(64) SellerFields {
  int16_t level = 0;
  uint8_t nameLength = 0;
  std::array<uint8_t, player_layout::kSecondNameCapacity> name{};
};

// The players of the player file, by record number, from one read of it.
class Sellers {
 public:
  explicit Sellers(const std::string& playerPath) {
    using namespace player_layout;
    os::File file = os::OpenShared(playerPath, os::Access::kReadOnly);
    fields_.reserve(static_cast<size_t>(RecordCount(file, kSize)));
    ForEachRecord(file, kSize, [&](uint64_t, const uint8_t* bytes) {
      SellerFields& f = fields_.emplace_back();
      f.level = DecodeFixed16(bytes + kLevel);
      f.nameLength = static_cast<uint8_t>(std::min<size_t>(bytes[kSecondName], kSecondNameCapacity));
      std::copy_n(bytes + kSecondName + 1, f.nameLength, f.name.begin());
    });
    file.Close();
  }

  // The common case read straight from the bytes, without decoding the
  // record: a listing whose seller's record carries the same second name and
  // the same level stays exactly as it is. Everything else goes through the
  // full rule.
  bool PlainlyUnchanged(const uint8_t* bytes) const {
    using namespace listing_layout;
    const int16_t index = DecodeFixed16(bytes + kSellerIndex);
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return false;
    const SellerFields& seller = fields_[static_cast<size_t>(index)];
    const size_t length = std::min<size_t>(bytes[kSellerSecondName], kSellerSecondNameCapacity);
    return DecodeFixed16(bytes + kSellerLevel) == seller.level && length == seller.nameLength &&
           std::memcmp(bytes + kSellerSecondName + 1, seller.name.data(), length) == 0;
  }

  // The same players as the full rule takes them, made when a record needs it.
  const std::vector<SellerCheck>& Checks() {
    if (checks_.size() != fields_.size()) {
      checks_.clear();
      checks_.reserve(fields_.size());
      for (const SellerFields& f : fields_) {
        checks_.push_back({std::string(f.name.begin(), f.name.begin() + f.nameLength), f.level});
      }
    }
    return checks_;
  }

 private:
  std::vector<SellerFields> fields_;
  std::vector<SellerCheck> checks_;
};

// The records of the ledger that the rule would change: a listing whose
// seller has gone, holds another name or fell in level, or whose seller rose.
std::vector<uint64_t> RecordsToChange(os::File& ledger, Sellers& sellers) {
  std::vector<uint64_t> found;
  ScanLedger(ledger, [&](uint64_t index, const uint8_t* bytes) {
    if (IsEmptyRecord(bytes) || sellers.PlainlyUnchanged(bytes)) return true;
    Listing listing = Listing::Decode(bytes);
    if (ReconcileListing(listing, sellers.Checks())) found.push_back(index);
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
      Sellers sellers(playerPath);
      os::File ledger = os::OpenShared(ledgerPath, os::Access::kReadWrite);
      toChange = RecordsToChange(ledger, sellers);
      ledger.Close();
    }
    if (!toChange.empty()) {
      if (beforeLock) beforeLock();
      os::File ledger = os::OpenShared(ledgerPath, os::Access::kReadWrite);
      os::ExclusiveLock lock(ledger);
      if (os::FileExists(playerPath)) {
        Sellers sellers(playerPath);
        const std::vector<SellerCheck>& players = sellers.Checks();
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
  const auto bytes = listing.Encode();
  const uint64_t index = PlaceListing(file, bytes.data());
  file.CloseAfterCommit();
  return index;
}

}  // namespace bh
