// What one trade costs a visit on a real disk: the real BARTER run for a visit
// that only enters and quits, and for visits that make one trade each (a sale,
// a purchase, a deposit into the second bank), on a fresh board every round
// (whose first visit creates the ledger and the second bank's file).
// Prints the median wall time of each visit and what the trade adds to the
// visit that only quits. Run it on the disk the board will live on (tmpfs
// syncs nothing and says nothing about a disk):
//
//   build/bench_trade [--dir DIR] [--rounds N] [--barter PATH]
//
// DIR defaults to /var/tmp; the board is made in a new directory under it and
// removed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/board.h"

namespace {

struct Visit {
  const char* name;
  int player;  // the caller's record, on node 1
  const char* keys;
};

// One round: each visit in turn on the board the visits before it left, so
// that the purchase finds the listing the sale made.
const std::vector<Visit>& Round() {
  static const std::vector<Visit> visits = {
      {"first visit (new files)", 0, "q"},
      {"enter and quit", 0, "q"},
      {"sale (5 charm)", 0, "scy5\r10\r q"},
      {"purchase (that charm)", 1, "b1\ry q"},
      {"deposit (100 gold)", 1, "ydd100\r rq"},
  };
  return visits;
}

void MakeBoard(bh::Board& board, const std::string& barter) {
  board.WritePlayers({bh::Board::MakePlayer("Gwendolyn", 5), bh::Board::MakePlayer("Tomas", 4)});
  board.WriteConfig(board.InstalledConfig(/*secondBank=*/true));
  board.InstallProgram(barter);
  std::error_code ignored;
  for (const char* name : {"data/barthld.dat", "kwmount/kwmount.dat", "lord/MAIL0.DAT"}) {
    std::filesystem::remove(board.root() + "/" + name, ignored);
  }
}

// Runs one visit; returns its wall time in microseconds, or -1 when it failed.
int64_t TimeVisit(bh::Board& board, const Visit& visit) {
  board.WriteNode(1, bh::Board::MakeNode(static_cast<uint16_t>(visit.player),
                                         visit.player == 0 ? "Gwendolyn" : "Tomas", 1));
  int in[2];
  if (::pipe(in) != 0) return -1;
  const std::string keys = visit.keys;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr ||
        ::chdir(board.root().c_str()) != 0) {
      ::_exit(126);
    }
    const std::string program = board.program();
    const std::string lordDir = board.lordDir();
    ::execl(program.c_str(), program.c_str(), "1", lordDir.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  // A few bytes: within the pipe's buffer, so this never waits.
  [[maybe_unused]] const ssize_t written = ::write(in[1], keys.data(), keys.size());
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
}

int64_t Median(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/var/tmp";
  int rounds = 30;
  std::string barter = BARTERHOLD_BUILD_DIR "/BARTER";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--dir") {
      dir = argv[i + 1];
    } else if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--barter") {
      barter = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: bench_trade [--dir DIR] [--rounds N] [--barter PATH]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: bench_trade [--dir DIR] [--rounds N] [--barter PATH]\n");
    return 2;
  }
  const std::string root = dir + "/bh_bench_trade_" + std::to_string(std::random_device{}());
  std::vector<std::vector<int64_t>> times(Round().size());
  int failed = 0;
  {
    bh::Board board(root);
    for (int round = 0; round < rounds; ++round) {
      MakeBoard(board, std::filesystem::absolute(barter).string());
      for (size_t v = 0; v < Round().size(); ++v) {
        const int64_t us = TimeVisit(board, Round()[v]);
        if (us < 0) {
          ++failed;
        } else {
          times[v].push_back(us);
        }
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::printf("%d rounds on %s; median wall time of each visit:\n", rounds, dir.c_str());
  // The visit that only quits on files that are there already is what a
  // trade adds to.
  const int64_t base = Median(times[1]);
  for (size_t v = 0; v < Round().size(); ++v) {
    const int64_t median = Median(times[v]);
    if (v <= 1) {
      std::printf("  %-24s %8.2f ms\n", Round()[v].name, static_cast<double>(median) / 1000);
    } else {
      std::printf("  %-24s %8.2f ms  (the trade: %+.2f ms)\n", Round()[v].name,
                  static_cast<double>(median) / 1000, static_cast<double>(median - base) / 1000);
    }
  }
  if (failed > 0) std::printf("%d visits failed\n", failed);
  return failed > 0 ? 1 : 0;
}
