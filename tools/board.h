// A board of files in one directory, as the game, the installer and the module
// leave it: the game's directory with PLAYER.DAT and the node files, the module's
// directory with barthld.cfg and the program, its data directory, and the second
// bank's directory. Used by the demo tool and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "lord/node_info.h"
#include "lord/player_file.h"
#include "lord/player_record.h"

namespace bh {

// The names the game's shops give weapons and armour numbers 1 to 15 (element
// 0 is number 1), so that a made-up character holds what his numbers name.
inline constexpr const char* kWeaponNames[15] = {
    "Stick",      "Dagger",        "Short Sword",   "Long Sword",    "Huge Axe",
    "Bone Cruncher", "Twin Swords", "Power Axe",    "Able's Sword",  "Wan's Weapon",
    "Spear Of Gold", "Crystal Shard", "Niras's Teeth", "Blood Sword", "Death Sword"};
inline constexpr const char* kArmourNames[15] = {
    "Coat",          "Heavy Coat",       "Leather Vest",  "Bronze Armour",  "Iron Armour",
    "Graphite Armour", "Erdrick's Armour", "Armour of Death", "Able's Armour", "Full Body Armour",
    "Blood Armour",  "Magic Protection", "Belar's Mail",  "Golden Armour",  "Armour of Lore"};

// The caller as a BBS host knows him, for the drop file it writes when it
// starts a door.
struct BbsCaller {
  std::string realName;
  std::string handle;
  int minutesLeft = 60;
  int node = 1;
  bool local = false;  // comm type 0 / port COM0:
  bool ansi = true;
};

// The drop files as hosts write them, one text per line (CR LF when joined).
std::vector<std::string> Door32SysLines(const BbsCaller& caller);
std::vector<std::string> DoorSysLines(const BbsCaller& caller);

class Board {
 public:
  // Creates root and its four directories when missing.
  explicit Board(std::string root);

  const std::string& root() const { return root_; }
  std::string lordDir() const { return root_ + "/lord/"; }
  std::string moduleDir() const { return root_ + "/barter/"; }
  std::string dataDir() const { return root_ + "/data/"; }
  std::string bankDir() const { return root_ + "/kwmount/"; }
  std::string program() const { return moduleDir() + "BARTER"; }
  std::string playerFile() const { return lordDir() + kPlayerFileName; }

  // A character with sensible values for every field the module reads: a
  // weapon and armour of his level's number (up to 15), with their names, and
  // strengths that hold their bonuses.
  static PlayerRecord MakePlayer(const std::string& name, int16_t level);
  // Puts weapon `weapon` and armour `armour` (0 for none) in place of what `p`
  // holds: the names are the shops' names, and the strengths lose the old
  // pieces' bonuses and gain the new ones', as the game's shops do, so a sale
  // of either never leaves a strength below what the character had without it.
  static void Equip(PlayerRecord& p, int16_t weapon, int16_t armour);

  void WritePlayers(const std::vector<PlayerRecord>& players);
  std::vector<PlayerRecord> Players() const;
  PlayerRecord Player(size_t n) const;

  // The node file as the game writes it before a visit.
  static NodeInfo MakeNode(uint16_t recordNumber, const std::string& handle, uint8_t commPort);
  void WriteNode(int node, const NodeInfo& info);
  NodeInfo ReadNode(int node) const;

  // The configuration the installer writes for this board, installed.
  ModuleConfig InstalledConfig(bool secondBank = false) const;
  void WriteConfig(const ModuleConfig& config);

  // Puts the module's program into its directory as a link to `barterPath`.
  void InstallProgram(const std::string& barterPath);

  // Whole files as bytes ("" when missing).
  std::string ReadFile(const std::string& path) const;
  void WriteFile(const std::string& path, const std::string& bytes) const;
  bool Exists(const std::string& path) const;

 private:
  std::string root_;
};

}  // namespace bh
