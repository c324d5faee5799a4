// One 164-byte record of the sales ledger barthld.dat. sellerIndex -1 marks an
// empty record; readers test that field alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bh {

inline constexpr char kLedgerFileName[] = "barthld.dat";

enum class ItemKind : int16_t {
  kWeapon = 1, kArmour = 2, kCharm = 3, kHorse = 4, kFairy = 5, kGems = 6, kKids = 7,
};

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
static_assert(kSellerSecondName + 51 == kSellerName && kSellerName + 51 == kSellerLevel);
static_assert(kWeaponName + 21 == kArmourNumber && kArmourName + 21 == kCharmCount);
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

// The empty state: sellerIndex -1, texts of length 0, every number 0.
void ClearListing(Listing& listing);

}  // namespace bh
