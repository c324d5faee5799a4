// bhdemo: a ready-to-play board and a stand-in for the host game.
//   bhdemo new DIR               make a demo board in DIR (kept if it exists)
//   bhdemo visit DIR [PLAYER] [NODE]
//                                 enter Barterhold as player PLAYER (record
//                                 number, default 0) on node NODE (default 1),
//                                 the way the game does, then show what changed
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/text.h"
#include "tools/board.h"

namespace {

using bh::Board;
using bh::PlayerRecord;

void MakeWorld(Board& board) {
  auto gwen = Board::MakePlayer("Gwendolyn", 5);
  auto hroth = Board::MakePlayer("`!Hrothgar", 8);
  hroth.skillInterest = 2;
  hroth.mysticalSkill = 40;
  hroth.mysticalUses = 4;
  auto tomas = Board::MakePlayer("Tomas", 1);
  tomas.horse = 0;
  tomas.kids = 0;
  auto mira = Board::MakePlayer("Mira the Bold", 12);
  mira.thievingSkill = 17;
  mira.thievingUses = 3;
  mira.skillInterest = 3;
  auto old = Board::MakePlayer("Old Bertram", 3);
  old.forestFights = 0;
  board.WritePlayers({gwen, hroth, tomas, mira, old});
  board.WriteConfig(board.InstalledConfig());
  board.InstallProgram(std::string(BARTERHOLD_BUILD_DIR) + "/BARTER");
}

void ShowChanges(const PlayerRecord& a, const PlayerRecord& b) {
  bool any = false;
  auto field = [&](const char* name, long long before, long long after) {
    if (before == after) return;
    std::cout << "  " << name << ": " << before << " -> " << after << "\n";
    any = true;
  };
  field("forestFights", a.forestFights, b.forestFights);
  field("goldInHand", a.goldInHand, b.goldInHand);
  field("goldInBank", a.goldInBank, b.goldInBank);
  field("weaponNumber", a.weaponNumber, b.weaponNumber);
  field("armourNumber", a.armourNumber, b.armourNumber);
  field("attackStrength", a.attackStrength, b.attackStrength);
  field("defensiveStrength", a.defensiveStrength, b.defensiveStrength);
  field("charm", a.charm, b.charm);
  field("gems", a.gems, b.gems);
  field("horse", a.horse, b.horse);
  field("kids", a.kids, b.kids);
  field("experience", a.experience, b.experience);
  if (a.weaponName != b.weaponName) {
    std::cout << "  weaponName: " << a.weaponName << " -> " << b.weaponName << "\n";
    any = true;
  }
  if (a.armourName != b.armourName) {
    std::cout << "  armourName: " << a.armourName << " -> " << b.armourName << "\n";
    any = true;
  }
  if (!any) std::cout << "  (nothing)\n";
}

int Visit(Board& board, uint16_t player, int node) {
  auto players = board.Players();
  if (player >= players.size()) {
    std::cerr << "bhdemo: no player " << player << " in " << board.lordDir() << "PLAYER.DAT\n";
    return 2;
  }
  const PlayerRecord before = players[player];
  auto info = Board::MakeNode(player, before.name, 0);
  board.WriteNode(node, info);
  pid_t pid = fork();
  if (pid == 0) {
    std::string prog = board.program();
    std::string nodeText = std::to_string(node);
    std::string dir = board.lordDir();
    execl(prog.c_str(), prog.c_str(), nodeText.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::cout << "\nBARTER ended with exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
            << ".\nWhat the visit changed for " << before.name << ":\n";
  ShowChanges(before, board.Player(player));
  auto after = board.ReadNode(node);
  std::cout << "  node file: minutes left " << after.minutesLeft << ", fairy "
            << (after.fairyFlag ? "yes" : "no") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if ((verb != "new" && verb != "visit") || argc < 3) {
    std::cerr << "usage: bhdemo new DIR | bhdemo visit DIR [PLAYER] [NODE]\n";
    return 2;
  }
  Board board(argv[2]);
  if (verb == "new") {
    MakeWorld(board);
    std::cout << "Demo board made in " << board.root() << "\n";
    return 0;
  }
  if (!board.Exists(board.lordDir() + "PLAYER.DAT")) MakeWorld(board);
  uint16_t player = static_cast<uint16_t>(argc > 3 ? bh::NumberOrZero(argv[3]) : 0);
  int node = argc > 4 ? bh::NumberOrZero(argv[4]) : 1;
  return Visit(board, player, node);
}
