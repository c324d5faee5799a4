// One 164-byte record of the sales ledger barthld.dat, and the start-up rule that
// checks a record against the player file. sellerIndex -1 marks an empty record;
// readers test that field alone. Both programs read the ledger: BARTER trades on
// it, BHINST shows and checks it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/os.h"

namespace bh {

inline constexpr char kLedgerFileName[] = "barthld.dat";

enum class ItemKind : int16_t {
  kWeapon = 1, kArmour = 2, kCharm = 3, kHorse = 4, kFairy = 5, kGems = 6, kKids = 7,
};

// "Weapon", "Armour", "Charm", "Horse", "Fairy", "Gems", "Kids" for kinds 1 to 7;
// nullptr for a value that is no kind of goods.
const char* ItemKindName(int16_t kind);

namespace listing_layout {
// sellerIndex i16 @0, sellerSecondName string[50] @2, sellerName string[50] @53,
// sellerLevel i16 @104, kind i16 @106, weaponNumber i16 @108,
// weaponName string[20] @110, armourNumber i16 @131, armourName string[20] @133,
// charmCount i16 @154, gemCount i16 @156, kidCount i16 @158, price i32 @160.
inline constexpr size_t kSize = 164;
inline constexpr size_t kSellerIndex = 0, kSellerSecondName = 2, kSellerName = 53,
                        kSellerLevel = 104, kKind = 106, kWeaponNumber = 108, kWeaponName = 110,
                        kArmourNumber = 131, kArmourName = 133, kCharmCount = 154,
                        kGemCount = 156, kKidCount = 158, kPrice = 160;
// The texts' capacities: the seller's names as wide as the player record's
// second name, the weapon's and armour's names as wide as his.
inline constexpr size_t kSellerSecondNameCapacity = 50, kSellerNameCapacity = 50,
                        kWeaponNameCapacity = 20, kArmourNameCapacity = 20;
static_assert(kSellerSecondName + StringFieldSize(kSellerSecondNameCapacity) == kSellerName &&
              kSellerName + StringFieldSize(kSellerNameCapacity) == kSellerLevel);
static_assert(kWeaponName + StringFieldSize(kWeaponNameCapacity) == kArmourNumber &&
              kArmourName + StringFieldSize(kArmourNameCapacity) == kCharmCount);
static_assert(kPrice + 4 == kSize);
}  // namespace listing_layout

struct Listing {
  int16_t sellerIndex = -1;
  std::string sellerSecondName;
  std::string sellerName;
  int16_t sellerLevel = 0;
  int16_t kind = 0;
  int16_t weaponNumber = 0;
  std::string weaponName;
  int16_t armourNumber = 0;
  std::string armourName;
  int16_t charmCount = 0;
  int16_t gemCount = 0;
  int16_t kidCount = 0;
  int32_t price = 0;
  // The bytes the record came from; bytes behind the texts are kept as read.
  std::array<uint8_t, listing_layout::kSize> raw{};

  bool empty() const { return sellerIndex == -1; }
  // Compares every field the system reads (not the bytes behind the texts).
  bool SameListing(const Listing& other) const;

  static Listing Decode(const uint8_t* bytes);
  std::array<uint8_t, listing_layout::kSize> Encode() const;
};

// What a listing offers, for the sysop to read (the ledger view, the trade
// log): "Huge Axe (weapon 9)", "5 charm", "1 horse", "3 gems"; "?" for a
// record of no kind of goods. Only the fields of the listing's own kind count.
std::string GoodsText(const Listing& listing);

// The empty state: sellerIndex -1, texts of length 0, every number 0.
void ClearListing(Listing& listing);

// The fields every listing has (seller, level, kind, price) to empty, the
// kinds' own fields left as they are.
void ClearCommonFields(Listing& listing);

// An empty record is told by its seller index alone, so scans can skip the
// decoding of the rest.
inline bool IsEmptyRecord(const uint8_t* bytes) {
  return DecodeFixed16(bytes + listing_layout::kSellerIndex) == -1;
}

// Calls fn(recordIndex, itemNumber, listing) for every record in use of an open
// ledger, in file order. Item numbers are those of List Items and the buy
// counter: 1, 2, 3 over the records in use, empty records skipped; a trailing
// partial record is not a record. Read one chunk at a time so that memory does
// not grow with the ledger. Returns the ledger's length as read, a trailing
// partial record included.
uint64_t ForEachItemIn(os::File& ledger, const std::function<void(uint64_t index, int64_t item, const Listing&)>& fn);

// dataDir followed directly by "barthld.dat".
std::string LedgerPath(const ModuleConfig& config);

// Where a new listing goes in the open ledger: its first empty record, or
// after its last whole record when none is empty.
uint64_t ListingPlace(os::File& ledger);
// What the ledger holds at record `index` now: 164 bytes, fewer at its end
// (a partial record), none past it.
std::string BytesAtRecord(os::File& ledger, uint64_t index);
// Writes a listing's 164 bytes at record `index`, not yet durably. A write
// cut short gives the record back as it was: a torn record at the end would
// be a partial record, and its bytes garbage.
void WriteListingAt(os::File& ledger, uint64_t index, const uint8_t* bytes);
// Gives record `index` back `before`, what BytesAtRecord read there, durably.
// Fewer than 164 bytes mean the ledger ended inside or at that record: it is
// cut back to that length, unless a record stands after it by now, in which
// case the record is made empty instead.
void GiveRecordBack(os::File& ledger, uint64_t index, std::string_view before);
// The listing put into its place, durably; returns the record's index.
// REQUIRES for these: the ledger's exclusive lock is held, from the search
// to the write.
uint64_t PlaceListing(os::File& ledger, const uint8_t* bytes);

// What the start-up check needs of one player record, by record number.
struct SellerCheck {
  std::string secondName;
  int16_t level = 0;
};

// Brings one ledger record in line with the players of the player file, as
// every start of BARTER does:
//  - an empty record (sellerIndex -1) is left alone;
//  - a seller index past the last player record is emptied;
//  - a seller whose level rose has the stored level raised to it;
//  - a seller whose level fell, or whose record now carries another second name
//    (compared byte for byte, letter case included), loses the listing.
// A negative index other than -1 names no player and is left as it is.
// Returns whether the record changed, that is, whether it must be written back.
bool ReconcileListing(Listing& listing, const std::vector<SellerCheck>& players);

}  // namespace bh
