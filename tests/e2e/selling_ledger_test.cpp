// The sales ledger on the real BARTER: created at start when missing, brought in
// line with the player file at every start, and new listings placed in the first
// empty record or appended, also by two nodes at the same moment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "lord/player_file.h"
#include "tests/support/board_fixture.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

class LedgerTest : public BoardTest {
 protected:
  std::string LedgerBytes() { return board_.ReadFile(LedgerFile(board_)); }
  static Listing Cleared() {
    Listing l;
    ClearListing(l);
    return l;
  }
};

TEST_F(LedgerTest, MissingLedgerIsCreatedAsOneEmptyRecord) {
  ASSERT_FALSE(board_.Exists(LedgerFile(board_)));
  RunResult r = Visit("l q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LedgerBytes(), std::string("\xFF\xFF", 2) + std::string(162, '\0'));
  EXPECT_NE(r.out.find("  Sorry, but there is nothing for sale at the moment."), std::string::npos);
}

// One start against a ledger that holds every case of the check at once.
TEST_F(LedgerTest, StartUpReconcilesEveryRecordAndASecondStartChangesNothing) {
  players_[0].level = 7;  // Gwendolyn rose from 5
  players_[1].level = 1;  // Hrothgar fell from 5
  board_.WritePlayers(players_);
  const PlayerRecord listedGwendolyn = [&] { auto p = players_[0]; p.level = 5; return p; }();
  const PlayerRecord listedHrothgar = [&] { auto p = players_[1]; p.level = 5; return p; }();
  PlayerRecord otherTomas = players_[2];
  otherTomas.secondName = "TOMAS of the Realm";
  PlayerRecord impostor = listedGwendolyn;
  impostor.secondName = "Somebody Else";
  impostor.level = 3;
  Listing strayNegative = MakeListing(-5, players_[2], ItemKind::kGems, 3);

  const std::vector<Listing> before = {
      MakeListing(3, players_[2], ItemKind::kCharm, 10),           // 0: one past the last player
      MakeListing(2, players_[2], ItemKind::kHorse, 20),           // 1: the last player, matching
      MakeListing(0, listedGwendolyn, ItemKind::kWeapon, 30),      // 2: level rose 5 -> 7
      MakeListing(1, listedHrothgar, ItemKind::kArmour, 40),       // 3: level fell 5 -> 1
      EmptyRecordWithNoise(),                                      // 4: empty
      MakeListing(2, otherTomas, ItemKind::kKids, 50),             // 5: name differs in case only
      MakeListing(0, players_[0], ItemKind::kGems, 60),            // 6: same seller, already at 7
      MakeListing(0, impostor, ItemKind::kCharm, 70),              // 7: level rose but another player
      strayNegative,                                               // 8: names no player
  };
  const std::string tail(100, '\x5A');  // a partial record at the end
  WriteLedger(board_, before, tail);
  const size_t length = LedgerBytes().size();

  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string afterBytes = LedgerBytes();
  ASSERT_EQ(afterBytes.size(), length) << "the ledger's length never changes";
  EXPECT_EQ(afterBytes.substr(9 * listing_layout::kSize), tail);
  const auto after = ReadLedger(board_);
  ASSERT_EQ(after.size(), before.size());

  for (size_t cleared : {0u, 3u, 5u, 7u}) {
    SCOPED_TRACE(cleared);
    EXPECT_TRUE(after[cleared].SameListing(Cleared()));
  }
  EXPECT_EQ(RecordBytes(after[1]), RecordBytes(before[1]));
  Listing risen = before[2];
  risen.sellerLevel = 7;
  EXPECT_EQ(RecordBytes(after[2]), RecordBytes(risen));
  EXPECT_EQ(afterBytes.substr(4 * listing_layout::kSize, listing_layout::kSize), RecordBytes(before[4])) << "empty record byte for byte";
  EXPECT_EQ(RecordBytes(after[6]), RecordBytes(before[6]));
  EXPECT_EQ(RecordBytes(after[8]), RecordBytes(before[8]));

  RunResult again = Visit("q");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(LedgerBytes(), afterBytes);
}

TEST_F(LedgerTest, MissingPlayerFileLeavesEveryListing) {
  // The check reads the player file of the configured game directory; the
  // caller's own record comes from the command line's, which still has one.
  ModuleConfig config = board_.InstalledConfig();
  config.lordDir = board_.root() + "/nowhere/";
  board_.WriteConfig(config);
  PlayerRecord stranger = players_[1];
  stranger.secondName = "Nobody";
  WriteLedger(board_, {MakeListing(99, players_[0], ItemKind::kCharm, 1), EmptyRecordWithNoise(),
                       MakeListing(1, stranger, ItemKind::kGems, 2)});
  const std::string before = LedgerBytes();
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LedgerBytes(), before);
}

TEST_F(LedgerTest, EmptyPlayerFileClearsEveryListing) {
  ModuleConfig config = board_.InstalledConfig();
  config.lordDir = board_.root() + "/empty/";
  ::mkdir(config.lordDir.c_str(), 0755);
  board_.WriteFile(config.lordDir + kPlayerFileName, "");
  board_.WriteConfig(config);
  WriteLedger(board_, {MakeListing(0, players_[0], ItemKind::kCharm, 1), EmptyRecordWithNoise()});
  const std::string noise = RecordBytes(EmptyRecordWithNoise());
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto after = ReadLedger(board_);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].empty());
  EXPECT_EQ(RecordBytes(after[1]), noise);
}

// Where a sale's listing goes: record 0 of a fresh ledger, then appended; the
// first empty record when there is one; over a partial record at the end.
TEST_F(LedgerTest, NewListingsTakeTheFirstEmptyRecordOrAreAppended) {
  const Listing used = MakeListing(1, players_[1], ItemKind::kHorse, 5);
  struct Case {
    const char* name;
    std::vector<Listing> records;
    std::string tail;
    std::vector<size_t> expectedAt;  // records of the two new listings
    size_t expectedCount;
  };
  const std::vector<Case> cases = {
      {"fresh ledger", {}, "", {0, 1}, 2},
      {"a hole in the middle", {used, EmptyRecordWithNoise(), used}, "", {1, 3}, 4},
      {"two holes", {EmptyRecordWithNoise(), used, EmptyRecordWithNoise()}, "", {0, 2}, 3},
      {"partial record at the end", {used, used}, std::string(70, '\x11'), {2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(LedgerFile(board_).c_str());
    if (!c.records.empty()) WriteLedger(board_, c.records, c.tail);
    board_.WritePlayers(players_);
    RunResult r = Visit("scy1\r111\r scy2\r222\r q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LedgerBytes().size(), c.expectedCount * 164);
    const auto after = ReadLedger(board_);
    ASSERT_EQ(after.size(), c.expectedCount);
    EXPECT_EQ(after[c.expectedAt[0]].price, 111);
    EXPECT_EQ(after[c.expectedAt[0]].charmCount, 1);
    EXPECT_EQ(after[c.expectedAt[1]].price, 222);
    EXPECT_EQ(after[c.expectedAt[1]].charmCount, 2);
    for (size_t i = 0; i < c.records.size(); ++i) {
      if (!c.records[i].empty()) {
        EXPECT_EQ(RecordBytes(after[i]), RecordBytes(c.records[i])) << i;
      }
    }
  }
}

// Two nodes listing lot after lot at the same time: every listing of both is in
// the ledger, each in a record of its own.
TEST_F(LedgerTest, TwoNodesListingAtOnceLoseNothing) {
  constexpr int kLots = 15;
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  board_.WriteNode(2, Board::MakeNode(2, players_[2].name, 1));
  RunResult first = Visit("q");  // creates the ledger before the race
  ASSERT_EQ(first.exitCode, 0) << first.err;
  players_ = board_.Players();

  auto keys = [&](int base) {
    std::string k;
    for (int i = 0; i < kLots; ++i) k += "scy1\r" + Decimal(base + i) + "\r ";
    return k + "q";
  };
  Process a = Start(0, 1);
  Process b = Start(2, 2);
  ASSERT_TRUE(a.WaitForOutput("Your command")) << "node 1 reached the Main Road";
  ASSERT_TRUE(b.WaitForOutput("Your command")) << "node 2 reached the Main Road";
  a.Send(keys(1000));
  b.Send(keys(2000));
  a.CloseInput();
  b.CloseInput();
  RunResult ra = a.Finish();
  RunResult rb = b.Finish();
  ASSERT_EQ(ra.exitCode, 0) << ra.err;
  ASSERT_EQ(rb.exitCode, 0) << rb.err;

  std::set<std::pair<int16_t, int32_t>> seen;
  for (const Listing& l : ReadLedger(board_)) {
    if (!l.empty()) seen.insert({l.sellerIndex, l.price});
  }
  std::set<std::pair<int16_t, int32_t>> expected;
  for (int i = 0; i < kLots; ++i) {
    expected.insert({0, 1000 + i});
    expected.insert({2, 2000 + i});
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ReadLedger(board_).size(), static_cast<size_t>(2 * kLots));
  EXPECT_EQ(board_.Player(0).charm, players_[0].charm - kLots);
  EXPECT_EQ(board_.Player(2).charm, players_[2].charm - kLots);
}

}  // namespace
}  // namespace bh::test
