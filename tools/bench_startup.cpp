// Start-up cost of the ledger check: ReconcileLedger on a board of 200 players
// and 20,000 ledger records (a quarter of them empty), against the floor of
// simply reading both files once, and against the check done the long way
// (the whole ledger read again for every player).
//
//   build/bench_startup [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/os.h"
#include "lord/player_file.h"
#include "module/selling/ledger.h"
#include "tools/board.h"

namespace {

constexpr int kPlayers = 200;
constexpr int kRecords = 20000;
constexpr size_t kRecord = bh::listing_layout::kSize;

// One board for the whole run, in a directory of its own that is removed at exit.
class BenchBoard {
 public:
  BenchBoard()
      : root_((std::filesystem::temp_directory_path() /
               ("bh_bench_startup_" + std::to_string(std::random_device{}())))
                  .string()),
        board_(root_) {
    std::vector<bh::PlayerRecord> players;
    players.reserve(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
      players.push_back(bh::Board::MakePlayer("Player " + std::to_string(i),
                                              static_cast<int16_t>(1 + i % 12)));
    }
    board_.WritePlayers(players);
    std::mt19937 random(7);
    std::string ledger;
    for (int i = 0; i < kRecords; ++i) {
      bh::Listing l;
      bh::ClearListing(l);
      if (i % 4 != 3) {
        const auto seller = static_cast<size_t>(random() % kPlayers);
        l.sellerIndex = static_cast<int16_t>(seller);
        l.sellerSecondName = players[seller].secondName;
        l.sellerName = players[seller].name;
        l.sellerLevel = players[seller].level;
        l.kind = static_cast<int16_t>(1 + random() % 7);
        l.charmCount = 3;
        l.price = static_cast<int32_t>(1 + random() % 100000);
      }
      const auto bytes = l.Encode();
      ledger.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    board_.WriteFile(board_.dataDir() + bh::kLedgerFileName, ledger);
    config_ = board_.InstalledConfig();
    bh::ReconcileLedger(config_);  // settled: every timed run then finds nothing to change
  }
  ~BenchBoard() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const bh::ModuleConfig& config() const { return config_; }

 private:
  std::string root_;
  bh::Board board_;
  bh::ModuleConfig config_;
};

BenchBoard& TheBoard() {
  static BenchBoard board;
  return board;
}

// Reads a whole ledger in one go.
std::vector<uint8_t> ReadLedgerOnce(const bh::ModuleConfig& config) {
  bh::os::File file = bh::os::OpenShared(bh::LedgerPath(config), bh::os::Access::kReadOnly);
  std::vector<uint8_t> bytes(bh::RecordCount(file, kRecord) * kRecord);
  file.ReadAt(0, bytes.data(), bytes.size());
  file.Close();
  return bytes;
}

void BM_ReconcileLedger(benchmark::State& state) {
  const bh::ModuleConfig& config = TheBoard().config();
  for ([[maybe_unused]] auto _ : state) bh::ReconcileLedger(config);
}
BENCHMARK(BM_ReconcileLedger)->Unit(benchmark::kMillisecond);

// The floor: both files read once, nothing decided.
void BM_ReadBothFilesOnce(benchmark::State& state) {
  const bh::ModuleConfig& config = TheBoard().config();
  for ([[maybe_unused]] auto _ : state) {
    int64_t levels = 0;
    bh::ForEachPlayer(config.lordDir + bh::kPlayerFileName,
                      [&](uint64_t, const bh::PlayerRecord& p) { levels += p.level; });
    benchmark::DoNotOptimize(levels);
    benchmark::DoNotOptimize(ReadLedgerOnce(config));
  }
}
BENCHMARK(BM_ReadBothFilesOnce)->Unit(benchmark::kMillisecond);

// The long way round: the ledger read and decoded again for every player.
void BM_ReconcileLedgerPerPlayer(benchmark::State& state) {
  const bh::ModuleConfig& config = TheBoard().config();
  for ([[maybe_unused]] auto _ : state) {
    int64_t matches = 0;
    bh::ForEachPlayer(config.lordDir + bh::kPlayerFileName, [&](uint64_t j, const bh::PlayerRecord& p) {
      const std::vector<uint8_t> ledger = ReadLedgerOnce(config);
      for (size_t at = 0; at < ledger.size(); at += kRecord) {
        const bh::Listing l = bh::Listing::Decode(ledger.data() + at);
        if (l.sellerIndex == static_cast<int64_t>(j) &&
            (p.level != l.sellerLevel || p.secondName != l.sellerSecondName)) {
          ++matches;
        }
      }
    });
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_ReconcileLedgerPerPlayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
