// A trading visit (list, sell, buy, bank with the second bank on) with the k-th
// file operation failing, once or from then on, for every k up to past the
// last operation of the run: each failing run ends with a report naming a file,
// and every file is left whole, as it was or as the visit made it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lord/player_record.h"
#include "module/second_bank_record.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

constexpr char kKeys[] = "l scy5\r10\r b1\ry ydd100\r rq";

class FaultTradeTest : public BoardTest {
 protected:
  void SetUp() override {
    board_.WriteConfig(board_.InstalledConfig(true));
    WriteBank(board_, {BankRecord(0, players_[0], 500)});
    WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise()});
    board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
    start_ = TakeSnapshot(board_);
    node_ = board_.ReadFile(board_.lordDir() + "INFO.1");
    clean_ = RunWith("");
    ASSERT_EQ(clean_.exitCode, 0) << clean_.err;
    cleanFiles_ = TakeSnapshot(board_);
    // The clean run did trade: the ledger, the caller, the mail and the bank changed.
    ASSERT_EQ(DescribeDifference(start_, cleanFiles_),
              " differs:data/barthld.dat differs:kwmount/kwmount.dat differs:lord/PLAYER.DAT"
              " extra:lord/MAIL2.DAT");
  }

  RunResult RunWith(const std::string& fault) {
    RestoreSnapshot(board_, start_);
    board_.WriteFile(board_.lordDir() + "INFO.1", node_);
    std::vector<std::string> env;
    if (!fault.empty()) env.push_back("BARTERHOLD_FAULT=" + fault);
    return bh::test::Run(board_.program(), BarterArgs(1), kKeys, env, dir_, 10000);
  }

  bool LikeClean(const RunResult& r) {
    return r.exitCode == clean_.exitCode && r.err == clean_.err && r.out == clean_.out &&
           TakeSnapshot(board_) == cleanFiles_;
  }

  // Each record of `file` (of `size` bytes each) as at the start or as the clean
  // run left it, the length one of the two.
  void ExpectRecordsBeforeOrAfter(const Snapshot& after, const std::string& file, size_t size) {
    const std::string& now = after.at(file);
    const std::string& was = start_.at(file);
    const std::string& made = cleanFiles_.at(file);
    EXPECT_EQ(now.size() % size, 0u) << file;
    EXPECT_TRUE(now.size() == was.size() || now.size() == made.size()) << file;
    for (size_t at = 0; at + size <= now.size(); at += size) {
      const std::string r = now.substr(at, size);
      EXPECT_TRUE(r == was.substr(at, size) || r == made.substr(at, size)) << file << " record " << at / size;
    }
  }

  // Tries every k with k % shards == shard, so the points spread over parallel tests.
  void EveryFailingFileOperation(const char* mode, int shard, int shards);

  Snapshot start_, cleanFiles_;
  std::string node_;
  RunResult clean_;
};

constexpr int kShards = 4;

// mode "": the k-th operation fails once; "+": it and every later one fail.
class FaultTradeShards : public FaultTradeTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FaultTradeShards, EveryFailingFileOperation) {
  EveryFailingFileOperation(std::get<0>(GetParam()), std::get<1>(GetParam()), kShards);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTradeShards,
                         ::testing::Combine(::testing::Values("", "+"), ::testing::Range(0, kShards)),
                         [](const auto& info) {
                           return std::string(*std::get<0>(info.param) ? "FromThenOn" : "Once") +
                                  "Shard" + std::to_string(std::get<1>(info.param));
                         });

void FaultTradeTest::EveryFailingFileOperation(const char* mode, int shard, int shards) {
  // The caller's record in every state the visit passes through: read and
  // passed the daily gate, then after each trade, and each with the abort
  // save's cleared status bytes (which must never appear here: no run ends by
  // a hang-up).
  const PlayerRecord was = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(start_.at("lord/PLAYER.DAT").data()));
  const PlayerRecord made =
      PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(cleanFiles_.at("lord/PLAYER.DAT").data()));
  // The last file operation of the run: the smallest k whose "k+" run is
  // exactly the clean one (failing from then on fails less for a larger k).
  int low = 1, high = 400;
  while (low < high) {
    const int mid = (low + high) / 2;
    RunResult r = RunWith(std::to_string(mid) + "+");
    if (LikeClean(r)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const int pastTheLast = low;
  ASSERT_GT(pastTheLast, 20);
  ASSERT_LT(pastTheLast, 400);
  int points = 0, failures = 0;
  for (int k = 1; k <= pastTheLast; ++k) {
    if (k % shards != shard) continue;
    const std::string fault = std::to_string(k) + mode;
    RunResult r = RunWith(fault);
    SCOPED_TRACE("fault " + fault + "\n" + r.err);
    ++points;
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0);
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1);
    if (k == pastTheLast) {
      EXPECT_TRUE(LikeClean(r)) << "past the last file operation";
    }
    if (LikeClean(r)) {
      // Only a single failing open is retried away; from then on, every
      // operation up to the last one shows.
      EXPECT_TRUE(k == pastTheLast || std::string(mode).empty());
      continue;
    }
    ++failures;
    // A report naming a file of the board.
    const bool named = r.err.find("I/O error: " + dir_) != std::string::npos ||
                       r.err.find("The INFO.* file was ** NOT ** found!!!") != std::string::npos;
    EXPECT_TRUE(named);
    const Snapshot after = TakeSnapshot(board_);
    // No file beside the board's own (a temporary left behind shows here).
    for (const auto& [rel, bytes] : after) {
      EXPECT_TRUE(start_.contains(rel) || cleanFiles_.contains(rel)) << "stray file " << rel;
    }
    // PLAYER.DAT: the same length; the others untouched; the caller as read
    // or changed by the visit, never with the hang-up's cleared bytes.
    const std::string& players = after.at("lord/PLAYER.DAT");
    ASSERT_EQ(players.size(), start_.at("lord/PLAYER.DAT").size());
    EXPECT_EQ(players.substr(player_layout::kSize), start_.at("lord/PLAYER.DAT").substr(player_layout::kSize));
    const PlayerRecord caller = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(players.data()));
    EXPECT_EQ(caller.abortFlagA, 1);
    EXPECT_EQ(caller.abortFlagB, 1);
    EXPECT_TRUE(caller.charm == was.charm || caller.charm == made.charm);
    EXPECT_TRUE(caller.gems == was.gems || caller.gems == made.gems);
    // Past the daily gate the record was read at the start, and the exit chain
    // writes it: only a failing write of PLAYER.DAT leaves it as it was.
    const bool passedTheGate = r.out.find("Main Road") != std::string::npos;
    if (passedTheGate && caller.Encode() == was.Encode()) {
      EXPECT_NE(r.err.find("PLAYER.DAT"), std::string::npos);
    }
    ExpectRecordsBeforeOrAfter(after, "data/barthld.dat", listing_layout::kSize);
    ExpectRecordsBeforeOrAfter(after, "kwmount/kwmount.dat", bank_layout::kSize);
    // The mail message absent (a failed append may leave the new file empty)
    // or whole.
    if (after.contains("lord/MAIL2.DAT")) {
      const std::string& mail = after.at("lord/MAIL2.DAT");
      EXPECT_TRUE(mail.empty() || mail == cleanFiles_.at("lord/MAIL2.DAT")) << mail;
    }
  }
  EXPECT_GT(failures, 20 / shards);
  std::printf("I/O-error points tried (mode \"%s\", shard %d of %d): %d, runs that failed: %d\n", mode,
              shard, shards, points, failures);
}

}  // namespace
}  // namespace bh::test
