// bhstress: several nodes trading at once on one board, with nothing lost.
//
// Sets up a board of one character per node (at least 16) and, round after
// round, runs --nodes BARTER processes at the same moment, each a remote caller typing a script on
// standard input: sell a few of his goods, then buy items by number from the
// ledger as it stood before the round. Between rounds the mail is delivered as
// the host game would, and after the visits and again after the delivery the
// board is counted: goods and gold must come to the same totals, the ledger
// must hold whole, valid records, and every sale message must be whole.
//
//   bhstress [--nodes 8] [--rounds N] [--seed S] [--dir DIR] [--barter PATH]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_count.h"
#include "tools/board.h"
#include "tools/mail_delivery.h"
#include "tools/stress_check.h"

namespace bh::stress {
namespace {

// The board has at least this many characters, and one for every node beyond:
// a character is never on two nodes at once.
constexpr size_t kMinCharacters = 16;
// Node numbers run from 1; the door takes node numbers up to 255.
constexpr int kMaxNodes = 255;
constexpr int16_t kDailyFights = 10000;
constexpr int kVisitTimeoutMs = 30000;
constexpr char kBought[] = "You hand over the gold to the warrior";
constexpr char kSoldOut[] = "Sorry, somebody else has already bought that item!";

struct Options {
  int nodes = 8;
  int rounds = 20;
  uint64_t seed = 1;
  std::string dir;
  std::string barter;
};

struct Figures {
  int rounds = 0;
  int64_t trades = 0;
  int64_t refused = 0;
  int64_t sales = 0;
  std::vector<std::string> violations;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "bhstress: " << why << "\n"
            << "usage: bhstress [--nodes 8] [--rounds N] [--seed S] [--dir DIR] [--barter PATH]\n";
  exit(2);
}

// What --help prints, on standard output, ending with exit code 0.
[[noreturn]] void Help() {
  std::cout
      << "usage: bhstress [--nodes 8] [--rounds N] [--seed S] [--dir DIR] [--barter PATH]\n"
         "\n"
         "Runs many nodes trading at once on one board of files and checks, after every\n"
         "round, that no goods or gold appeared or vanished, that no ledger record is\n"
         "half-written, that every mail message is whole and that no visit reported\n"
         "another node's trade record as one left behind.\n"
         "\n"
         "  --nodes N      callers at once, one BARTER each (1 to 255; default 8)\n"
         "  --rounds N     rounds of visits (default 20)\n"
         "  --seed S       the seed of the callers' choices, for a repeatable run (default 1)\n"
         "  --dir DIR      make the board in DIR and keep it (default: a scratch directory,\n"
         "                 removed after a clean run, kept when there is a violation)\n"
         "  --barter PATH  the BARTER to run (default: the one beside bhstress)\n"
         "  --help         this text\n"
         "\n"
         "Prints rounds, trades, trades refused because another node was first, and\n"
         "violations. Exit code 0 with no violation, 1 with any, 2 when the run could not\n"
         "be made (a wrong option, no BARTER, a board that cannot be written).\n";
  exit(0);
}

int64_t PositiveNumber(const std::string& flag, const char* text) {
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 1) Usage(flag + " wants a positive number");
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") Help();
    if (i + 1 >= argc) Usage("missing value after " + flag);
    const char* value = argv[++i];
    if (flag == "--nodes") o.nodes = static_cast<int>(PositiveNumber(flag, value));
    else if (flag == "--rounds") o.rounds = static_cast<int>(PositiveNumber(flag, value));
    else if (flag == "--seed") o.seed = static_cast<uint64_t>(PositiveNumber(flag, value));
    else if (flag == "--dir") o.dir = value;
    else if (flag == "--barter") o.barter = value;
    else Usage("unknown option " + flag);
  }
  if (o.nodes > kMaxNodes) Usage("at most " + std::to_string(kMaxNodes) + " nodes");
  if (o.barter.empty()) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) Usage("cannot find BARTER; give --barter PATH");
    o.barter = (self.parent_path() / "BARTER").string();
  }
  if (access(o.barter.c_str(), X_OK) != 0) Usage("no program at " + o.barter);
  o.barter = std::filesystem::absolute(o.barter).string();
  return o;
}

size_t CharacterCount(const Options& o) {
  return std::max(kMinCharacters, static_cast<size_t>(o.nodes));
}

std::vector<PlayerRecord> MakeCharacters(size_t count) {
  static const char* kNames[kMinCharacters] = {
      "Aldric", "Brenna", "Cedric", "Dagny",   "Eamon", "Freya", "Gareth", "Hilda",
      "Ivor",   "Jorunn", "Kael",   "Liesel", "Magnus", "Nessa", "Osric", "Petra"};
  std::vector<PlayerRecord> players;
  for (size_t i = 0; i < count; ++i) {
    // Past the sixteen names, the same names again with a number: "Aldric 2".
    std::string name = kNames[i % kMinCharacters];
    if (i >= kMinCharacters) name += " " + std::to_string(i / kMinCharacters + 1);
    PlayerRecord p = Board::MakePlayer(name, static_cast<int16_t>(1 + i % 12));
    p.weaponNumber = static_cast<int16_t>(1 + i % 5);
    p.weaponName = kWeaponNames[i % 5];
    p.armourNumber = static_cast<int16_t>(1 + i % 4);
    p.armourName = kArmourNames[i % 4];
    p.attackStrength = 500;  // room for any weapon's bonus either way
    p.defensiveStrength = 500;
    p.forestFights = kDailyFights;
    p.goldInHand = static_cast<int32_t>(20000 + 1000 * i);
    p.charm = static_cast<int16_t>(10 + i);
    p.gems = static_cast<int16_t>(5 + i);
    p.kids = static_cast<int16_t>(1 + i % 4);
    p.horse = static_cast<int16_t>(i % 2);
    players.push_back(p);
  }
  return players;
}

std::string Price(std::mt19937_64& rng) {
  return std::to_string(std::uniform_int_distribution<int>(1, 400)(rng)) + "\r";
}

// The keys of one visit. Sales come first, while the caller's holdings are known
// exactly (the record changes only at the end of the previous visit, and this
// program wrote it or read it since), so every prompt gets its key. Purchases
// are typed blind: "b", an item number, Return, "y", "x". Whatever happened to
// the item, each path takes the keys up to a harmless one: a purchase (made or
// refused) takes "y" as the answer and "x" at its <MORE>; a missing item takes
// "y" at its <MORE> and the Main Road ignores the "x".
std::string VisitScript(const PlayerRecord& p, bool fairy, int64_t itemsBefore, std::mt19937_64& rng,
                        int64_t* sales) {
  std::string keys;
  std::vector<char> kinds;
  if (p.weaponNumber > 0) kinds.push_back('w');
  if (p.armourNumber > 0) kinds.push_back('a');
  if (p.charm > 0) kinds.push_back('c');
  if (p.horse == 1) kinds.push_back('h');
  if (fairy) kinds.push_back('f');
  if (p.gems > 0) kinds.push_back('g');
  if (p.kids > 0) kinds.push_back('k');
  std::shuffle(kinds.begin(), kinds.end(), rng);
  const size_t sells = std::min<size_t>(kinds.size(), std::uniform_int_distribution<size_t>(0, 2)(rng));
  auto some = [&](int16_t have) {
    return std::to_string(std::uniform_int_distribution<int>(1, std::min<int>(have, 5))(rng)) + "\r";
  };
  for (size_t i = 0; i < sells; ++i) {
    const char kind = kinds[i];
    keys += std::string("s") + kind + "y";
    if (kind == 'c') keys += some(p.charm);
    if (kind == 'g') keys += some(p.gems);
    if (kind == 'k') keys += some(p.kids);
    keys += Price(rng) + "x";
    ++*sales;
  }
  if (itemsBefore > 0) {
    const int buys = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < buys; ++i) {
      // Half the picks go to the first few items, so that nodes meet on the same one.
      const int64_t top = i % 2 == 0 ? std::min<int64_t>(itemsBefore, 4) : itemsBefore;
      const int64_t n = std::uniform_int_distribution<int64_t>(1, top)(rng);
      keys += "b" + std::to_string(n) + "\ryx";
    }
  }
  return keys + "q";
}

struct Node {
  int number = 0;
  size_t character = 0;
  pid_t pid = -1;
  int status = 0;
  bool finished = false;
  std::string outPath;
};

pid_t StartVisit(const Board& board, int node, const std::string& keys,
                 const std::string& outPath) {
  int in[2];
  if (pipe(in) != 0) {
    perror("pipe");
    exit(2);
  }
  const std::string program = board.program();
  const std::string nodeArg = std::to_string(node);
  const std::string lordDir = board.lordDir();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(2);
  }
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((outPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(board.root().c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), nodeArg.c_str(), lordDir.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  // A script is a few hundred bytes: well within a pipe's buffer, so this never waits.
  const char* at = keys.data();
  size_t left = keys.size();
  while (left > 0) {
    const ssize_t n = write(in[1], at, left);
    if (n <= 0) break;
    at += n;
    left -= static_cast<size_t>(n);
  }
  close(in[1]);
  return pid;
}

// The lines of a visit's messages that speak of a trade's record
// (barthld.<node>, or barthld.<node>.<copy>) in `dataDir`.
std::vector<std::string> TradeRecordReports(const std::string& messages, const std::string& dataDir) {
  std::vector<std::string> found;
  const std::string record = dataDir + "barthld.";
  std::istringstream in(messages);
  for (std::string line; std::getline(in, line);) {
    for (size_t at = line.find(record); at != std::string::npos; at = line.find(record, at + 1)) {
      const size_t after = at + record.size();
      if (after < line.size() && std::isdigit(static_cast<unsigned char>(line[after])) != 0) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

// Waits for every node; a node still running after the timeout is killed.
void FinishAll(std::vector<Node>& nodes) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t running = nodes.size();
  while (running > 0) {
    for (Node& n : nodes) {
      if (n.finished) continue;
      if (waitpid(n.pid, &n.status, WNOHANG) == n.pid) {
        n.finished = true;
        --running;
      }
    }
    if (running == 0) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms > kVisitTimeoutMs) {
      for (Node& n : nodes) {
        if (n.finished) continue;
        kill(n.pid, SIGKILL);
        waitpid(n.pid, &n.status, 0);
        n.finished = true;
        n.status = -1;
        --running;
      }
      break;
    }
    const timespec pause{0, 5L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void Check(const char* when, int round, const Census& expected, const Census& now,
           Figures& figures) {
  auto add = [&](const std::string& what) {
    figures.violations.push_back("round " + std::to_string(round) + " " + when + ": " + what);
  };
  for (const std::string& f : now.faults) add(f);
  for (const std::string& f : CompareCensus(expected, now)) add(f);
}

int64_t ItemsInUse(const Board& board) {
  return TakeCensus(board, {}).listings;
}

Figures Run(const Options& o, Board& board) {
  std::mt19937_64 rng(o.seed);
  const size_t characters = CharacterCount(o);
  board.WritePlayers(MakeCharacters(characters));
  board.WriteConfig(board.InstalledConfig(/*secondBank=*/true));
  board.InstallProgram(o.barter);
  // Which characters hold a fairy: the host keeps this per character and writes
  // it into the node file of each visit; it is read back when the visit ends.
  std::vector<bool> fairies(characters);
  for (size_t i = 0; i < characters; ++i) fairies[i] = i % 3 != 0;

  Figures figures;
  const Census start = TakeCensus(board, fairies);
  for (const std::string& f : start.faults) figures.violations.push_back("at start: " + f);

  std::vector<size_t> order(characters);
  for (size_t i = 0; i < characters; ++i) order[i] = i;
  for (int round = 1; round <= o.rounds; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    const std::vector<PlayerRecord> players = board.Players();
    const int64_t items = ItemsInUse(board);

    std::vector<Node> nodes;
    for (int i = 0; i < o.nodes; ++i) {
      Node n;
      n.number = i + 1;
      n.character = order[static_cast<size_t>(i)];
      n.outPath = board.root() + "/out." + std::to_string(n.number);
      const PlayerRecord& p = players[n.character];
      NodeInfo info = Board::MakeNode(static_cast<uint16_t>(n.character), p.name, 1);
      info.fairyFlag = fairies[n.character];
      board.WriteNode(n.number, info);
      const std::string keys = VisitScript(p, fairies[n.character], items, rng, &figures.sales);
      nodes.push_back(n);
      nodes.back().pid = StartVisit(board, n.number, keys, n.outPath);
    }
    FinishAll(nodes);

    for (const Node& n : nodes) {
      const std::string out = board.ReadFile(n.outPath);
      figures.trades += static_cast<int64_t>(test::Occurrences(out, kBought));
      figures.refused += static_cast<int64_t>(test::Occurrences(out, kSoldOut));
      if (n.status == -1) {
        figures.violations.push_back("round " + std::to_string(round) + ": node " +
                                     std::to_string(n.number) + " did not finish");
      } else if (!WIFEXITED(n.status) || WEXITSTATUS(n.status) != 0) {
        figures.violations.push_back("round " + std::to_string(round) + ": node " +
                                     std::to_string(n.number) + " ended with status " +
                                     std::to_string(n.status) + ": " +
                                     board.ReadFile(n.outPath + ".err"));
      }
      // Nothing is ever interrupted here: a start that reports a trade's
      // record took a live trade, or one just ended, for a left-over.
      for (const std::string& line : TradeRecordReports(board.ReadFile(n.outPath + ".err"), board.dataDir())) {
        figures.violations.push_back("round " + std::to_string(round) + ": node " + std::to_string(n.number) +
                                     " reported a trade record no trade left behind: " + line);
      }
      fairies[n.character] = board.ReadNode(n.number).fairyFlag;
    }
    Check("after the visits", round, start, TakeCensus(board, fairies), figures);

    for (size_t i = 0; i < characters; ++i) DeliverMail(board, i);
    Census delivered = TakeCensus(board, fairies);
    Check("after the mail", round, start, delivered, figures);
    if (delivered.pendingPayments != 0) {
      figures.violations.push_back("round " + std::to_string(round) + ": mail left after delivery");
    }

    // The host's new day: the daily gate must never lock anyone out here.
    std::vector<PlayerRecord> after = board.Players();
    bool renewed = false;
    for (PlayerRecord& p : after) {
      if (p.forestFights < 100) {
        p.forestFights = kDailyFights;
        renewed = true;
      }
    }
    if (renewed) board.WritePlayers(after);
    figures.rounds = round;
  }
  return figures;
}

std::string MakeScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/bhstress.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    perror("mkdtemp");
    exit(2);
  }
  return templ;
}

}  // namespace
}  // namespace bh::stress

int main(int argc, char** argv) {
  using namespace bh::stress;
  const Options o = ParseOptions(argc, argv);
  const bool scratch = o.dir.empty();
  const std::string dir = scratch ? MakeScratchDir() : o.dir;
  Figures figures;
  try {
    bh::Board board(dir);
    figures = Run(o, board);
  } catch (const std::exception& e) {
    std::cerr << "bhstress: " << e.what() << "\n";
    return 2;
  }
  for (const std::string& v : figures.violations) std::cerr << "violation: " << v << "\n";
  std::cout << "rounds " << figures.rounds << ", trades " << figures.trades << ", refused "
            << figures.refused << ", violations " << figures.violations.size() << "\n";
  if (!figures.violations.empty()) {
    std::cerr << "bhstress: board kept in " << dir << "\n";
    return 1;
  }
  if (scratch) std::filesystem::remove_all(dir);
  return 0;
}
