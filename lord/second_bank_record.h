// One 130-byte record of the second bank's kwmount.dat (the Kestrelwindhold
// add-on's accounts). Bytes the system does not interpret stay in `raw`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/record_merge.h"

namespace bh {

inline constexpr char kSecondBankFileName[] = "kwmount.dat";

namespace bank_layout {
// playerNumber i16 @0, auxWord i16 @2, auxByte1..3 u8 @4..6, balance i32 @7,
// level i16 @11, 8 bytes the add-on's own @13, ownerName string[50] @21,
// 58 bytes the add-on's own @72.
inline constexpr size_t kSize = 130;
inline constexpr size_t kPlayerNumber = 0, kAuxWord = 2, kAuxByte1 = 4, kAuxByte2 = 5,
                        kAuxByte3 = 6, kBalance = 7, kLevel = 11, kOwnerName = 21;
static_assert(kBalance + 4 == kLevel && kLevel + 2 + 8 == kOwnerName);
inline constexpr size_t kOwnerNameCapacity = 50;
// The owner's name is followed by 58 bytes of the add-on's that the system keeps
// as read.
static_assert(kOwnerName + StringFieldSize(kOwnerNameCapacity) + 58 == kSize);
}  // namespace bank_layout

struct SecondBankRecord {
  int16_t playerNumber = 0;
  int16_t auxWord = 0;
  uint8_t auxByte1 = 0;
  uint8_t auxByte2 = 0;
  uint8_t auxByte3 = 0;
  int32_t balance = 0;
  int16_t level = 0;
  std::string ownerName;
  std::array<uint8_t, bank_layout::kSize> raw{};

  static SecondBankRecord Decode(const uint8_t* bytes);
  std::array<uint8_t, bank_layout::kSize> Encode() const;
  std::string Bytes() const;
};

// How the caller's account merges with what the file holds when it is written
// (common/record_merge.h): the balance by its difference, every other field,
// and every byte the system does not interpret, as a value.
const std::vector<MergeField>& SecondBankMergeFields();
MergeOutcome MergeSecondBankRecords(const SecondBankRecord& base, const SecondBankRecord& mine,
                                    const SecondBankRecord& theirs);

}  // namespace bh
