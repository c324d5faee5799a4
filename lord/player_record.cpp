/*
 * Turns a player's fixed-size record into typed fields and back, and states field by field how two
 * changed copies are merged. Decode keeps the whole record in raw beside the fields, and Encode
 * lays the fields over a copy of raw. MergePlayerRecords encodes three records and hands them to
 * MergeRecord with the merge table. A new field has to go into Decode, Encode and the table alike,
 * at the same offset and width.
 */
#include "lord/player_record.h"

#include <cstring>

#include "common/coding.h"

namespace bh {

using namespace player_layout;

// `b` must point at kSize readable bytes: no length is passed, so the caller has to make sure of
// it first.
PlayerRecord PlayerRecord::Decode(const uint8_t* b) {
  PlayerRecord r;
  std::memcpy(r.raw.data(), b, kSize);
  r.name = DecodeString(b + kName, kNameCapacity);
  r.secondName = DecodeString(b + kSecondName, kSecondNameCapacity);
  r.hitPoints = DecodeFixed16(b + kHitPoints);
  r.hitPointsMax = DecodeFixed16(b + kHitPointsMax);
  r.weaponNumber = DecodeFixed16(b + kWeaponNumber);
  r.weaponName = DecodeString(b + kWeaponName, kWeaponNameCapacity);
  r.forestFights = DecodeFixed16(b + kForestFights);
  r.playerFights = DecodeFixed16(b + kPlayerFights);
  r.goldInHand = DecodeFixed32(b + kGoldInHand);
  r.goldInBank = DecodeFixed32(b + kGoldInBank);
  r.defensiveStrength = DecodeFixed16(b + kDefensiveStrength);
  r.attackStrength = DecodeFixed16(b + kAttackStrength);
  r.charm = DecodeFixed16(b + kCharm);
  r.level = DecodeFixed16(b + kLevel);
  r.armourName = DecodeString(b + kArmourName, kArmourNameCapacity);
  r.armourNumber = DecodeFixed16(b + kArmourNumber);
  // The one-byte fields are signed: a stored 255 reads as -1, and Encode's cast back to uint8_t
  // writes 255 again.
  r.lordStatus = static_cast<int8_t>(b[kLordStatus]);
  r.abortFlagA = static_cast<int8_t>(b[kAbortFlagA]);
  r.gems = DecodeFixed16(b + kGems);
  r.experience = DecodeFixed32(b + kExperience);
  r.abortFlagB = static_cast<int8_t>(b[kAbortFlagB]);
  r.skillInterest = static_cast<int8_t>(b[kSkillInterest]);
  r.horse = DecodeFixed16(b + kHorse);
  r.kids = DecodeFixed16(b + kKids);
  r.deathKnightSkill = static_cast<int8_t>(b[kDeathKnightSkill]);
  r.mysticalSkill = static_cast<int8_t>(b[kMysticalSkill]);
  r.thievingSkill = static_cast<int8_t>(b[kThievingSkill]);
  r.deathKnightUses = static_cast<int8_t>(b[kDeathKnightUses]);
  r.mysticalUses = static_cast<int8_t>(b[kMysticalUses]);
  r.thievingUses = static_cast<int8_t>(b[kThievingUses]);
  return r;
}

// Works on a copy and leaves raw as it was decoded, so after a change in memory raw still shows
// the old bytes and only the result here has the new ones.
std::array<uint8_t, kSize> PlayerRecord::Encode() const {
  // Starting from raw carries over the bytes that no field covers; starting from zeros would wipe
  // them in the player's file at the next write.
  std::array<uint8_t, kSize> out = raw;
  uint8_t* b = out.data();
  EncodeString(b + kName, kNameCapacity, name);
  EncodeString(b + kSecondName, kSecondNameCapacity, secondName);
  EncodeFixed16(b + kHitPoints, hitPoints);
  EncodeFixed16(b + kHitPointsMax, hitPointsMax);
  EncodeFixed16(b + kWeaponNumber, weaponNumber);
  EncodeString(b + kWeaponName, kWeaponNameCapacity, weaponName);
  EncodeFixed16(b + kForestFights, forestFights);
  EncodeFixed16(b + kPlayerFights, playerFights);
  EncodeFixed32(b + kGoldInHand, goldInHand);
  EncodeFixed32(b + kGoldInBank, goldInBank);
  EncodeFixed16(b + kDefensiveStrength, defensiveStrength);
  EncodeFixed16(b + kAttackStrength, attackStrength);
  EncodeFixed16(b + kCharm, charm);
  EncodeFixed16(b + kLevel, level);
  EncodeString(b + kArmourName, kArmourNameCapacity, armourName);
  EncodeFixed16(b + kArmourNumber, armourNumber);
  b[kLordStatus] = static_cast<uint8_t>(lordStatus);
  b[kAbortFlagA] = static_cast<uint8_t>(abortFlagA);
  EncodeFixed16(b + kGems, gems);
  EncodeFixed32(b + kExperience, experience);
  b[kAbortFlagB] = static_cast<uint8_t>(abortFlagB);
  b[kSkillInterest] = static_cast<uint8_t>(skillInterest);
  EncodeFixed16(b + kHorse, horse);
  EncodeFixed16(b + kKids, kids);
  b[kDeathKnightSkill] = static_cast<uint8_t>(deathKnightSkill);
  b[kMysticalSkill] = static_cast<uint8_t>(mysticalSkill);
  b[kThievingSkill] = static_cast<uint8_t>(thievingSkill);
  b[kDeathKnightUses] = static_cast<uint8_t>(deathKnightUses);
  b[kMysticalUses] = static_cast<uint8_t>(mysticalUses);
  b[kThievingUses] = static_cast<uint8_t>(thievingUses);
  return out;
}

std::string PlayerRecord::Bytes() const {
  const auto bytes = Encode();
  return std::string(bytes.begin(), bytes.end());
}

// A field's spans are grouped under one merge rule. Weapon and armour each join their number and
// their name in one entry, so that the two parts are not given separate rules.
const std::vector<MergeField>& PlayerMergeFields() {
  using enum MergeRule;
  // Builds the span of a string field. Its size comes from StringFieldSize, not from the bare
  // capacity, and it is marked kString; the number spans below give just an offset and a width and
  // keep the default shape.
  auto text = [](size_t offset, size_t capacity) {
    return FieldSpan{offset, StringFieldSize(capacity), FieldShape::kString};
  };
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. The widths must match the coding used above: 2 for a Fixed16 such as gems, 4 for
  // a Fixed32 such as experience, 1 for a single status or skill byte.
  static const std::vector<MergeField> fields = {
      {"name", {text(kName, kNameCapacity)}, kValue},
      {"second name", {text(kSecondName, kSecondNameCapacity)}, kValue},
      {"hit points", {{kHitPoints, 2}}, kValue},
      {"most hit points", {{kHitPointsMax, 2}}, kValue},
      {"weapon", {{kWeaponNumber, 2}, text(kWeaponName, kWeaponNameCapacity)}, kValue},
      {"forest fights", {{kForestFights, 2}}, kAmount},
      {"player fights", {{kPlayerFights, 2}}, kValue},
      // Gold in hand below zero is what the clamps take for the game's
      // overflow and turn into 200,000,000.
      {"gold in hand", {{kGoldInHand, 4}}, kAmount, /*notBelowZero=*/true},
      {"gold in the bank", {{kGoldInBank, 4}}, kAmount},
      {"defence strength", {{kDefensiveStrength, 2}}, kAmount},
      {"attack strength", {{kAttackStrength, 2}}, kAmount},
      {"charm", {{kCharm, 2}}, kAmount},
      {"level", {{kLevel, 2}}, kValue},
      {"armour", {{kArmourNumber, 2}, text(kArmourName, kArmourNameCapacity)}, kValue},
      {"status byte 154", {{kLordStatus, 1}}, kValue},
      {"status byte 155", {{kAbortFlagA, 1}}, kValue},
      {"gems", {{kGems, 2}}, kAmount},
      {"experience", {{kExperience, 4}}, kValue},
      {"status byte 170", {{kAbortFlagB, 1}}, kValue},
      {"skill of interest", {{kSkillInterest, 1}}, kValue},
      {"horse", {{kHorse, 2}}, kValue},
      {"children", {{kKids, 2}}, kAmount},
      {"death knight skill", {{kDeathKnightSkill, 1}}, kValue},
      {"mystical skill", {{kMysticalSkill, 1}}, kValue},
      {"thieving skill", {{kThievingSkill, 1}}, kValue},
      {"death knight uses", {{kDeathKnightUses, 1}}, kValue},
      {"mystical uses", {{kMysticalUses, 1}}, kValue},
      {"thieving uses", {{kThievingUses, 1}}, kValue},
  };
  return fields;
}

// All three parameters have the same type, so a swapped pair would still compile: `base` is the
// record both sides started from, `mine` the one the visit wants, `theirs` what the file holds
// now.
MergeOutcome MergePlayerRecords(const PlayerRecord& base, const PlayerRecord& mine,
                                const PlayerRecord& theirs) {
  // Bytes is used rather than raw because changes made to the fields of `mine` are not in its raw.
  return MergeRecord(base.Bytes(), mine.Bytes(), theirs.Bytes(), PlayerMergeFields());
}

}  // namespace bh
