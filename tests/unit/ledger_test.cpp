// The ledger's rules in pieces: the start-up check record by record, the same
// check over whole files against a step-by-step reading of the rule (once per
// player), the choice of a record for a new listing, item numbers, and the two
// bonus tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "module/selling/bonus.h"
#include "module/selling/ledger.h"
#include "common/listing.h"
#include "common/os.h"
#include "tests/support/ledger_files.h"
#include "tests/support/board_fixture.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

// Starts from a cleared record, so a field not set here keeps its cleared value. The seller index
// is the player's place in the player list, from 0; an index of -1 marks an empty record.
Listing InUse(int16_t seller, const std::string& secondName, int16_t level) {
  Listing l;
  ClearListing(l);
  l.sellerIndex = seller;
  l.sellerSecondName = secondName;
  l.sellerName = "Seller";
  l.sellerLevel = level;
  l.kind = 3;
  l.charmCount = 4;
  l.price = 100;
  return l;
}

TEST(ReconcileListingTest, TableOfCases) {
  // With three players the indexes 0 to 2 are valid and 3 is the first past the end.
  const std::vector<SellerCheck> players = {{"Ann of the Realm", 5}, {"Bob", 1}, {"Cy", -2}};
  struct Case {
    const char* name;
    Listing before;
    // What ReconcileListing returns. It is not the same as cleared: a record that was empty
    // already is cleared but not changed, and one whose level was raised is changed but not
    // cleared.
    bool changed;
    bool cleared;
    int16_t level;  // stored level afterwards when kept
  };
  // An index of -7 is not past the end and matches no player, so that record stays as it is. "Rob"
  // at level 0 shows that a risen level does not save a record whose name is wrong.
  const Case cases[] = {
      {"empty record", [] { Listing l; ClearListing(l); return l; }(), false, true, 0},
      {"one past the last player", InUse(3, "Ann of the Realm", 5), true, true, 0},
      {"far past the last player", InUse(32767, "x", 0), true, true, 0},
      {"the last player, matching", InUse(2, "Cy", -2), false, false, -2},
      {"same level, same name", InUse(0, "Ann of the Realm", 5), false, false, 5},
      {"level rose", InUse(0, "Ann of the Realm", 3), true, false, 5},
      {"level fell", InUse(0, "Ann of the Realm", 6), true, true, 0},
      {"negative levels compare signed", InUse(2, "Cy", -3), true, false, -2},
      {"negative level fell", InUse(2, "Cy", -1), true, true, 0},
      {"name differs in case only", InUse(0, "ann of the Realm", 5), true, true, 0},
      {"name longer", InUse(1, "Bob ", 1), true, true, 0},
      {"level rose but another player", InUse(1, "Rob", 0), true, true, 0},
      {"negative index other than -1", InUse(-7, "Ann of the Realm", 5), false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listing l = c.before;
    EXPECT_EQ(ReconcileListing(l, players), c.changed);
    EXPECT_EQ(l.empty(), c.cleared);
    if (c.cleared) {
      Listing cleared;
      ClearListing(cleared);
      EXPECT_TRUE(l.SameListing(cleared));
    } else {
      EXPECT_EQ(l.sellerLevel, c.level);
      // The stored level is the one field that may move; whatever else SameListing compares must
      // be as before.
      Listing expected = c.before;
      expected.sellerLevel = c.level;
      EXPECT_TRUE(l.SameListing(expected));
    }
    // A second check straight after the first finds nothing more to change.
    EXPECT_FALSE(ReconcileListing(l, players));
  }
}

// With no players the last valid index is -1, so even index 0 is past the end.
TEST(ReconcileListingTest, NoPlayersClearsEveryListingInUse) {
  Listing l = InUse(0, "Ann", 1);
  EXPECT_TRUE(ReconcileListing(l, {}));
  EXPECT_TRUE(l.empty());
}

// The rule as a reader would follow it step by step, on the raw files: count
// the players, clear the records past the end, then for every player go
// through the whole ledger again.
std::string LiteralReconcile(const std::vector<PlayerRecord>& players, std::string ledger) {
  // A ledger is a run of 164-byte records. The division leaves a shorter rest at the end out of
  // the count, so it would not be touched.
  const size_t count = ledger.size() / 164;
  // The ledger is passed by value, so writes through this pointer change the local copy that is
  // returned.
  auto at = [&](size_t i) { return reinterpret_cast<uint8_t*>(ledger.data() + i * 164); };
  auto put = [&](size_t i, const Listing& l) {
    const auto b = l.Encode();
    std::copy(b.begin(), b.end(), at(i));
  };
  // Signed, so that n - 1 is -1 for an empty player list and not a huge unsigned number.
  const int64_t n = static_cast<int64_t>(players.size());
  for (size_t i = 0; i < count; ++i) {
    Listing l = Listing::Decode(at(i));
    // Clears only indexes past the end. A negative one such as -2 passes this loop and the next
    // untouched, since j starts at 0.
    if (l.sellerIndex != -1 && l.sellerIndex > n - 1) {
      ClearListing(l);
      put(i, l);
    }
  }
  for (int64_t j = 0; j < n; ++j) {
    const PlayerRecord& p = players[static_cast<size_t>(j)];
    for (size_t i = 0; i < count; ++i) {
      Listing l = Listing::Decode(at(i));
      // The record is decoded afresh for each player. One that was cleared now holds -1 and
      // matches no later j.
      if (l.sellerIndex != j) continue;
      // Raising comes before the test below. A player at level 5 with 3 stored gets 5 stored, 5 <
      // 5 is then false, and the name alone decides; with 6 stored nothing is raised and the
      // record is cleared.
      if (p.level > l.sellerLevel) {
        l.sellerLevel = p.level;
        put(i, l);
      }
      if (p.level < l.sellerLevel || p.secondName != l.sellerSecondName) {
        ClearListing(l);
        put(i, l);
      }
    }
  }
  return ledger;
}

// Gives each test a board in a temporary directory that is removed afterwards. Members are
// initialised in the order they are declared and board_ is built from dir_, so dir_ must stay
// first.
class ReconcileFilesTest : public ::testing::Test {
 protected:
  ReconcileFilesTest() : dir_(MakeTempDir()), board_(dir_) { config_ = board_.InstalledConfig(); }
  ~ReconcileFilesTest() override { RemoveTree(dir_); }
  std::string dir_;
  Board board_;
  ModuleConfig config_;
};

// Random boards: the one-pass check leaves exactly the bytes the step-by-step
// rule leaves, and a second run changes nothing.
TEST_F(ReconcileFilesTest, OnePassMatchesTheRuleStepByStep) {
  // The fixed seed makes a failing round fail again on the next run.
  std::mt19937 random(20240611);
  const std::vector<std::string> names = {"Ann", "ann", "Bob", "Cy of the Realm", ""};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<PlayerRecord> players;
    const int playerCount = static_cast<int>(random() % 6);
    for (int i = 0; i < playerCount; ++i) {
      // The subtraction is unsigned, so 0 - 1 wraps to a huge value that the cast turns back into
      // -1. Levels run from -1 to 3, a range small enough for stored and real levels to meet
      // often.
      PlayerRecord p = Board::MakePlayer("P" + std::to_string(i), static_cast<int16_t>(random() % 5 - 1));
      p.secondName = names[random() % names.size()];
      players.push_back(p);
    }
    board_.WritePlayers(players);
    std::vector<Listing> records;
    const int recordCount = static_cast<int>(random() % 12);
    for (int i = 0; i < recordCount; ++i) {
      if (random() % 4 == 0) {
        records.push_back(EmptyRecordWithNoise());
      } else {
        // Indexes run from -2 to 6 while there are at most five players, so some draws lie past
        // the end, and -1 gives a record that is skipped although its other fields are filled.
        Listing l = InUse(static_cast<int16_t>(static_cast<int>(random() % 9) - 2),
                          names[random() % names.size()], static_cast<int16_t>(random() % 5 - 1));
        for (size_t b = 60; b < 100; ++b) l.raw[b] = static_cast<uint8_t>(random());  // behind the texts
        records.push_back(Listing::Decode(l.Encode().data()));
      }
    }
    // About one round in three may end in a partial record of up to 163 bytes.
    const std::string tail(random() % 3 == 0 ? random() % 164 : 0, '\x42');
    WriteLedger(board_, records, tail);
    const std::string before = board_.ReadFile(LedgerFile(board_));

    ReconcileLedger(config_);
    const std::string after = board_.ReadFile(LedgerFile(board_));
    // The step-by-step version gets whole records only. The tail is cut off before and put back
    // after, so the real check must keep it byte for byte.
    EXPECT_EQ(after, LiteralReconcile(players, before.substr(0, before.size() - tail.size())) + tail);
    ReconcileLedger(config_);
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), after);
  }
}

TEST_F(ReconcileFilesTest, CreatesAMissingLedgerAndKeepsAnEmptyOne) {
  ReconcileLedger(config_);
  // A new ledger is one empty record of 164 bytes: the index -1 as two 0xFF bytes, then zeros.
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), std::string("\xFF\xFF", 2) + std::string(162, '\0'));
  board_.WriteFile(LedgerFile(board_), "");
  ReconcileLedger(config_);
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), "") << "an existing file is not re-created";
}

TEST_F(ReconcileFilesTest, AddListingAndFindItemAgreeOnNumbers) {
  const Listing a = InUse(0, "Ann", 1), b = InUse(1, "Bob", 2), c = InUse(2, "Cy", 3);
  WriteLedger(board_, {EmptyRecordWithNoise(), a, EmptyRecordWithNoise(), b}, "partial");
  // Empty records are filled from the front, here 0 and then 2. Only when both are taken does a
  // listing go to the end, as record 4.
  EXPECT_EQ(AddListing(config_, c), 0u);
  EXPECT_EQ(AddListing(config_, c), 2u);
  EXPECT_EQ(AddListing(config_, a), 4u) << "appended over the partial record";
  // The file was 4 * 164 + 7 = 663 bytes. The new record starts at 656, covers the 7 partial bytes
  // and brings the size to 820.
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)).size(), 5u * 164);

  // Item numbers start at 1, so with five records 0, -1 and 6 name nothing.
  EXPECT_FALSE(FindItem(config_, 0));
  EXPECT_FALSE(FindItem(config_, -1));
  EXPECT_FALSE(FindItem(config_, 6));
  // Record number and seller index of items 1 to 5; item n + 1 is record n.
  const std::vector<std::pair<uint64_t, int16_t>> expected = {{0, 2}, {1, 0}, {2, 2}, {3, 1}, {4, 0}};
  for (size_t n = 0; n < expected.size(); ++n) {
    auto found = FindItem(config_, static_cast<int32_t>(n + 1));
    ASSERT_TRUE(found) << n;
    EXPECT_EQ(found->first, expected[n].first);
    EXPECT_EQ(found->second.sellerIndex, expected[n].second);
  }
  ::unlink(LedgerFile(board_).c_str());
  EXPECT_FALSE(FindItem(config_, 1));
}

// The start-up reads without a lock, so another node may change the files
// between that read and the exclusive lock taken for a change: under the lock
// the rule is applied again to what the files hold then.
TEST_F(ReconcileFilesTest, AChangeMadeBetweenTheReadAndTheLockIsSeen) {
  const PlayerRecord ann = Board::MakePlayer("Ann", 5), bob = Board::MakePlayer("Bob", 5);
  const Listing kept = InUse(1, bob.secondName, 5);
  Listing bought = InUse(0, "Somebody Else", 5);
  ClearCommonFields(bought);  // as a purchase empties it: the kind's count stays
  Listing fell = InUse(0, ann.secondName, 7);
  fell.sellerLevel = 9;
  Listing rose = fell;
  rose.sellerLevel = 12;
  struct Case {
    const char* name;
    Listing found;  // record 1 as the unlocked read finds it: the rule would change it
    std::function<void()> rival;
    Listing expected;
  } cases[] = {
      {"the seller's character is made meanwhile", InUse(2, "Cy of the Realm", 4),
       [&] { board_.WritePlayers({ann, bob, Board::MakePlayer("Cy", 4)}); }, InUse(2, "Cy of the Realm", 4)},
      {"bought meanwhile", InUse(0, "Somebody Else", 5), [&] { WriteLedger(board_, {kept, bought}); }, bought},
      {"sold into meanwhile", InUse(0, "Somebody Else", 5), [&] { WriteLedger(board_, {kept, kept}); }, kept},
      {"the seller rose again meanwhile", fell,
       [&] {
         PlayerRecord again = ann;
         again.level = 12;
         board_.WritePlayers({again, bob});
       },
       rose},
      {"nothing changed meanwhile", InUse(0, "Somebody Else", 5), [] {}, [] {
         // As read from the file: the bytes behind the texts stay.
         Listing l = Listing::Decode(InUse(0, "Somebody Else", 5).Encode().data());
         ClearListing(l);
         return l;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.WritePlayers({ann, bob});
    WriteLedger(board_, {kept, c.found});
    int rivals = 0;
    ReconcileLedger(config_, [&] {
      ++rivals;
      c.rival();
    });
    EXPECT_EQ(rivals, 1);
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), EncodeLedger({kept, c.expected}));
  }
}

// A settled ledger is read and left: no lock is taken, so a start-up goes
// through while another node holds the ledger (and would fail, after the lock
// wait, if it took one).
TEST_F(ReconcileFilesTest, NothingToChangeTakesNoLock) {
  const PlayerRecord ann = Board::MakePlayer("Ann", 5);
  board_.WritePlayers({ann});
  WriteLedger(board_, {InUse(0, ann.secondName, 5), EmptyRecordWithNoise()});
  const std::string before = board_.ReadFile(LedgerFile(board_));
  os::File other = os::OpenShared(LedgerFile(board_), os::Access::kReadWrite);
  os::ExclusiveLock held(other);
  bool rival = false;
  ReconcileLedger(config_, [&] { rival = true; });
  EXPECT_FALSE(rival) << "nothing found to change: no lock wanted";
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), before);
}

// A change waits for the other node's lock and is decided on what the files
// hold once it has it: here the other node puts the seller's level back while
// it holds the lock, so the listing stays.
TEST_F(ReconcileFilesTest, AChangeWaitsForTheLockAndDecidesUnderIt) {
  PlayerRecord ann = Board::MakePlayer("Ann", 3);
  board_.WritePlayers({ann});
  const Listing listing = InUse(0, ann.secondName, 5);
  WriteLedger(board_, {listing});
  std::thread rival;
  ReconcileLedger(config_, [&] {
    auto locked = std::make_shared<std::promise<void>>();
    std::future<void> taken = locked->get_future();
    rival = std::thread([&, locked] {
      os::File file = os::OpenShared(LedgerFile(board_), os::Access::kReadWrite);
      os::ExclusiveLock lock(file);
      locked->set_value();
      ::usleep(50000);  // the reconciliation is waiting by now
      ann.level = 5;
      board_.WritePlayers({ann});
    });
    taken.wait();
  });
  rival.join();
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), EncodeLedger({listing}));
}

TEST(BonusTest, TablesAndNumbersOutsideThem) {
  const int16_t weapon[] = {5, 10, 20, 30, 40, 60, 80, 120, 180, 250, 350, 500, 800, 1200, 1800};
  const int16_t armour[] = {1, 3, 10, 15, 25, 35, 50, 75, 100, 150, 225, 300, 400, 600, 1000};
  for (int16_t n = 1; n <= 15; ++n) {
    EXPECT_EQ(WeaponBonus(n), weapon[n - 1]) << n;
    EXPECT_EQ(ArmourBonus(n), armour[n - 1]) << n;
  }
  // 0 and 16 lie just outside the valid range of 1 to 15, and the last two are the limits of
  // int16_t.
  for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{16}, int16_t{32767}, int16_t{-32768}}) {
    EXPECT_EQ(WeaponBonus(n), 0) << n;
    EXPECT_EQ(ArmourBonus(n), 0) << n;
  }
}

}  // namespace
}  // namespace bh::test
