// A trading visit (list, sell, buy, bank) ended at every moment: end of input
// after each key, SIGHUP after each key, SIGTERM after seeded random numbers of
// keys, and hang-ups while another node holds the ledger's lock. Each time the
// caller's record holds exactly the changes the visit had made, with both
// status bytes cleared, every other file is as the same visit left it at that
// point, and the program is gone within two seconds of the hang-up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "common/os.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

using Clock = std::chrono::steady_clock;

// The door layer waits a second after its message by design.
constexpr int64_t kExitBoundMs = 2000;

class HangUpTest : public BoardTest {
 protected:
  void SetUp() override {
    // Tomas (record 2) sells 3 gems for 100; the empty record after it takes
    // the caller's own listing.
    WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise()});
    board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
    start_ = TakeSnapshot(board_);
    node_ = board_.ReadFile(board_.lordDir() + "INFO.1");
  }

  void Reset() {
    RestoreSnapshot(board_, start_);
    board_.WriteFile(board_.lordDir() + "INFO.1", node_);
  }

  // The files as a normal quit leaves them after the first `steps` steps.
  Snapshot Reference(size_t steps) {
    Reset();
    std::vector<ScriptStep> prefix(script_.begin(), script_.begin() + static_cast<long>(steps));
    RunResult r = bh::test::Run(board_.program(), BarterArgs(1), ScriptKeys(prefix) + "q", {}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Snapshot s = TakeSnapshot(board_);
    Reset();
    return s;
  }

  void ExpectReferences() {
    if (!references_.empty()) return;
    for (size_t j = 0; j <= script_.size(); ++j) references_.push_back(Reference(j));
  }

  // Types the first `keys` keys of the script, each once the screen has answered.
  void TypeKeys(Process& p, size_t keys) { bh::test::TypeKeys(p, ScriptKeys(script_).substr(0, keys)); }

  // Ends the visit after `keys` keys by `how` (0: end of input) and checks it.
  void HangUpAfter(size_t keys, int how) {
    ExpectReferences();
    Reset();
    Process p = Start();
    TypeKeys(p, keys);
    const auto hungUp = Clock::now();
    if (how == 0) p.CloseInput(); else p.Signal(how);
    RunResult r = p.Finish(15000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hungUp).count();
    ExpectHungUp(r, ms, references_[StepsCommittedAfter(script_, keys)]);
    ++points_;
  }

  void ExpectHungUp(const RunResult& r, int64_t ms, const Snapshot& reference) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Carrier Dropped, returning TO BBS."), std::string::npos) << r.err;
    EXPECT_LT(ms, kExitBoundMs);
    const Snapshot after = TakeSnapshot(board_);
    EXPECT_EQ(DescribeDifference(WithStatusBytesCleared(reference), after), "");
    ExpectConsistent(after);
  }

  // What must hold whatever the model says: whole ledger records, and the
  // caller's charm gone from him exactly when his listing is there.
  void ExpectConsistent(const Snapshot& s) {
    const std::string& ledger = s.at("data/barthld.dat");
    EXPECT_EQ(ledger.size() % listing_layout::kSize, 0u);
    bool listed = false;
    for (const Listing& l : ReadLedger(board_)) listed = listed || l.sellerIndex == 0;
    EXPECT_EQ(board_.Player(0).charm, listed ? players_[0].charm - 5 : players_[0].charm);
  }

  // The keys typed before the one that makes step `step` take the ledger's lock.
  size_t CommitKey(size_t step) const {
    size_t at = 0;
    for (size_t i = 0; i < step; ++i) at += script_[i].keys.size();
    return at + script_[step].commitAfter - 1;
  }

  std::vector<ScriptStep> script_ = {
      {"list", "l ", 0},
      {"sell 5 charm for 10", "scy5\r10\r ", 9},
      {"buy item 1", "b1\ry ", 4},
      {"deposit 100", "yd100\r r", 6},
  };
  Snapshot start_;
  std::string node_;
  std::vector<Snapshot> references_;
  int points_ = 0;
};

TEST_F(HangUpTest, TheScriptAndItsModelAgree) {
  // The steps do what they say: each reference differs from the one before in
  // the files the step touches (listing touches none), and the whole script
  // ends normally.
  ExpectReferences();
  ASSERT_EQ(references_.size(), 5u);
  EXPECT_EQ(DescribeDifference(references_[0], references_[1]), "");
  EXPECT_EQ(DescribeDifference(references_[1], references_[2]),
            " differs:data/barthld.dat differs:lord/PLAYER.DAT");
  EXPECT_NE(DescribeDifference(references_[2], references_[3]).find("extra:lord/"), std::string::npos);
  EXPECT_EQ(DescribeDifference(references_[3], references_[4]), " differs:lord/PLAYER.DAT");
  Reset();
  RunResult r = bh::test::Run(board_.program(), BarterArgs(1), ScriptKeys(script_) + "q", {}, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("It'll be put up for sale right away!"), std::string::npos);
  EXPECT_NE(r.out.find("You hand over the gold"), std::string::npos);
  EXPECT_NE(r.out.find("Done!"), std::string::npos);
  PlayerRecord p = board_.Player(0);
  EXPECT_EQ(p.charm, players_[0].charm - 5);
  EXPECT_EQ(p.gems, players_[0].gems + 3);
  EXPECT_EQ(p.goldInHand, players_[0].goldInHand - 100 - 100);
  EXPECT_EQ(p.goldInBank, players_[0].goldInBank + 100);
}

TEST_F(HangUpTest, EndOfInputAfterEveryKey) {
  const size_t n = ScriptKeys(script_).size();
  for (size_t k = 0; k <= n; ++k) {
    SCOPED_TRACE("end of input after " + std::to_string(k) + " keys");
    HangUpAfter(k, 0);
  }
  std::printf("hang-up points tried (end of input): %d\n", points_);
}

TEST_F(HangUpTest, SighupAfterEveryKey) {
  const size_t n = ScriptKeys(script_).size();
  for (size_t k = 0; k <= n; ++k) {
    SCOPED_TRACE("SIGHUP after " + std::to_string(k) + " keys");
    HangUpAfter(k, SIGHUP);
  }
  std::printf("hang-up points tried (SIGHUP): %d\n", points_);
}

TEST_F(HangUpTest, SigtermAfterSeededRandomNumbersOfKeys) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> keys(0, ScriptKeys(script_).size());
  for (int i = 0; i < 8; ++i) {
    const size_t k = keys(random);
    SCOPED_TRACE("SIGTERM after " + std::to_string(k) + " keys");
    HangUpAfter(k, SIGTERM);
  }
  std::printf("hang-up points tried (SIGTERM): %d\n", points_);
}

// Holds the ledger's lock as another node would, from the moment before the
// key that makes the program take it.
class LedgerLock {
 public:
  explicit LedgerLock(const Board& board)
      : file_(os::OpenShared(LedgerFile(board), os::Access::kReadWrite)), lock_(file_) {}

 private:
  os::File file_;
  os::ExclusiveLock lock_;
};

TEST_F(HangUpTest, HangUpsWhileAnotherNodeHoldsTheLedger) {
  ExpectReferences();
  struct Case {
    const char* name;
    size_t keys;       // typed before the lock is taken
    size_t lockedKey;  // typed while it is held (0: none, the start-up waits)
    size_t committed;  // steps made
    int how;
  } cases[] = {
      {"start-up reconciliation, SIGHUP", 0, 0, 0, SIGHUP},
      {"listing, SIGHUP", CommitKey(1), 1, 1, SIGHUP},
      {"listing, SIGTERM", CommitKey(1), 1, 1, SIGTERM},
      {"purchase, SIGHUP", CommitKey(2), 1, 2, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Snapshot startUp;
    std::optional<LedgerLock> lock;
    if (c.keys == 0) {
      // A settled ledger is read without the lock; the start-up waits for it
      // only when a listing must go, here one whose seller's record is gone.
      WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise(),
                           MakeListing(static_cast<int16_t>(players_.size()), players_[1], ItemKind::kGems, 50)});
      startUp = TakeSnapshot(board_);
      lock.emplace(board_);
    }
    Process p = Start();
    TypeKeys(p, c.keys);
    if (c.keys != 0) {
      lock.emplace(board_);
      p.Send(ScriptKeys(script_).substr(c.keys, c.lockedKey));
    }
    // No screen answers while the program waits for the lock.
    const size_t before = p.out().size();
    p.WaitForOutput("\x01\x02", 300);
    EXPECT_EQ(p.out().size(), before);
    const auto hungUp = Clock::now();
    p.Signal(c.how);
    RunResult r = p.Finish(15000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hungUp).count();
    lock.reset();
    Snapshot expected = references_[c.committed];
    if (c.keys == 0) {
      // Ended before the daily gate: the record as it was read, the listing
      // not yet removed.
      expected = startUp;
    }
    ExpectHungUp(r, ms, expected);
    ++points_;
  }
  std::printf("hang-up points tried (ledger locked): %d\n", points_);
}

TEST_F(HangUpTest, ALockReleasedInTimeLetsTheVisitGoOn) {
  ExpectReferences();
  Process p = Start();
  const size_t sale = CommitKey(1);
  TypeKeys(p, sale);
  {
    LedgerLock lock(board_);
    p.Send(ScriptKeys(script_).substr(sale, 1));
    const size_t before = p.out().size();
    p.WaitForOutput("\x01\x02", 500);
    EXPECT_EQ(p.out().size(), before);
  }
  p.Send(ScriptKeys(script_).substr(sale + 1) + "q");
  p.CloseInput();
  RunResult r = p.Finish(15000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeDifference(references_.back(), TakeSnapshot(board_)), "");
}

TEST_F(HangUpTest, ALockHeldPastTheWaitEndsTheVisitAsAnIoError) {
  // The sale is given up with the goods still in hand; the exit chain writes
  // the record as read at the start, status bytes as they were (no hang-up).
  ExpectReferences();
  const Census census = BoardCensus(board_);
  Process p = Start();
  const size_t sale = CommitKey(1);
  TypeKeys(p, sale);
  LedgerLock lock(board_);
  p.Send(ScriptKeys(script_).substr(sale, 1) + ScriptKeys(script_).substr(sale + 1) + "q");
  p.CloseInput();
  RunResult r = p.Finish(20000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("I/O error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("barthld.dat"), std::string::npos) << r.err;
  // The report says what happened: another program kept the lock.
  EXPECT_NE(r.err.find("I/O error: " + LedgerFile(board_) +
                       ": lock: another program held the file locked for 10 seconds\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
  const Snapshot after = TakeSnapshot(board_);
  EXPECT_EQ(DescribeDifference(references_[1], after), "");
  ExpectConsistent(after);
  EXPECT_TRUE(SameCensus(census, BoardCensus(board_)));
}

}  // namespace
}  // namespace bh::test
