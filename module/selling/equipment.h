// Weapon and armour as the files hold them: each a number and a name in the
// player record and in a listing, and the strength in the player record that
// the piece adds to. A sale takes the piece and its bonus away, a purchase adds
// both, and each side runs one flow over this table for the two kinds.
#pragma once

#include <cstdint>
#include <string>

#include "lord/player_record.h"
#include "module/selling/bonus.h"
#include "common/listing.h"

namespace bh {

struct Equipment {
  ItemKind kind;
  int16_t PlayerRecord::*number;
  std::string PlayerRecord::*name;
  int16_t PlayerRecord::*strength;
  int16_t (*bonus)(int16_t number);
  int16_t Listing::*listedNumber;
  std::string Listing::*listedName;
  const char* leftWith;  // the name a seller's record keeps without the piece
};

inline constexpr Equipment kWeaponPiece{ItemKind::kWeapon,         &PlayerRecord::weaponNumber,
                                        &PlayerRecord::weaponName, &PlayerRecord::attackStrength,
                                        &WeaponBonus,              &Listing::weaponNumber,
                                        &Listing::weaponName,      "Fists!"};
inline constexpr Equipment kArmourPiece{ItemKind::kArmour,         &PlayerRecord::armourNumber,
                                        &PlayerRecord::armourName, &PlayerRecord::defensiveStrength,
                                        &ArmourBonus,              &Listing::armourNumber,
                                        &Listing::armourName,      "Nothing!"};

}  // namespace bh
