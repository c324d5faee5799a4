// bhdemo: a ready-to-play board and a stand-in for the host game.
//   bhdemo new DIR               make a demo board in DIR: characters, BHINST run to
//                                configure and install the module, goods for sale
//   bhdemo visit DIR [PLAYER] [NODE]
//                                what the game does when a character picks
//                                Barterhold: his mail delivered first (payments
//                                credited), INFO.<node> written, the command of the
//                                add-on list run in this terminal, and afterwards
//                                what the visit changed
//   bhdemo mail DIR PLAYER       deliver PLAYER's mail as the game would
//   bhdemo door DIR [door32|doorsys] [PLAYER] [NODE] [MINUTES]
//                                what a BBS host does when it runs Barterhold as
//                                a door of its own: a drop file written into a
//                                node directory for PLAYER's user (his real name
//                                the character's second name), "BARTER --dropfile"
//                                run in this terminal as a local session, and
//                                afterwards what the visit changed
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "lord/addon_list.h"
#include "lord/second_bank_record.h"
#include "module/selling/sale.h"
#include "module/selling/ledger.h"
#include "tools/board.h"
#include "tools/mail_delivery.h"

namespace {

using bh::Board;
using bh::PlayerRecord;

const std::string kBuildDir = BARTERHOLD_BUILD_DIR;

// Runs `program` with `args` in `cwd`, feeding `input` (when not null) on its
// standard input; returns its exit code.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, const std::string* input) {
  int pipeFds[2] = {-1, -1};
  if (input != nullptr && pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (input != nullptr) {
      dup2(pipeFds[0], 0);
      close(pipeFds[0]);
      close(pipeFds[1]);
      int devnull = ::open("/dev/null", 1);
      if (devnull >= 0) dup2(devnull, 1);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (input != nullptr) {
    close(pipeFds[0]);
    if (write(pipeFds[1], input->data(), input->size()) < 0) perror("write");
    close(pipeFds[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<PlayerRecord> DemoCharacters() {
  auto gwen = Board::MakePlayer("Gwendolyn", 5);
  auto hroth = Board::MakePlayer("`!Hrothgar", 8);
  hroth.skillInterest = 2;
  hroth.mysticalSkill = 40;
  hroth.mysticalUses = 4;
  Board::Equip(hroth, 5, hroth.armourNumber);  // a Huge Axe, weapon 5
  auto tomas = Board::MakePlayer("Tomas", 1);
  tomas.horse = 0;
  tomas.kids = 0;
  tomas.goldInHand = 250;
  auto mira = Board::MakePlayer("Mira the Bold", 12);
  mira.thievingSkill = 17;
  mira.thievingUses = 3;
  mira.skillInterest = 3;
  mira.defensiveStrength = static_cast<int16_t>(mira.defensiveStrength + 400);  // a hardened fighter
  auto old = Board::MakePlayer("Old Bertram", 3);
  old.forestFights = 0;
  std::vector<PlayerRecord> characters{gwen, hroth, tomas, mira, old};
  // At rest, as the game leaves its characters between plays: none of them is
  // in the game, so a BBS's door lets them in.
  for (PlayerRecord& p : characters) {
    p.abortFlagA = p.abortFlagB = 0;
    // The second name is the real name the game took from the BBS when the
    // character was made: plain letters, as a BBS's user list holds them.
    p.secondName = bh::AsReadInTheGame(p.name) + " of the Realm";
  }
  return characters;
}

// The sysop's part: BHINST run in the module's directory with the keys a sysop
// would type (sysop, board, LORD's directory, the module's, the second bank), then
// I to install and Q to save.
void Install(Board& board) {
  const std::string keys = "c1Seth Able\r2The Red Dragon BBS\r3" + board.lordDir() + "\r4" +
                           board.moduleDir() + "\r5y" + board.bankDir() + "\r0iq";
  if (RunProgram(kBuildDir + "/BHINST", {}, board.moduleDir(), &keys) != 0) {
    throw std::runtime_error("BHINST could not configure the demo board");
  }
}

void PutGoodsUpForSale(Board& board) {
  auto config = bh::ParseModuleConfig(*bh::ReadTextLines(board.moduleDir() + bh::kConfigFileName),
                                      "barthld.cfg");
  bh::ReconcileLedger(config);  // the first start of the module creates the ledger
  auto players = board.Players();
  // Each good goes up as the sell counter would put it up: the module's own
  // sale rules make the listing and take the goods out of the seller's record.
  struct Good {
    size_t seller;
    bh::ItemKind kind;
    int16_t quantity;
    int32_t price;
  };
  for (const Good& g : {Good{1, bh::ItemKind::kWeapon, 0, 9000}, Good{3, bh::ItemKind::kHorse, 0, 2500},
                        Good{0, bh::ItemKind::kCharm, 5, 600}, Good{3, bh::ItemKind::kArmour, 0, 40000},
                        Good{3, bh::ItemKind::kGems, 4, 1200}, Good{1, bh::ItemKind::kFairy, 0, 800},
                        Good{1, bh::ItemKind::kKids, 1, 3000}}) {
    const bh::Sale sale = bh::MakeSale(players[g.seller], static_cast<int16_t>(g.seller), g.kind,
                                       g.quantity, g.price);
    bh::AddListing(config, sale.listing);
    players[g.seller] = sale.seller;
  }
  board.WritePlayers(players);

  // Gwendolyn already keeps an account in the second bank.
  bh::SecondBankRecord account;
  account.playerNumber = 0;
  account.balance = 12500;
  account.level = players[0].level;
  account.ownerName = players[0].secondName;
  auto bytes = account.Encode();
  board.WriteFile(board.bankDir() + "kwmount.dat", std::string(bytes.begin(), bytes.end()));
}

void MakeWorld(Board& board) {
  board.WritePlayers(DemoCharacters());
  board.InstallProgram(kBuildDir + "/BARTER");
  Install(board);
  PutGoodsUpForSale(board);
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

void DeliverMailOf(Board& board, size_t player) {
  auto messages = bh::DeliverMail(board, player);
  if (messages.empty()) return;
  std::cout << "Mail for " << board.Player(player).name << ":\n";
  for (const auto& m : messages) {
    for (const auto& line : m.lines) std::cout << bh::RenderColourCodes(line) << "\x1b[0m\n";
    if (m.payment != 0) std::cout << "  (" << m.payment << " gold credited)\n";
  }
  std::cout << "\n";
}

// The command the game runs for the module: the first line of the module's
// entry in the add-on list, "*" replaced by the node.
std::vector<std::string> EntryCommand(const Board& board, int node) {
  for (const auto& line : bh::ReadAddonList(board.lordDir())) {
    std::istringstream words(line);
    std::vector<std::string> command;
    for (std::string w; words >> w;) command.push_back(w == "*" ? std::to_string(node) : w);
    if (!command.empty() && command[0].size() >= 6 &&
        command[0].compare(command[0].size() - 6, 6, "BARTER") == 0) {
      return command;
    }
  }
  throw std::runtime_error("Barterhold is not in " + board.lordDir() + "3RDPARTY.DAT");
}

int Visit(Board& board, uint16_t player, int node) {
  auto players = board.Players();
  if (player >= players.size()) {
    std::cerr << "bhdemo: no player " << player << " in " << board.playerFile() << "\n";
    return 2;
  }
  DeliverMailOf(board, player);
  const PlayerRecord before = board.Player(player);
  board.WriteNode(node, Board::MakeNode(player, before.name, 0));
  auto command = EntryCommand(board, node);
  std::vector<std::string> args(command.begin() + 1, command.end());
  int code = RunProgram(command[0], args, board.root(), nullptr);
  std::cout << "\nBARTER ended with exit code " << code << ".\nWhat the visit changed for "
            << before.name << ":\n";
  ShowChanges(before, board.Player(player));
  auto after = board.ReadNode(node);
  std::cout << "  node file: minutes left " << after.minutesLeft << ", fairy "
            << (after.fairyFlag ? "yes" : "no") << "\n";
  for (size_t p = 0; p < players.size(); ++p) {
    if (board.Exists(board.lordDir() + "MAIL" + std::to_string(p) + ".DAT") &&
        !board.ReadFile(board.lordDir() + "MAIL" + std::to_string(p) + ".DAT").empty()) {
      std::cout << "  mail waiting for " << players[p].name << " (bhdemo visit " << board.root()
                << " " << p << " delivers it)\n";
    }
  }
  return code;
}

// The characters as a sysop needs them to try the board from a real BBS: a
// caller plays the character whose second name is his real name on the BBS,
// so each one is listed with the real name its BBS user must be given.
void ListCharacters(const Board& board) {
  std::cout << "\nCharacters (record, name in the game, the real name its BBS user must have):\n";
  const std::vector<PlayerRecord> players = board.Players();
  for (size_t i = 0; i < players.size(); ++i) {
    std::string name = bh::WithoutControlBytes(bh::AsReadInTheGame(players[i].name));
    name.resize(std::max<size_t>(name.size(), 16), ' ');
    std::cout << "  " << i << "  " << name << "  " << bh::WithoutControlBytes(players[i].secondName) << "\n";
  }
  std::cout << "Real names must be unique on the BBS; bhdemo door DIR [door32|doorsys] PLAYER\n"
               "plays one as a host would.\n";
}

constexpr char kUsage[] =
    "usage: bhdemo new DIR | bhdemo visit DIR [PLAYER] [NODE] | bhdemo mail DIR PLAYER\n"
    "       bhdemo door DIR [door32|doorsys] [PLAYER] [NODE] [MINUTES]\n";

// What --help prints, on standard output.
constexpr char kHelp[] =
    "\n"
    "A ready-to-play board, and a stand-in for the game that starts the module.\n"
    "\n"
    "  bhdemo new DIR     make a demo board in DIR: five characters in the game's\n"
    "                     directory DIR/lord, BHINST run in DIR/barter to configure\n"
    "                     and install the module (with the second bank in\n"
    "                     DIR/kwmount), and goods of every kind up for sale; lists\n"
    "                     the characters with the real name a BBS user needs to\n"
    "                     play each one through a host\n"
    "  bhdemo visit DIR [PLAYER] [NODE]\n"
    "                     what the game does when character PLAYER (a record number,\n"
    "                     default 0) picks Barterhold on node NODE (default 1): his\n"
    "                     mail delivered first, payments credited, INFO.<node>\n"
    "                     written, the add-on list's command run in this terminal,\n"
    "                     and afterwards what the visit changed; makes the board\n"
    "                     first when DIR holds none\n"
    "  bhdemo door DIR [door32|doorsys] [PLAYER] [NODE] [MINUTES]\n"
    "                     what a BBS host does when it starts Barterhold as a door\n"
    "                     of its own: a DOOR32.SYS (default) or DOOR.SYS for\n"
    "                     character PLAYER (default 0) on node NODE (default 1)\n"
    "                     with MINUTES left (default 60), written in DIR/bbs/node<N>,\n"
    "                     and BARTER --dropfile run on it in this terminal; no node\n"
    "                     file is written\n"
    "  bhdemo mail DIR PLAYER\n"
    "                     deliver PLAYER's mail as the game would\n"
    "  bhdemo --help      this text\n"
    "\n"
    "Exit code: 0 when done (for visit, BARTER's own exit code), 1 when the board\n"
    "could not be made or read, 2 for a wrong command line.\n";

void ShowMailWaiting(const Board& board, const std::vector<PlayerRecord>& players) {
  for (size_t p = 0; p < players.size(); ++p) {
    if (board.Exists(board.lordDir() + "MAIL" + std::to_string(p) + ".DAT") &&
        !board.ReadFile(board.lordDir() + "MAIL" + std::to_string(p) + ".DAT").empty()) {
      std::cout << "  mail waiting for " << players[p].name << " (bhdemo mail " << board.root()
                << " " << p << " delivers it)\n";
    }
  }
}

// The BBS host's way in: no node file, a drop file in a node directory of the
// host's own (named in lower case, as several hosts do), the user's real name
// as the game stored it when he made his character.
int DoorVisit(Board& board, const std::string& format, uint16_t player, int node, int minutes) {
  auto players = board.Players();
  if (player >= players.size()) {
    std::cerr << "bhdemo: no player " << player << " in " << board.playerFile() << "\n";
    return 2;
  }
  const PlayerRecord before = board.Player(player);
  bh::BbsCaller caller;
  caller.realName = before.secondName;
  // The handle: the character's name as it reads in the game.
  caller.handle = bh::AsReadInTheGame(before.name);
  caller.minutesLeft = minutes;
  caller.node = node;
  caller.local = true;
  const std::string nodeDir = board.root() + "/bbs/node" + std::to_string(node) + "/";
  ::mkdir((board.root() + "/bbs").c_str(), 0755);
  ::mkdir(nodeDir.c_str(), 0755);
  const bool door32 = format == "door32";
  const std::string dropFile = nodeDir + (door32 ? "door32.sys" : "door.sys");
  board.WriteFile(dropFile, bh::JoinLines(door32 ? bh::Door32SysLines(caller) : bh::DoorSysLines(caller)));
  const std::string nodeFile = board.lordDir() + "INFO." + std::to_string(node);
  const std::string nodeFileBefore = board.ReadFile(nodeFile);
  std::cout << "Wrote " << dropFile << " for " << caller.realName << ", " << minutes
            << " minutes left; running " << board.program() << " --dropfile " << dropFile << std::endl;
  int code = RunProgram(board.program(), {"--dropfile", dropFile}, nodeDir, nullptr);
  std::cout << "\nBARTER ended with exit code " << code << ".\nWhat the visit changed for "
            << before.name << ":\n";
  ShowChanges(before, board.Player(player));
  std::cout << "  node file " << nodeFile
            << (board.ReadFile(nodeFile) == nodeFileBefore ? ": untouched" : ": CHANGED") << "\n";
  ShowMailWaiting(board, players);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "--help" || verb == "-h") {
    std::cout << kUsage << kHelp;
    return 0;
  }
  const bool door = verb == "door";
  if ((verb != "new" && verb != "visit" && verb != "mail" && !door) || argc < 3 ||
      (verb == "mail" && argc < 4) ||
      (door && argc > 3 && std::string(argv[3]) != "door32" && std::string(argv[3]) != "doorsys")) {
    std::cerr << kUsage << "bhdemo --help tells more.\n";
    return 2;
  }
  try {
    Board board(argv[2]);
    if (verb == "new") {
      MakeWorld(board);
      std::cout << "Demo board made in " << board.root() << "\n";
      ListCharacters(board);
      return 0;
    }
    if (!board.Exists(board.playerFile())) MakeWorld(board);
    if (door) {
      auto arg = [&](int n, int otherwise) { return argc > n ? bh::NumberOrZero(argv[n]) : otherwise; };
      return DoorVisit(board, argc > 3 ? argv[3] : "door32", static_cast<uint16_t>(arg(4, 0)), arg(5, 1),
                       arg(6, 60));
    }
    uint16_t player = static_cast<uint16_t>(argc > 3 ? bh::NumberOrZero(argv[3]) : 0);
    if (verb == "mail") {
      DeliverMailOf(board, player);
      return 0;
    }
    int node = argc > 4 ? bh::NumberOrZero(argv[4]) : 1;
    return Visit(board, player, node);
  } catch (const std::exception& e) {
    std::cerr << "bhdemo: " << e.what() << "\n";
    return 1;
  }
}
