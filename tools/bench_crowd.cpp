// What a large market costs the nodes, each figure beside its floor, on boards
// made on a real disk (tmpfs syncs nothing and says nothing about a disk):
//
//   startup  a visit that enters and leaves at once (the real BARTER), against
//            a process that reads PLAYER.DAT and barthld.dat once, run in
//            turn, at 200 players x 20,000 listings, 2,000 x 200,000 and
//            10,000 x 1,000,000 (a quarter of the records empty, the ledger
//            settled, so the start-up finds nothing to change);
//   crowd    1, 8 and 32 such visits started together on the largest board,
//            against as many bare reads of the same files started together:
//            the slowdown of each against one alone;
//   trade    a sale and a purchase of the last item on a ledger of 1,000,000
//            listings and no empty record: how long BARTER holds the ledger's
//            lock for each (timed by the preload library lock_hold_shim), the
//            purchase's unlocked search for the item, and one read of the
//            ledger beside them;
//   nodes    64 nodes trading at once, each running visits that sell one
//            item: each sale's wait for the ledger's lock and its hold of it
//            (p50, p99), and sales per second against one node alone.
//
//   build/bench_crowd [--dir DIR] [--rounds N] [--barter PATH] [--shim PATH]
//                     [--part startup|crowd|trade|nodes|all] [--small]
//
// DIR defaults to /var/tmp; every board is made in a new directory under it
// and removed at the end. --small runs only the smallest board of each part,
// for a quick look.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/listing.h"
#include "common/os.h"
#include "lord/player_file.h"
#include "module/selling/ledger.h"
#include "tools/board.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRecord = bh::listing_layout::kSize;
constexpr int16_t kDailyFights = 10000;

struct Options {
  std::string dir = "/var/tmp";
  int rounds = 15;
  std::string barter = BARTERHOLD_BUILD_DIR "/BARTER";
  std::string shim = BARTERHOLD_BUILD_DIR "/liblock_hold_shim.so";
  std::string part = "all";
  bool small = false;
  std::string self;
};

int64_t Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int64_t Percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(at, values.size() - 1)];
}

double Ms(int64_t us) { return static_cast<double>(us) / 1000; }

// The floor's own work, in a process of its own: every file named read once
// from start to end in large reads, nothing decided.
int ReadFilesOnce(int argc, char** argv, int first) {
  std::vector<char> buffer(1 << 20);
  for (int i = first; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  return 0;
}

// A board of `players` characters (each with fights and goods enough for
// every round) and a ledger of `records` listings, every fourth one empty
// unless `full`.
struct BigBoard {
  BigBoard(const Options& options, const std::string& name, int players, int64_t records, bool full)
      : root(options.dir + "/bh_bench_crowd_" + name + "_" + std::to_string(std::random_device{}())),
        board(root) {
    std::vector<bh::PlayerRecord> characters;
    characters.reserve(static_cast<size_t>(players));
    for (int i = 0; i < players; ++i) {
      bh::PlayerRecord p = bh::Board::MakePlayer("Player " + std::to_string(i), static_cast<int16_t>(1 + i % 12));
      p.forestFights = kDailyFights;
      p.charm = 30000;
      p.goldInHand = 2000000000;
      characters.push_back(p);
    }
    board.WritePlayers(characters);
    std::mt19937 random(7);
    {
      std::ofstream out(board.dataDir() + bh::kLedgerFileName, std::ios::binary | std::ios::trunc);
      std::string chunk;
      for (int64_t i = 0; i < records; ++i) {
        bh::Listing l;
        bh::ClearListing(l);
        if (full || i % 4 != 3) {
          const auto seller = static_cast<size_t>(random() % static_cast<unsigned>(players));
          l.sellerIndex = static_cast<int16_t>(seller);
          l.sellerSecondName = characters[seller].secondName;
          l.sellerName = characters[seller].name;
          l.sellerLevel = characters[seller].level;
          l.kind = 3;
          l.charmCount = 3;
          l.price = static_cast<int32_t>(1 + random() % 100000);
        }
        const auto bytes = l.Encode();
        chunk.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (chunk.size() >= (1 << 20)) {
          out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          chunk.clear();
        }
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    board.WriteConfig(board.InstalledConfig());
    board.InstallProgram(std::filesystem::absolute(options.barter).string());
    config = board.InstalledConfig();
    for (int n = 1; n <= std::min(players, 64); ++n) {
      board.WriteNode(n, bh::Board::MakeNode(static_cast<uint16_t>(n - 1), characters[static_cast<size_t>(n - 1)].name, 1));
    }
    ::sync();
  }
  ~BigBoard() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  BigBoard(const BigBoard&) = delete;
  BigBoard& operator=(const BigBoard&) = delete;

  std::string root;
  bh::Board board;
  bh::ModuleConfig config;
};

// A child process with `keys` on its standard input and its output thrown away.
pid_t Spawn(const std::vector<std::string>& command, const std::string& keys, const std::string& dir,
            const std::vector<std::string>& environment = {}) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    args.reserve(command.size() + 1);
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  // A few bytes: within the pipe's buffer, so this never waits.
  [[maybe_unused]] const ssize_t written = ::write(in[1], keys.data(), keys.size());
  ::close(in[1]);
  return pid;
}

bool Reap(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Visit(const BigBoard& b, int node) {
  return {b.board.program(), std::to_string(node), b.board.lordDir()};
}

std::vector<std::string> Floor(const Options& o, const BigBoard& b) {
  return {o.self, "--read", b.board.playerFile(), b.config.dataDir + bh::kLedgerFileName};
}

// Starts `count` copies of a command at once and returns the wall time until
// the last has ended, or -1 when one failed.
int64_t TimeTogether(int count, const std::function<pid_t(int)>& start) {
  const auto begin = Clock::now();
  std::vector<pid_t> pids;
  pids.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pids.push_back(start(i));
  bool ok = true;
  for (pid_t pid : pids) ok = Reap(pid) && ok;
  return ok ? Micros(begin, Clock::now()) : -1;
}

int g_failures = 0;

int64_t Checked(int64_t us) {
  if (us < 0) ++g_failures;
  return us;
}

void StartUp(const Options& o) {
  struct Scale {
    int players;
    int64_t records;
  };
  std::vector<Scale> scales = {{200, 20000}, {2000, 200000}, {10000, 1000000}};
  if (o.small) scales.resize(1);
  std::printf("start-up: a visit that enters and leaves, against reading both files once (median of %d)\n",
              o.rounds);
  std::printf("  %-22s %12s %12s %8s\n", "players x listings", "visit ms", "floor ms", "ratio");
  for (const Scale& s : scales) {
    BigBoard b(o, "startup", s.players, s.records, false);
    bh::ReconcileLedger(b.config);  // settled: no visit finds anything to change
    std::vector<int64_t> visits;
    std::vector<int64_t> floors;
    for (int round = 0; round < o.rounds + 1; ++round) {
      const int64_t visit = Checked(TimeTogether(1, [&](int) { return Spawn(Visit(b, 1), "q", b.root); }));
      const int64_t floor = Checked(TimeTogether(1, [&](int) { return Spawn(Floor(o, b), "", b.root); }));
      if (round == 0) continue;  // the first of each warms the caches
      visits.push_back(visit);
      floors.push_back(floor);
    }
    const std::string scale = std::to_string(s.players) + " x " + std::to_string(s.records);
    std::printf("  %-22s %12.2f %12.2f %7.2fx\n", scale.c_str(), Ms(Median(visits)), Ms(Median(floors)),
                static_cast<double>(Median(visits)) / static_cast<double>(std::max<int64_t>(1, Median(floors))));
    std::fflush(stdout);
  }
}

void Crowd(const Options& o) {
  const int players = o.small ? 200 : 10000;
  const int64_t records = o.small ? 20000 : 1000000;
  BigBoard b(o, "crowd", players, records, false);
  bh::ReconcileLedger(b.config);
  std::printf("callers starting together on %d x %lld: wall time until the last ends (median of %d)\n", players,
              static_cast<long long>(records), o.rounds);
  std::printf("  %-4s %12s %10s %12s %10s %14s\n", "N", "visits ms", "slowdown", "reads ms", "slowdown",
              "visits/reads");
  int64_t visitOne = 0;
  int64_t readOne = 0;
  for (int n : {1, 8, 32}) {
    std::vector<int64_t> visits;
    std::vector<int64_t> reads;
    for (int round = 0; round < o.rounds + 1; ++round) {
      const int64_t visit =
          Checked(TimeTogether(n, [&](int i) { return Spawn(Visit(b, i + 1), "q", b.root); }));
      const int64_t read = Checked(TimeTogether(n, [&](int) { return Spawn(Floor(o, b), "", b.root); }));
      if (round == 0) continue;
      visits.push_back(visit);
      reads.push_back(read);
    }
    const int64_t visit = Median(visits);
    const int64_t read = Median(reads);
    if (n == 1) {
      visitOne = visit;
      readOne = read;
    }
    const double visitSlowdown = static_cast<double>(visit) / static_cast<double>(std::max<int64_t>(1, visitOne));
    const double readSlowdown = static_cast<double>(read) / static_cast<double>(std::max<int64_t>(1, readOne));
    std::printf("  %-4d %12.2f %9.2fx %12.2f %9.2fx %13.2fx\n", n, Ms(visit), visitSlowdown, Ms(read), readSlowdown,
                visitSlowdown / readSlowdown);
    std::fflush(stdout);
  }
}

// One lock of the ledger taken by a run of BARTER, as lock_hold_shim saw it.
struct LedgerLock {
  int64_t heldUs = 0;
  int64_t waitedUs = 0;
};

// The locks of the ledger that one run of BARTER took, in order.
std::vector<LedgerLock> LedgerLocks(const std::string& timesFile) {
  std::vector<LedgerLock> locks;
  std::ifstream in(timesFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long held = 0;
    long long waited = 0;
    std::string path;
    fields >> held >> waited >> path;
    if (path.size() >= 11 && path.compare(path.size() - 11, 11, bh::kLedgerFileName) == 0) {
      locks.push_back({held, waited});
    }
  }
  std::filesystem::remove(timesFile);
  return locks;
}

std::vector<std::string> Timed(const Options& o, const std::string& timesFile) {
  return {"LD_PRELOAD=" + std::filesystem::absolute(o.shim).string(), "BH_LOCK_TIMES=" + timesFile};
}

void Trade(const Options& o) {
  const int64_t records = o.small ? 20000 : 1000000;
  BigBoard b(o, "trade", 2000, records, true);
  bh::ReconcileLedger(b.config);
  const std::string times = b.root + "/lock_times";
  const std::vector<std::string> environment = Timed(o, times);
  std::vector<int64_t> sales;
  std::vector<int64_t> saleStartUps;
  std::vector<int64_t> purchases;
  std::vector<int64_t> searches;
  std::vector<int64_t> reads;
  const std::string last = std::to_string(records + 1);
  for (int round = 0; round < o.rounds + 1; ++round) {
    // The sale finds no empty record before the end; the purchase then buys
    // it back as the last item, which leaves the last record empty for the
    // next round's sale.
    Checked(TimeTogether(1, [&](int) { return Spawn(Visit(b, 1), "scy5\r10\r q", b.root, environment); }));
    const std::vector<LedgerLock> saleHolds = LedgerLocks(times);
    // The purchase's count of items, as the buy counter makes it, without a lock.
    const auto start = Clock::now();
    const auto found = bh::FindItem(b.config, static_cast<int32_t>(records + 1));
    const int64_t search = Micros(start, Clock::now());
    if (!found) ++g_failures;
    Checked(TimeTogether(1, [&](int) { return Spawn(Visit(b, 2), "b" + last + "\ry q", b.root, environment); }));
    const std::vector<LedgerLock> purchaseHolds = LedgerLocks(times);
    const auto readStart = Clock::now();
    {
      bh::os::File ledger = bh::os::OpenShared(bh::LedgerPath(b.config), bh::os::Access::kReadOnly);
      std::vector<uint8_t> buffer(1 << 20);
      for (uint64_t at = 0;;) {
        const size_t n = ledger.ReadAt(at, buffer.data(), buffer.size());
        at += n;
        if (n < buffer.size()) break;
      }
      ledger.Close();
    }
    const int64_t read = Micros(readStart, Clock::now());
    if (saleHolds.empty() || purchaseHolds.empty()) ++g_failures;
    if (round == 0) continue;
    sales.push_back(saleHolds.empty() ? 0 : saleHolds.back().heldUs);
    saleStartUps.push_back(saleHolds.size() > 1 ? saleHolds.front().heldUs : 0);
    purchases.push_back(purchaseHolds.empty() ? 0 : purchaseHolds.back().heldUs);
    searches.push_back(search);
    reads.push_back(read);
  }
  const bh::PlayerRecord seller = b.board.Player(0);
  const bh::PlayerRecord buyer = b.board.Player(1);
  std::printf("trade on a ledger of %lld listings, no empty record: the last item (median of %d)\n",
              static_cast<long long>(records), o.rounds);
  std::printf("  %-52s %10.2f ms\n", "floor: the ledger read once", Ms(Median(reads)));
  std::printf("  %-52s %10.2f ms\n", "sale: ledger lock held by AddListing", Ms(Median(sales)));
  std::printf("  %-52s %10.2f ms\n", "sale visit: ledger lock held by the start-up", Ms(Median(saleStartUps)));
  std::printf("  %-52s %10.2f ms\n", "purchase: ledger lock held", Ms(Median(purchases)));
  std::printf("  %-52s %10.2f ms\n", "purchase: the search for the item (no lock)", Ms(Median(searches)));
  std::printf("  (seller's charm %d, buyer's charm %d after the rounds: every trade made)\n", seller.charm,
              buyer.charm);
  std::fflush(stdout);
}

// Nodes trading at once: every node runs visits one after another, each
// visit a sale of one charm point; a sale's time is the wait for the ledger's
// lock and its hold by AddListing (the visit's last lock of the ledger), as
// lock_hold_shim saw them in the real BARTER.
void Nodes(const Options& o) {
  constexpr int kNodes = 64;
  const int visits = std::max(5, o.rounds);
  BigBoard b(o, "nodes", 200, 2000, true);
  std::printf("nodes trading on a ledger of 2,000 listings (growing), %d sales each\n", visits);
  std::printf("  %-6s %10s %10s %10s %12s %10s %14s\n", "nodes", "p50 ms", "p99 ms", "p99/p50", "sales/s", "scaling",
              "hold p50/p99");
  double oneNode = 0;
  for (int nodes : {1, kNodes}) {
    std::vector<int64_t> sales;
    std::vector<int64_t> holds;  // of those sales, the lock's hold alone
    const auto begin = Clock::now();
    std::vector<pid_t> runners;
    for (int n = 1; n <= nodes; ++n) {
      const pid_t pid = ::fork();
      if (pid < 0) continue;
      if (pid == 0) {
        // One node: its visits in turn, each lock's times appended to its file.
        const std::string times = b.root + "/times." + std::to_string(n);
        for (int v = 0; v < visits; ++v) {
          if (!Reap(Spawn(Visit(b, n), "scy1\r10\r q", b.root, Timed(o, times + "." + std::to_string(v))))) {
            ::_exit(1);
          }
        }
        ::_exit(0);
      }
      runners.push_back(pid);
    }
    for (pid_t pid : runners) {
      if (!Reap(pid)) ++g_failures;
    }
    const double seconds = static_cast<double>(Micros(begin, Clock::now())) / 1e6;
    for (int n = 1; n <= nodes; ++n) {
      for (int v = 0; v < visits; ++v) {
        const auto locks = LedgerLocks(b.root + "/times." + std::to_string(n) + "." + std::to_string(v));
        if (locks.empty()) {
          ++g_failures;
        } else {
          sales.push_back(locks.back().waitedUs + locks.back().heldUs);
          holds.push_back(locks.back().heldUs);
        }
      }
    }
    const double rate = static_cast<double>(sales.size()) / seconds;
    if (nodes == 1) oneNode = rate;
    const int64_t p50 = Percentile(sales, 0.50);
    const int64_t p99 = Percentile(sales, 0.99);
    std::printf("  %-6d %10.2f %10.2f %9.2fx %12.1f %9.2fx %6.2f/%.2f ms\n", nodes, Ms(p50), Ms(p99),
                static_cast<double>(p99) / static_cast<double>(std::max<int64_t>(1, p50)), rate, rate / oneNode,
                Ms(Percentile(holds, 0.50)), Ms(Percentile(holds, 0.99)));
    std::fflush(stdout);
  }
}

void Usage() {
  std::fprintf(stderr,
               "usage: bench_crowd [--dir DIR] [--rounds N] [--barter PATH] [--shim PATH]\n"
               "                   [--part startup|crowd|trade|nodes|all] [--small]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--read") return ReadFilesOnce(argc, argv, 2);
  Options o;
  o.self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--small") {
      o.small = true;
    } else if (option == "--dir" && hasValue) {
      o.dir = argv[++i];
    } else if (option == "--rounds" && hasValue) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--barter" && hasValue) {
      o.barter = argv[++i];
    } else if (option == "--shim" && hasValue) {
      o.shim = argv[++i];
    } else if (option == "--part" && hasValue) {
      o.part = argv[++i];
    } else {
      Usage();
      return 2;
    }
  }
  std::printf("bench_crowd on %s, %ld processors\n", o.dir.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
  const bool all = o.part == "all";
  if (all || o.part == "startup") StartUp(o);
  if (all || o.part == "crowd") Crowd(o);
  if (all || o.part == "trade") Trade(o);
  if (all || o.part == "nodes") Nodes(o);
  if (g_failures > 0) std::printf("%d runs failed\n", g_failures);
  return g_failures > 0 ? 1 : 0;
}
