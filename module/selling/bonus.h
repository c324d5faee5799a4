// The attack strength a weapon gives and the defensive strength a suit of
// armour gives, by the number the game stores in the player record. A sale
// takes the amount away, a purchase adds it back.
#pragma once

#include <cstdint>

namespace bh {

// Weapon and armour numbers run from 1 to 15; any other number (none held, or
// a value the game never hands out) carries no bonus and gives 0.
int16_t WeaponBonus(int16_t number);
int16_t ArmourBonus(int16_t number);

}  // namespace bh
