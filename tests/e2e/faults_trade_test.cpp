// A trading visit (a sale, two purchases, a deposit into and a withdrawal from
// the second bank) with the k-th file operation failing, once or from then on,
// for every k up to past the last operation of the run. Judged by the census
// across every file a trade touches: one failing operation undoes the trade it
// hit, so the census is exactly as before; when every later operation fails too
// the undo cannot be written, and the census may fall by what one trade moves,
// never rise, and the trade's record stays for BHINST --check to list as
// interrupted. Each failing run ends with a report naming a file, exit code 1,
// every record whole and as some stage of the visit left it, and nothing left
// beside the board's files but that record.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/listing.h"
#include "lord/player_record.h"
#include "lord/second_bank_record.h"
#include "tests/support/trade_visit.h"

namespace bh::test {
namespace {

class FaultTradeTest : public TradeVisitTest {
 protected:
  void SetUp() override {
    TradeVisitTest::SetUp();
    clean_ = RunVisit();
    ASSERT_EQ(clean_.exitCode, 0) << clean_.err;
    ASSERT_TRUE(SameCensus(before_, Count()));
    // Every stage of the visit, for the records a cut-short run may leave.
    stages_.push_back(start_);
    for (size_t steps = 0; steps <= Script().size(); ++steps) stages_.push_back(Reference(steps).files);
  }

  bool LikeClean(const RunResult& r) {
    return r.exitCode == clean_.exitCode && r.err == clean_.err && r.out == clean_.out &&
           TakeSnapshot(board_) == Clean().files;
  }

  // Each record of `file` (of `size` bytes each) as at the start or as some
  // stage of the visit left it; the length one of theirs.
  void ExpectRecordsOfSomeStage(const Snapshot& after, const std::string& file, size_t size) {
    const std::string& now = after.at(file);
    EXPECT_EQ(now.size() % size, 0u) << file;
    bool lengthSeen = false;
    for (const Snapshot& stage : stages_) lengthSeen = lengthSeen || stage.at(file).size() == now.size();
    EXPECT_TRUE(lengthSeen) << file << " is " << now.size() << " bytes long";
    for (size_t at = 0; at + size <= now.size(); at += size) {
      bool seen = false;
      for (const Snapshot& stage : stages_) {
        seen = seen || stage.at(file).substr(at, size) == now.substr(at, size);
      }
      EXPECT_TRUE(seen) << file << " record " << at / size;
    }
  }

  // A run that ended on an I/O error once the line was open tells the caller
  // in one line what of his changed, and it is true: "nothing" leaves his
  // goods, gold, fairy and second-bank account as at the start; "stand" keeps
  // what some trade gave or took; only an undo that failed as well (every
  // later operation failing) may leave a trade half done. A run with only a
  // report after a completed write (a failed close, a failed sync of a
  // replaced file's directory) went on to its end and tells nothing.
  void ExpectTheCallerToldTruly(const RunResult& r, bool once, const Snapshot& files) {
    const std::string lead = "  Barterhold could not finish; ";
    const size_t at = r.out.find(lead);
    if (at == std::string::npos) {
      EXPECT_TRUE(r.out.empty() || HasReportAfterCommit(r.err)) << r.err;
      return;
    }
    EXPECT_EQ(r.out.find(lead, at + 1), std::string::npos) << "told once";
    const std::string notice = r.out.substr(at, r.out.find('\r', at) - at);
    auto goods = [](const std::string& players) {
      const PlayerRecord p = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(players.data()));
      return std::vector<int64_t>{p.charm, p.gems, p.goldInHand, p.goldInBank};
    };
    const auto startGoods = goods(start_.at("lord/PLAYER.DAT"));
    const auto nowGoods = goods(files.at("lord/PLAYER.DAT"));
    const bool fairyAsAtStart = (node_.find("FAIRY YES") != std::string::npos) ==
                                (board_.ReadFile(board_.lordDir() + "INFO.1").find("FAIRY YES") != std::string::npos);
    const bool accountAsAtStart = files.at("kwmount/kwmount.dat") == start_.at("kwmount/kwmount.dat");
    if (notice == lead + "nothing of yours has changed. Tell the sysop.") {
      EXPECT_EQ(nowGoods, startGoods);
      EXPECT_TRUE(fairyAsAtStart);
      EXPECT_TRUE(accountAsAtStart);
    } else if (notice == lead + "your trades of this visit stand. Tell the sysop." ||
               notice == lead + "your earlier trades stand. Tell the sysop.") {
      EXPECT_FALSE(nowGoods == startGoods && fairyAsAtStart && accountAsAtStart) << notice;
    } else {
      EXPECT_EQ(notice, lead + "that trade may be half done. Tell the sysop.");
      EXPECT_FALSE(once) << "one failing operation is always undone";
    }
    ++notices_[notice];
  }

  std::map<std::string, int> notices_;

  // Tries every k with k % shards == shard, so the points spread over parallel tests.
  void EveryFailingFileOperation(const char* mode, int shard, int shards);

  RunResult clean_;
  std::vector<Snapshot> stages_;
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
  const bool once = std::string(mode).empty();
  // The last file operation of the run: the smallest k whose "k+" run is
  // exactly the clean one (failing from then on fails less for a larger k).
  const int pastTheLast = FirstOperationWhere([&](int k) { return LikeClean(RunWithFault(std::to_string(k) + "+")); });
  ASSERT_GT(pastTheLast, 40);
  ASSERT_LT(pastTheLast, 1000);
  const std::string players = start_.at("lord/PLAYER.DAT");
  std::set<std::string> callerStages;
  for (const Snapshot& stage : stages_) callerStages.insert(stage.at("lord/PLAYER.DAT"));

  int points = 0, failures = 0, recordsLeft = 0;
  std::map<std::string, int> losses;
  for (int k = 1; k <= pastTheLast; ++k) {
    if (k % shards != shard) continue;
    const std::string fault = std::to_string(k) + mode;
    RunResult r = RunWithFault(fault);
    SCOPED_TRACE("fault " + fault + "\n" + r.err);
    ++points;
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0);
    if (k == pastTheLast) {
      EXPECT_TRUE(LikeClean(r)) << "past the last file operation";
    }
    const Census after = Count();
    if (LikeClean(r)) {
      // Only a single failing open is retried away; from then on, every
      // operation up to the last one shows.
      EXPECT_TRUE(k == pastTheLast || once);
      continue;
    }
    ++failures;
    // The census: exact after one failure; after failures from then on, exact
    // or short by what one trade moves. A trade that one failure cut short is
    // undone and leaves no record; one that could not be undone leaves its
    // record, which BHINST --check lists as interrupted, and the loss never
    // goes unlisted.
    const bool recordLeft = board_.Exists(board_.root() + "/" + kTradeRecord);
    if (once) {
      EXPECT_TRUE(SameCensus(before_, after));
      EXPECT_FALSE(recordLeft) << "a failure undone in full leaves no record";
    } else {
      std::string loss;
      EXPECT_TRUE(NoneOrOneOf(before_, after, TradeWindows(), &loss));
      if (!loss.empty()) {
        ++losses[loss];
        EXPECT_TRUE(recordLeft) << "a lost trade left no record: " << loss;
      }
    }
    // A report naming a file of the board, and the failure's exit code.
    EXPECT_EQ(r.exitCode, 1);
    const bool named = r.err.find("I/O error: " + dir_) != std::string::npos ||
                       r.err.find("The INFO.* file was ** NOT ** found!!!") != std::string::npos;
    EXPECT_TRUE(named);
    // No file beside the board's own (a temporary left behind shows here) but
    // the record of a trade that could not be undone.
    std::vector<std::string> stray = StrayFiles();
    std::erase(stray, std::string(kTradeRecord));
    EXPECT_EQ(stray, std::vector<std::string>{});
    const Snapshot files = TakeSnapshot(board_);
    // PLAYER.DAT: as at the start or as some stage of the visit left it, so
    // never with the hang-up's cleared bytes, and the other records untouched.
    const std::string& now = files.at("lord/PLAYER.DAT");
    ASSERT_EQ(now.size(), players.size());
    EXPECT_EQ(now.substr(player_layout::kSize), players.substr(player_layout::kSize));
    EXPECT_TRUE(callerStages.contains(now)) << "the caller's record is in no state the visit passes through";
    // Past the daily gate the record was read at the start and every trade and
    // the exit chain write it: only a failing write of PLAYER.DAT leaves it as
    // it was.
    const bool passedTheGate = r.out.find("Main Road") != std::string::npos;
    if (passedTheGate && now == players) {
      EXPECT_NE(r.err.find("PLAYER.DAT"), std::string::npos);
    }
    ExpectTheCallerToldTruly(r, once, files);
    ExpectRecordsOfSomeStage(files, "data/barthld.dat", listing_layout::kSize);
    ExpectRecordsOfSomeStage(files, "kwmount/kwmount.dat", bank_layout::kSize);
    // Each seller's mail absent (a failed append may leave a new file empty)
    // or the one whole message of the clean run.
    for (const char* mail : {"lord/MAIL1.DAT", "lord/MAIL2.DAT"}) {
      if (!files.contains(mail)) continue;
      EXPECT_TRUE(files.at(mail).empty() || files.at(mail) == Clean().files.at(mail)) << mail;
    }
    // A trade that could not be undone is mended by the check, once the disk
    // works again: the census is whole, and nothing is left to list.
    if (recordLeft) {
      ++recordsLeft;
      const Interrupted listed = CheckForInterruptedTrades();
      EXPECT_EQ(listed.lines, std::vector<std::string>{}) << listed.out;
      EXPECT_FALSE(board_.Exists(board_.root() + "/" + kTradeRecord));
      EXPECT_TRUE(SameCensus(before_, Count()));
    }
  }
  EXPECT_GT(failures, 40 / shards);
  std::printf("I/O-error points tried (mode \"%s\", shard %d of %d): %d, runs that failed: %d\n", mode,
              shard, shards, points, failures);
  for (const auto& [notice, count] : notices_) std::printf("  told \"%s\": %d\n", notice.c_str(), count);
  if (!once) {
    int lost = 0;
    for (const auto& [name, count] : losses) {
      std::printf("  census short by one trade's move (%s): %d\n", name.c_str(), count);
      lost += count;
    }
    std::printf("  runs whose census fell: %d of %d; all others exact\n", lost, failures);
    std::printf("  runs that left a trade's record (each mended by the check): %d\n", recordsLeft);
    RecordProperty("runs_failed", failures);
    RecordProperty("census_fell", lost);
  }
}

}  // namespace
}  // namespace bh::test
