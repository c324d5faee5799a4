/*
 * Lays out a board's directories under one root and moves its files between disk and typed
 * records. The members choose a path and convert the contents, while ReadFile and WriteFile carry
 * whole files, so changing one player means reading the full list, editing it and writing it all
 * back. The only state is root_, set in the constructor; nothing is cached, so a read sees what
 * other processes have left on disk. The static makers and the two drop-file functions touch no
 * file.
 */
#include "tools/board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/text.h"
#include "module/selling/bonus.h"

namespace bh {

// A reader finds these values by position alone, so an entry may change its text but not its
// place. A local caller gets "0" in the first three lines.
std::vector<std::string> Door32SysLines(const BbsCaller& c) {
  return {c.local ? "0" : "2",     // comm type: local or telnet
          c.local ? "0" : "5",     // the socket's handle
          c.local ? "0" : "38400", // baud rate
          "Demo BBS 1.0",          // BBS name and version
          "7",                     // the user's record on the BBS
          c.realName,
          c.handle,
          "20",                    // security level
          std::to_string(c.minutesLeft),
          c.ansi ? "1" : "0",      // emulation: ANSI or ASCII
          std::to_string(c.node)};
}

std::vector<std::string> DoorSysLines(const BbsCaller& c) {
  const std::string minutes = std::to_string(c.minutesLeft);
  return {c.local ? "COM0:" : "COM1:", "38400", "8", std::to_string(c.node), "38400", "Y", "Y", "Y", "Y",
          c.realName,                       // 10 the user's full name
          "Somewhere, Earth", "000-000-0000", "000-000-0000", "SECRET", "20", "12",
          "12/24/26",
          std::to_string(c.minutesLeft * 60),  // 18 seconds left
          minutes,                          // 19 minutes left
          c.ansi ? "GR" : "NG",             // 20 graphics
          "24", "Y", "", "", "12/31/99", "7", "Z", "0", "0", "0", "9999", "01/01/80",
          "/srv/bbs/", "/srv/bbs/gen/", "Sysop",
          c.handle,                         // 36 the user's handle
          "00:00", "Y", "N", "Y", "7", "0", "12/24/26", "10:00", "09:00", "9999", "0", "0", "0",
          "A demo caller", "0", "0"};
}

// Trailing slashes go because the directory accessors add their own; a root of "/" alone is kept.
// Started in /home/x, "demo/" becomes "/home/x/demo".
Board::Board(std::string root) : root_(std::move(root)) {
  // Absolute, because the programs of a board run in directories of their own.
  if (!root_.empty() && root_[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) root_ = std::string(cwd) + "/" + root_;
  }
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  // root_ comes first because mkdir makes one level only. Its result is ignored, so directories
  // that already exist are simply reused.
  for (const std::string& dir : {root_, lordDir(), moduleDir(), dataDir(), bankDir()}) {
    ::mkdir(dir.c_str(), 0755);
  }
}

// Figures grow with the level: level 3 gives 45 hit points, 3000 gold in hand, and 25 attack and
// 17 defence before the pieces' bonuses.
PlayerRecord Board::MakePlayer(const std::string& name, int16_t level) {
  PlayerRecord p;
  p.name = name;
  p.secondName = name + " of the Realm";
  p.level = level;
  p.hitPoints = static_cast<int16_t>(level * 15);
  p.hitPointsMax = static_cast<int16_t>(level * 15);
  p.forestFights = 10;
  p.playerFights = 3;
  p.goldInHand = 1000 * level;
  p.goldInBank = 5000 * level;
  // Strengths without weapon or armour; Equip adds the pieces' bonuses.
  p.attackStrength = static_cast<int16_t>(10 + level * 5);
  p.defensiveStrength = static_cast<int16_t>(5 + level * 4);
  p.weaponName = "Fists!";
  p.armourName = "Nothing!";
  // The shops' names stop at 15, so a level 20 character carries piece 15.
  const auto piece = static_cast<int16_t>(std::clamp<int>(level, 0, 15));
  Equip(p, piece, piece);
  p.charm = 20;
  p.gems = 10;
  p.experience = 1500 * level;
  p.horse = 1;
  p.kids = 2;
  p.skillInterest = 1;
  p.deathKnightSkill = 5;
  p.deathKnightUses = 2;
  p.lordStatus = 1;
  p.abortFlagA = 1;
  p.abortFlagB = 1;
  // The game's own bytes: a pattern that a careless writer would disturb.
  for (size_t i = 0; i < p.raw.size(); ++i) p.raw[i] = static_cast<uint8_t>(0xA0 + i % 7);
  return p;
}

void Board::Equip(PlayerRecord& p, int16_t weapon, int16_t armour) {
  // Number 1 is element 0; a number outside 1 to 15 yields the bare-handed or unarmoured name
  // instead of reading past the table.
  auto named = [](const char* const (&names)[15], int16_t number, const char* none) -> std::string {
    return number >= 1 && number <= 15 ? names[number - 1] : none;
  };
  // The old bonus is looked up through p.weaponNumber, so this must run before the number is
  // replaced; the armour below follows the same order. If the old piece gave 5 and the new one 10,
  // a strength of 25 becomes 30.
  p.attackStrength = static_cast<int16_t>(p.attackStrength - WeaponBonus(p.weaponNumber) + WeaponBonus(weapon));
  p.weaponNumber = weapon;
  p.weaponName = named(kWeaponNames, weapon, "Fists!");
  p.defensiveStrength =
      static_cast<int16_t>(p.defensiveStrength - ArmourBonus(p.armourNumber) + ArmourBonus(armour));
  p.armourNumber = armour;
  p.armourName = named(kArmourNames, armour, "Nothing!");
}

// Records lie back to back in vector order, so a player's index here is the record number that
// Player and DeliverMail use. The previous file is replaced whole.
void Board::WritePlayers(const std::vector<PlayerRecord>& players) {
  std::string bytes;
  for (const auto& p : players) {
    auto raw = p.Encode();
    bytes.append(reinterpret_cast<const char*>(raw.data()), raw.size());
  }
  WriteFile(playerFile(), bytes);
}

std::vector<PlayerRecord> Board::Players() const {
  std::string bytes = ReadFile(playerFile());
  std::vector<PlayerRecord> players;
  // A tail shorter than one record is left out, and a missing file gives an empty list.
  for (size_t off = 0; off + player_layout::kSize <= bytes.size(); off += player_layout::kSize) {
    players.push_back(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + off));
  }
  return players;
}

PlayerRecord Board::Player(size_t n) const {
  auto players = Players();
  if (n >= players.size()) throw std::runtime_error("no player record " + std::to_string(n));
  return players[n];
}

NodeInfo Board::MakeNode(uint16_t recordNumber, const std::string& handle, uint8_t commPort) {
  NodeInfo info;
  info.recordNumber = recordNumber;
  info.graphicsMode = 3;
  info.minutesLeft = 60;
  info.handle = handle;
  info.firstName = handle;
  info.lastName = "";
  info.commPort = commPort;
  info.connectSpeed = 38400;
  info.extraNumber = 0;
  info.fossilFlag = true;
  info.keptWord = "MULTINODE";
  return info;
}

// The node number is the file's extension, so node 3 uses INFO.3, and ReadNode must build the same
// name.
void Board::WriteNode(int node, const NodeInfo& info) {
  WriteFile(lordDir() + "INFO." + std::to_string(node), JoinLines(info.Format()));
}

NodeInfo Board::ReadNode(int node) const {
  return NodeInfo::Parse(SplitLines(ReadFile(lordDir() + "INFO." + std::to_string(node))));
}

// The flag and the directory change together: without a second bank the flag is 0 and the path
// holds the not-installed marker.
ModuleConfig Board::InstalledConfig(bool secondBank) const {
  ModuleConfig c;
  c.sysopName = "Seth Able";
  c.bbsName = "The Red Dragon BBS";
  c.installedFlag = 1;
  c.lordDir = lordDir();
  c.dataDir = dataDir();
  c.secondBankFlag = secondBank ? 1 : 0;
  c.secondBankDir = secondBank ? bankDir() : kSecondBankNotInstalled;
  return c;
}

void Board::WriteConfig(const ModuleConfig& config) {
  WriteFile(moduleDir() + kConfigFileName, FormatConfig(config));
}

// The old link is removed first because symlink refuses an existing name. Pass an absolute
// barterPath: a relative one is resolved from the link's directory, not from the caller's.
void Board::InstallProgram(const std::string& barterPath) {
  ::unlink(program().c_str());
  if (::symlink(barterPath.c_str(), program().c_str()) != 0) {
    throw std::runtime_error("cannot link " + program());
  }
}

// A missing file and an empty one both give ""; use Exists to tell them apart.
std::string Board::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Board::WriteFile(const std::string& path, const std::string& bytes) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Board::Exists(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace bh
