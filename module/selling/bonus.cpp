/*
 * Turns a weapon or armour number into its bonus through two fixed tables that share one bounds
 * check.
 */
#include "module/selling/bonus.h"

#include <array>
#include <cstddef>

namespace bh {

namespace {
constexpr std::array<int16_t, 15> kWeaponBonus = {5,   10,  20,  30,  40,  60,   80,  120,
                                                   180, 250, 350, 500, 800, 1200, 1800};
constexpr std::array<int16_t, 15> kArmourBonus = {1,  3,   10,  15,  25,  35,  50,  75,
                                                   100, 150, 225, 300, 400, 600, 1000};

int16_t FromTable(const std::array<int16_t, 15>& table, int16_t number) {
  // Numbers start at 1 and slots at 0: weapon 3 reads slot 2 and gives 20, while 0 and 16 give 0.
  if (number < 1 || number > static_cast<int16_t>(table.size())) return 0;
  return table[static_cast<std::size_t>(number - 1)];
}
}  // namespace

int16_t WeaponBonus(int16_t number) { return FromTable(kWeaponBonus, number); }
int16_t ArmourBonus(int16_t number) { return FromTable(kArmourBonus, number); }

}  // namespace bh
