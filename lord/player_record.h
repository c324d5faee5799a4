// One 236-byte record of the game's PLAYER.DAT. The fields the system uses are
// decoded at their offsets; every other byte stays in `raw` and goes back to the
// file exactly as it was read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/record_merge.h"

namespace bh {

namespace player_layout {
// name string[20] @0, secondName string[50] @21, hitPoints i16 @72,
// hitPointsMax i16 @78, weaponNumber i16 @80, weaponName string[20] @82,
// forestFights i16 @105, playerFights i16 @107, goldInHand i32 @109,
// goldInBank i32 @113, defensiveStrength i16 @117, attackStrength i16 @119,
// charm i16 @121, level i16 @127, armourName string[20] @131,
// armourNumber i16 @152, lordStatus i8 @154, abortFlagA i8 @155, gems i16 @156,
// experience i32 @158, abortFlagB i8 @170, skillInterest i8 @179, horse i16 @180,
// kids i16 @210, the six skill bytes @214..219; the rest is the game's own.
inline constexpr size_t kSize = 236;
inline constexpr size_t kName = 0, kSecondName = 21, kHitPoints = 72, kHitPointsMax = 78,
                        kWeaponNumber = 80, kWeaponName = 82, kForestFights = 105,
                        kPlayerFights = 107, kGoldInHand = 109, kGoldInBank = 113,
                        kDefensiveStrength = 117, kAttackStrength = 119, kCharm = 121,
                        kLevel = 127, kArmourName = 131, kArmourNumber = 152,
                        kLordStatus = 154, kAbortFlagA = 155, kGems = 156, kExperience = 158,
                        kAbortFlagB = 170, kSkillInterest = 179, kHorse = 180, kKids = 210,
                        kDeathKnightSkill = 214, kMysticalSkill = 215, kThievingSkill = 216,
                        kDeathKnightUses = 217, kMysticalUses = 218, kThievingUses = 219;
// The capacities of the string fields, N of string[N].
inline constexpr size_t kNameCapacity = 20, kSecondNameCapacity = 50, kWeaponNameCapacity = 20,
                        kArmourNameCapacity = 20;
static_assert(kName + StringFieldSize(kNameCapacity) == kSecondName &&
              kSecondName + StringFieldSize(kSecondNameCapacity) == kHitPoints);
static_assert(kWeaponName + StringFieldSize(kWeaponNameCapacity) + 2 == kForestFights &&
              kArmourName + StringFieldSize(kArmourNameCapacity) == kArmourNumber);
static_assert(kExperience + 4 + 8 == kAbortFlagB && kThievingUses + 1 + 16 == kSize);
}  // namespace player_layout

struct PlayerRecord {
  std::string name;
  std::string secondName;
  int16_t hitPoints = 0;
  int16_t hitPointsMax = 0;
  int16_t weaponNumber = 0;
  std::string weaponName;
  int16_t forestFights = 0;
  int16_t playerFights = 0;
  int32_t goldInHand = 0;
  int32_t goldInBank = 0;
  int16_t defensiveStrength = 0;
  int16_t attackStrength = 0;
  int16_t charm = 0;
  int16_t level = 0;
  std::string armourName;
  int16_t armourNumber = 0;
  int8_t lordStatus = 0;
  int8_t abortFlagA = 0;
  int16_t gems = 0;
  int32_t experience = 0;
  int8_t abortFlagB = 0;
  int8_t skillInterest = 0;
  int16_t horse = 0;
  int16_t kids = 0;
  int8_t deathKnightSkill = 0;
  int8_t mysticalSkill = 0;
  int8_t thievingSkill = 0;
  int8_t deathKnightUses = 0;
  int8_t mysticalUses = 0;
  int8_t thievingUses = 0;

  // The bytes the record came from (all 0 for a new record).
  std::array<uint8_t, player_layout::kSize> raw{};

  static PlayerRecord Decode(const uint8_t* bytes);
  // The raw bytes with every field written back at its offset.
  std::array<uint8_t, player_layout::kSize> Encode() const;
  std::string Bytes() const;
};

// How the caller's record merges with what the file holds when it is written
// (common/record_merge.h). Counts and amounts go by their difference: gold in
// hand and in the bank, gems, charm, children, forest fights, and the attack
// and defence strength, which a weapon or armour trade raises or lowers by
// the piece's bonus while the game raises them with each level. Every other
// field is a value; a weapon's number and name go together, as do the
// armour's. Gold in hand is never merged below zero: the clamps would take it
// for the game's overflow.
const std::vector<MergeField>& PlayerMergeFields();

// The merge of the visit's copy `mine` with `theirs` (the record as the file
// holds it now) over `base`, the record as the visit last read or wrote it.
MergeOutcome MergePlayerRecords(const PlayerRecord& base, const PlayerRecord& mine,
                                const PlayerRecord& theirs);

}  // namespace bh
