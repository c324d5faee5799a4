// How much memory and time BHINST's shell commands take on a large ledger:
// builds a board whose ledger is SIZE MiB of sound listings (every third record
// empty), runs `BHINST --check` and `BHINST --ledger` on it with their output
// thrown away, and prints each run's wall time and peak resident set size
// (the kernel's ru_maxrss of the child). A timing program, not a test: it
// asserts nothing and pins no figure.
//
//   bench_sysop_memory [--bhinst PATH] [--size MIB] [--dir DIR]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/listing.h"
#include "tools/board.h"

namespace {

struct Measured {
  int status = 0;
  double seconds = 0;
  long peakKiB = 0;
};

Measured RunQuietly(const std::string& program, const std::string& argument, const std::string& cwd) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), argument.c_str(), nullptr);
    _exit(127);
  }
  Measured m;
  rusage usage{};
  if (wait4(pid, &m.status, 0, &usage) != pid) {
    perror("wait4");
    std::exit(1);
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  return m;
}

std::string Usage() { return "usage: bench_sysop_memory [--bhinst PATH] [--size MIB] [--dir DIR]\n"; }

}  // namespace

int main(int argc, char** argv) {
  std::string bhinst = BARTERHOLD_BHINST_PATH;
  uint64_t sizeMiB = 1024;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(Usage().c_str(), stderr);
      return 2;
    }
    if (arg == "--bhinst") {
      bhinst = argv[++i];
    } else if (arg == "--size") {
      sizeMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--dir") {
      dir = argv[++i];
    } else {
      std::fputs(Usage().c_str(), stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    char templ[] = "/tmp/bhbench.XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    dir = templ;
  }

  bh::Board board(dir);
  const bh::PlayerRecord seller = bh::Board::MakePlayer("Gwendolyn", 5);
  board.WritePlayers({seller});
  // Not installed into the game's add-on list: the check then has nothing to find.
  bh::ModuleConfig config = board.InstalledConfig();
  config.installedFlag = 0;
  board.WriteConfig(config);

  bh::Listing listing;
  bh::ClearListing(listing);
  const auto emptyBytes = listing.Encode();
  listing.sellerIndex = 0;
  listing.sellerSecondName = seller.secondName;
  listing.sellerName = seller.name;
  listing.sellerLevel = seller.level;
  listing.kind = static_cast<int16_t>(bh::ItemKind::kGems);
  listing.gemCount = 5;
  listing.price = 100;
  const auto soundBytes = listing.Encode();
  // The ledger is written a block of records at a time.
  std::string block;
  for (int i = 0; i < 3000; ++i) {
    const auto& bytes = i % 3 == 2 ? emptyBytes : soundBytes;
    block.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const std::string ledger = board.dataDir() + bh::kLedgerFileName;
  FILE* out = std::fopen(ledger.c_str(), "wb");
  if (out == nullptr) {
    perror(ledger.c_str());
    return 1;
  }
  const uint64_t records = (sizeMiB << 20) / bh::listing_layout::kSize;
  for (uint64_t written = 0; written < records; written += 3000) {
    const uint64_t n = std::min<uint64_t>(3000, records - written);
    if (std::fwrite(block.data(), bh::listing_layout::kSize, n, out) != n) {
      perror(ledger.c_str());
      return 1;
    }
  }
  std::fclose(out);

  std::printf("ledger: %llu MiB, %llu records, in %s\n", static_cast<unsigned long long>(sizeMiB),
              static_cast<unsigned long long>(records), dir.c_str());
  for (const char* command : {"--check", "--ledger"}) {
    const Measured m = RunQuietly(bhinst, command, board.moduleDir());
    const int code = WIFEXITED(m.status) ? WEXITSTATUS(m.status) : 128 + WTERMSIG(m.status);
    std::printf("BHINST %-9s exit %d  %7.2f s  peak RSS %8.1f MiB\n", command, code, m.seconds,
                static_cast<double>(m.peakKiB) / 1024.0);
  }
  return 0;
}
