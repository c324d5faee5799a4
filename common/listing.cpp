/*
 * Converts ledger records to Listing values and back, checks them against the players and puts new
 * ones on disk with an undo. Decode keeps the record's bytes in raw and Encode lays the fields
 * over them. A sale runs through PlaceListing: find a place, remember its bytes, write, make
 * durable. Both the write step and the durable step answer a failure with GiveRecordBack, then
 * pass the first error on. The index found holds good only while nobody else writes to the ledger.
 */
#include "common/listing.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <tuple>

#include "common/coding.h"
#include "common/ending.h"
#include "common/files.h"
#include "common/text.h"

namespace bh {

using namespace listing_layout;

Listing Listing::Decode(const uint8_t* b) {
  Listing l;
  std::memcpy(l.raw.data(), b, kSize);
  l.sellerIndex = DecodeFixed16(b + kSellerIndex);
  l.sellerSecondName = DecodeString(b + kSellerSecondName, kSellerSecondNameCapacity);
  l.sellerName = DecodeString(b + kSellerName, kSellerNameCapacity);
  l.sellerLevel = DecodeFixed16(b + kSellerLevel);
  l.kind = DecodeFixed16(b + kKind);
  l.weaponNumber = DecodeFixed16(b + kWeaponNumber);
  l.weaponName = DecodeString(b + kWeaponName, kWeaponNameCapacity);
  l.armourNumber = DecodeFixed16(b + kArmourNumber);
  l.armourName = DecodeString(b + kArmourName, kArmourNameCapacity);
  l.charmCount = DecodeFixed16(b + kCharmCount);
  l.gemCount = DecodeFixed16(b + kGemCount);
  l.kidCount = DecodeFixed16(b + kKidCount);
  l.price = DecodeFixed32(b + kPrice);
  return l;
}

std::array<uint8_t, kSize> Listing::Encode() const {
  // The texts need the old bytes to be there first: EncodeString compares against them, so a
  // length byte of 60 in a 50-character field survives as long as the name is unchanged.
  std::array<uint8_t, kSize> out = raw;
  uint8_t* b = out.data();
  EncodeFixed16(b + kSellerIndex, sellerIndex);
  EncodeString(b + kSellerSecondName, kSellerSecondNameCapacity, sellerSecondName);
  EncodeString(b + kSellerName, kSellerNameCapacity, sellerName);
  EncodeFixed16(b + kSellerLevel, sellerLevel);
  EncodeFixed16(b + kKind, kind);
  EncodeFixed16(b + kWeaponNumber, weaponNumber);
  EncodeString(b + kWeaponName, kWeaponNameCapacity, weaponName);
  EncodeFixed16(b + kArmourNumber, armourNumber);
  EncodeString(b + kArmourName, kArmourNameCapacity, armourName);
  EncodeFixed16(b + kCharmCount, charmCount);
  EncodeFixed16(b + kGemCount, gemCount);
  EncodeFixed16(b + kKidCount, kidCount);
  EncodeFixed32(b + kPrice, price);
  return out;
}

bool Listing::SameListing(const Listing& o) const {
  auto fields = [](const Listing& l) {
    // The tie binds references, so no text is copied. A field added to Listing must be added here
    // too, or listings that differ only in it compare as equal.
    return std::tie(l.sellerIndex, l.sellerSecondName, l.sellerName, l.sellerLevel, l.kind,
                    l.weaponNumber, l.weaponName, l.armourNumber, l.armourName, l.charmCount,
                    l.gemCount, l.kidCount, l.price);
  };
  return fields(*this) == fields(o);
}

void ClearCommonFields(Listing& l) {
  l.sellerIndex = -1;
  l.sellerSecondName.clear();
  l.sellerName.clear();
  l.sellerLevel = 0;
  l.kind = 0;
  l.price = 0;
}

// Leaves raw alone, so an emptied record that is encoded again has zero length bytes but may still
// carry old characters behind them.
void ClearListing(Listing& l) {
  ClearCommonFields(l);
  l.weaponNumber = 0;
  l.weaponName.clear();
  l.armourNumber = 0;
  l.armourName.clear();
  l.charmCount = 0;
  l.gemCount = 0;
  l.kidCount = 0;
}

const char* ItemKindName(int16_t kind) {
  static constexpr const char* kNames[] = {"Weapon", "Armour", "Charm", "Horse",
                                           "Fairy", "Gems", "Kids"};
  return kind >= 1 && kind <= 7 ? kNames[kind - 1] : nullptr;
}

uint64_t ForEachItemIn(os::File& ledger, const std::function<void(uint64_t index, int64_t item, const Listing&)>& fn) {
  int64_t item = 0;
  return ForEachRecord(ledger, kSize, [&](uint64_t index, const uint8_t* record) {
    // The item number grows only for records in use: with record 1 of three empty, records 0 and 2
    // become items 1 and 2.
    if (!IsEmptyRecord(record)) fn(index, ++item, Listing::Decode(record));
  });
}

std::string LedgerPath(const ModuleConfig& config) { return config.dataDir + kLedgerFileName; }

bool ReconcileListing(Listing& listing, const std::vector<SellerCheck>& players) {
  if (listing.sellerIndex == -1) return false;
  // The size is made signed before 1 is taken off: with no players the limit is -1 and every index
  // from 0 up is emptied, where an unsigned size would wrap to a huge limit.
  if (listing.sellerIndex > static_cast<int64_t>(players.size()) - 1) {
    ClearListing(listing);
    return true;
  }
  if (listing.sellerIndex < 0) return false;
  const SellerCheck& seller = players[static_cast<size_t>(listing.sellerIndex)];
  bool changed = false;
  // A stored level 3 against a player's 5 becomes 5, so the test below then sees equal levels; a
  // changed second name still empties the listing. Stored 5 against 3 skips this step and is
  // emptied.
  if (seller.level > listing.sellerLevel) {
    listing.sellerLevel = seller.level;
    changed = true;
  }
  if (seller.level < listing.sellerLevel || seller.secondName != listing.sellerSecondName) {
    ClearListing(listing);
    return true;
  }
  return changed;
}

std::string GoodsText(const Listing& l) {
  // ItemKind has a fixed underlying type, so casting any stored number is well defined; one that
  // matches no case falls through to the "?".
  switch (static_cast<ItemKind>(l.kind)) {
    case ItemKind::kWeapon: return l.weaponName + " (weapon " + Decimal(l.weaponNumber) + ")";
    case ItemKind::kArmour: return l.armourName + " (armour " + Decimal(l.armourNumber) + ")";
    case ItemKind::kCharm: return Decimal(l.charmCount) + " charm";
    case ItemKind::kHorse: return "1 horse";
    case ItemKind::kFairy: return "1 fairy";
    case ItemKind::kGems: return CountOf(l.gemCount, "gem");
    case ItemKind::kKids: return CountOf(l.kidCount, "kid");
  }
  return "?";
}

uint64_t ListingPlace(os::File& ledger) {
  using listing_layout::kSize;
  // Appending goes to RecordCount × 164, over any partial record at the end.
  const uint64_t count = RecordCount(ledger, kSize);
  // Large reads, and the one test the search makes on each record: a sale's
  // search holds the ledger's lock.
  constexpr uint64_t kChunkRecords = 1600;
  // At most 1600 × 164 = 262400 bytes, less for a small ledger. An empty ledger gets an empty
  // buffer, skips the loop and returns place 0.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(kChunkRecords, count)) * kSize);
  for (uint64_t first = 0; first < count; first += kChunkRecords) {
    const uint64_t wanted = std::min(kChunkRecords, count - first);
    const size_t got = ledger.ReadAt(first * kSize, chunk.data(), wanted * kSize) / kSize;
    for (size_t i = 0; i < got; ++i) {
      if (IsEmptyRecord(chunk.data() + i * kSize)) return first + i;
    }
    // Fewer whole records came than were counted, so the place is right behind the last one read:
    // first 1600 and got 20 give 1620.
    if (got < wanted) return first + got;
  }
  return count;
}

std::string BytesAtRecord(os::File& ledger, uint64_t index) {
  std::string bytes(listing_layout::kSize, '\0');
  bytes.resize(ledger.ReadAt(index * listing_layout::kSize, bytes.data(), bytes.size()));
  return bytes;
}

void WriteListingAt(os::File& ledger, uint64_t index, const uint8_t* bytes) {
  const std::string before = BytesAtRecord(ledger, index);
  try {
    WriteRecord(ledger, index, listing_layout::kSize, bytes);
  } catch (const Ending&) {
    try {
      GiveRecordBack(ledger, index, before);
    } catch (const Ending&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void GiveRecordBack(os::File& ledger, uint64_t index, std::string_view before) {
  using listing_layout::kSize;
  const uint64_t at = index * kSize;
  // A full 164 bytes are simply written over. With 100 bytes kept for record 2 (offset 328), a
  // ledger of up to 492 bytes is cut to 428 and the 100 go back. A longer ledger has something
  // behind the record that a cut would destroy.
  if (before.size() == kSize) {
    ledger.WriteAt(at, before.data(), before.size());
  } else if (ledger.Size() <= at + kSize) {
    ledger.Truncate(at + before.size());
    if (!before.empty()) ledger.WriteAt(at, before.data(), before.size());
  } else {
    Listing empty;
    ClearListing(empty);
    const auto bytes = empty.Encode();
    WriteRecord(ledger, index, kSize, bytes.data());
  }
  os::MakeDurable(ledger);
}

uint64_t PlaceListing(os::File& ledger, const uint8_t* bytes) {
  const uint64_t index = ListingPlace(ledger);
  // Kept for a failure of the durable step only. WriteListingAt undoes its own failure and throws
  // from outside the try below, so the record is not given back twice.
  const std::string before = BytesAtRecord(ledger, index);
  WriteListingAt(ledger, index, bytes);
  try {
    // On the disk before the sale is told done: the seller's record, written
    // before, no longer holds the goods.
    os::MakeDurable(ledger);
  } catch (const Ending&) {
    try {
      GiveRecordBack(ledger, index, before);
    } catch (const Ending&) {
      // The first failure is the one to report.
    }
    // Throws the outer failure again, even when giving the record back has failed and been caught
    // in between.
    throw;
  }
  return index;
}

}  // namespace bh
