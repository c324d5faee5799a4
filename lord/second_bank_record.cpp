/*
 * Converts a bank account between its 130-byte file form and typed fields, and merges two changed
 * copies of it over a common base. Decode keeps the whole input beside the fields, Encode lays the
 * fields back over that copy, and the merge compares the encoded bytes, so uninterpreted bytes
 * travel through each step.
 */
#include "lord/second_bank_record.h"

#include <cstring>

#include "common/coding.h"

namespace bh {

using namespace bank_layout;

SecondBankRecord SecondBankRecord::Decode(const uint8_t* b) {
  SecondBankRecord r;
  // The caller must supply at least kSize readable bytes; no length is checked here.
  std::memcpy(r.raw.data(), b, kSize);
  r.playerNumber = DecodeFixed16(b + kPlayerNumber);
  r.auxWord = DecodeFixed16(b + kAuxWord);
  r.auxByte1 = b[kAuxByte1];
  r.auxByte2 = b[kAuxByte2];
  r.auxByte3 = b[kAuxByte3];
  r.balance = DecodeFixed32(b + kBalance);
  r.level = DecodeFixed16(b + kLevel);
  r.ownerName = DecodeString(b + kOwnerName, kOwnerNameCapacity);
  return r;
}

std::array<uint8_t, kSize> SecondBankRecord::Encode() const {
  // Starting from `raw` preserves the gaps between fields; `raw` itself stays unchanged, so it may
  // lag behind edited fields.
  std::array<uint8_t, kSize> out = raw;
  uint8_t* b = out.data();
  EncodeFixed16(b + kPlayerNumber, playerNumber);
  EncodeFixed16(b + kAuxWord, auxWord);
  b[kAuxByte1] = auxByte1;
  b[kAuxByte2] = auxByte2;
  b[kAuxByte3] = auxByte3;
  EncodeFixed32(b + kBalance, balance);
  EncodeFixed16(b + kLevel, level);
  EncodeString(b + kOwnerName, kOwnerNameCapacity, ownerName);
  return out;
}

std::string SecondBankRecord::Bytes() const {
  const auto bytes = Encode();
  // The iterator range keeps zero bytes, where a C-string constructor would stop at the first.
  return std::string(bytes.begin(), bytes.end());
}

const std::vector<MergeField>& SecondBankMergeFields() {
  using enum MergeRule;
  // Offsets and widths must match what Encode writes. With balance 100 in the base, 150 in mine
  // and 120 in theirs, the difference of 50 gives 170.
  static const std::vector<MergeField> fields = {
      {"player number", {{kPlayerNumber, 2}}, kValue},
      {"add-on word", {{kAuxWord, 2}}, kValue},
      {"add-on byte 4", {{kAuxByte1, 1}}, kValue},
      {"add-on byte 5", {{kAuxByte2, 1}}, kValue},
      {"add-on byte 6", {{kAuxByte3, 1}}, kValue},
      {"balance", {{kBalance, 4}}, kAmount},
      {"level", {{kLevel, 2}}, kValue},
      {"owner's name", {{kOwnerName, StringFieldSize(kOwnerNameCapacity), FieldShape::kString}}, kValue},
  };
  return fields;
}

MergeOutcome MergeSecondBankRecords(const SecondBankRecord& base, const SecondBankRecord& mine,
                                    const SecondBankRecord& theirs) {
  return MergeRecord(base.Bytes(), mine.Bytes(), theirs.Bytes(), SecondBankMergeFields());
}

}  // namespace bh
