// The stress program's checker over boards doctored by hand: a whole, honest
// board counts clean; a purchase carried out in the files conserves every
// total; each kind of half-done purchase, torn record and broken message is
// caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "lord/mail.h"
#include "module/buying/buying.h"
#include "lord/second_bank_record.h"
#include "tests/support/board_fixture.h"
#include "tools/mail_delivery.h"
#include "tests/support/selling_support.h"
#include "tools/stress_check.h"

namespace bh::stress {
namespace {

using test::EmptyRecordWithNoise;
using test::MakeListing;
using test::RecordBytes;
using test::WriteLedger;

// Gives each test a fresh board of three players and a five-record ledger. What is listed has been
// taken out of its seller's hands, so the totals are those of three players who never sold
// anything.
class StressCheckTest : public ::testing::Test {
 protected:
  StressCheckTest() : dir_(test::MakeTempDir()), board_(dir_) {
    // Ann has sold her weapon (number 3), Bob his (number 5) and 4 gems, Cy a
    // fairy; one empty record with leftover bytes lies in between.
    players_ = {Board::MakePlayer("Ann", 3), Board::MakePlayer("Bob", 5),
                Board::MakePlayer("Cy", 7)};
    // The listings have to be made before the weapon numbers below are zeroed, because MakeListing
    // takes the weapon from the player record it is given.
    sword_ = MakeListing(0, players_[0], ItemKind::kWeapon, 250);
    axe_ = MakeListing(1, players_[1], ItemKind::kWeapon, 7);
    gems_ = MakeListing(1, players_[1], ItemKind::kGems, 40);
    gems_.gemCount = 4;
    fairy_ = MakeListing(2, players_[2], ItemKind::kFairy, 9);
    players_[0].weaponNumber = 0;
    players_[1].weaponNumber = 0;
    // Keeps the gem total whole: Bob's 6 left in hand and the 4 in his listing are still his
    // original 10.
    players_[1].gems = static_cast<int16_t>(players_[1].gems - 4);
    board_.WritePlayers(players_);
    WriteLedger(board_, {sword_, EmptyRecordWithNoise(), axe_, gems_, fairy_});
  }
  ~StressCheckTest() override { test::RemoveTree(dir_); }

  // Takes the player's record number, counted from 0: Ann is 0, Bob 1 and Cy 2.
  std::string Mail(int32_t record) const { return MailPath(board_.lordDir(), record); }
  static std::string Message(const Listing& l) { return JoinLines(SaleNotification("Bob", l)); }

  // Bob buys Ann's weapon as a node would: the record emptied, Ann's payment
  // in her mail, Bob's gold and weapon; `steps` leaves some of it undone.
  struct Steps {
    // True means the step is carried out, so a case names just the one step it leaves undone.
    bool emptyRecord = true, mail = true, pay = true, giveWeapon = true;
  };
  // Starts from the fixture's own copies, not from what is on disk, and rewrites ledger, Ann's
  // mail and players in full. A call therefore undoes the one before it, and the cases can run in
  // a loop on one board.
  void BobBuysTheSword(Steps steps) {
    Listing record = sword_;
    if (steps.emptyRecord) ClearListing(record);
    WriteLedger(board_, {record, EmptyRecordWithNoise(), axe_, gems_, fairy_});
    // Writes an empty file when the mail step is skipped, since a message from an earlier call
    // would otherwise still count as Ann's payment.
    board_.WriteFile(Mail(0), steps.mail ? Message(sword_) : "");
    std::vector<PlayerRecord> players = players_;
    if (steps.pay) players[1].goldInHand -= sword_.price;
    if (steps.giveWeapon) players[1].weaponNumber = sword_.weaponNumber;
    board_.WritePlayers(players);
  }

  std::string dir_;
  Board board_;
  std::vector<PlayerRecord> players_;
  Listing sword_, axe_, gems_, fairy_;
  // Who holds a fairy in hand, by player record: Ann alone. Cy's is in the ledger and must not be
  // counted here as well.
  const std::vector<bool> fairies_ = {true, false, false};
};

TEST_F(StressCheckTest, CountsHandsLedgerMailAndBanks) {
  // The gems stay listed while their payment is in Bob's mail. The census adds up both without
  // matching one against the other.
  board_.WriteFile(Mail(1), Message(gems_));
  std::string bank(2 * bank_layout::kSize, '\0');
  bank[7] = 100;  // balance 100 in the first account, 0 in the second
  board_.WriteFile(board_.bankDir() + "kwmount.dat", bank);

  const Census c = TakeCensus(board_, fairies_);
  EXPECT_TRUE(c.faults.empty()) << c.faults.front();
  // MakePlayer gives weapon and armour numbers by level: 3, 5, 7.
  EXPECT_EQ(c.weapons, (std::map<int16_t, int64_t>{{3, 1}, {5, 1}, {7, 1}}));
  EXPECT_EQ(c.armour, (std::map<int16_t, int64_t>{{3, 1}, {5, 1}, {7, 1}}));
  // Hands hold 10, 6 and 10 gems and the ledger 4, which makes 30.
  EXPECT_EQ(c.gems, 3 * 10);
  EXPECT_EQ(c.charm, 3 * 20);
  EXPECT_EQ(c.kids, 3 * 2);
  EXPECT_EQ(c.horses, 3);
  EXPECT_EQ(c.fairies, 2);  // Ann's in hand, Cy's in the ledger
  // The ledger has five records; the empty one is not counted, whatever bytes are left in it.
  EXPECT_EQ(c.listings, 4);
  EXPECT_EQ(c.pendingPayments, 40);
  // Gold is 6000 a level for the three players, the 40 waiting in the mail and the 100 in the
  // bank: 90140. Asking prices in the ledger are not gold yet and stay out.
  EXPECT_EQ(c.gold, (3 + 5 + 7) * 6000 + 40 + 100);
}

TEST_F(StressCheckTest, AWholePurchaseConservesAndAHalfOneDoesNot) {
  const Census before = TakeCensus(board_, fairies_);
  ASSERT_TRUE(before.faults.empty());
  struct Case {
    const char* name;
    Steps steps;
    std::string difference;  // "" when every total must hold
  };
  // In a whole purchase Bob's gold falls by 250 and Ann's mail gains 250, so the total stays
  // 90000. Skipping either half moves it by 250, to 89750 or 90250. Weapon 3 is counted twice when
  // it is both listed and in Bob's hand, and not at all when it is in neither.
  const std::vector<Case> cases = {
      {"whole purchase", {}, ""},
      {"record left in the ledger", {.emptyRecord = false}, "weapon number 3: 1 before, 2 after"},
      {"seller never paid", {.mail = false}, "gold: 90000 before, 89750 after"},
      {"buyer never charged", {.pay = false}, "gold: 90000 before, 90250 after"},
      {"weapon never handed over", {.giveWeapon = false}, "weapon number 3: 1 before, 0 after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BobBuysTheSword(c.steps);
    const Census after = TakeCensus(board_, fairies_);
    EXPECT_TRUE(after.faults.empty());
    const std::vector<std::string> differences = CompareCensus(before, after);
    if (c.difference.empty()) {
      EXPECT_TRUE(differences.empty()) << differences.front();
    } else {
      // Exactly one difference: a skipped step must not disturb any other total. The assertion
      // also guards the index on the next line.
      ASSERT_EQ(differences.size(), 1u) << (differences.empty() ? "none" : differences.front());
      EXPECT_EQ(differences[0], c.difference);
    }
  }

  // The host's delivery moves the payment from the mail into Ann's hand.
  BobBuysTheSword({});
  // Record 0 is Ann. Her 250 stops being pending and becomes gold in hand, so the comparison with
  // the start still finds nothing.
  DeliverMail(board_, 0);
  const Census delivered = TakeCensus(board_, fairies_);
  EXPECT_EQ(delivered.pendingPayments, 0);
  EXPECT_TRUE(CompareCensus(before, delivered).empty());
}

TEST_F(StressCheckTest, ATornLedgerOrMessageOnTheBoardIsAFault) {
  // Thirty bytes hold one full line and part of a second, so this single cut gives two faults: the
  // torn line and a message with too few lines.
  board_.WriteFile(Mail(2), Message(fairy_).substr(0, 30));
  board_.WriteFile(test::LedgerFile(board_), board_.ReadFile(test::LedgerFile(board_)) + "xyz");
  const Census c = TakeCensus(board_, fairies_);
  ASSERT_EQ(c.faults.size(), 3u);
  // Five records of 164 bytes are 820, and the three stray bytes make 823. Ledger faults come
  // before mail faults.
  EXPECT_EQ(c.faults[0], "ledger length 823 is not a whole number of records");
  EXPECT_EQ(c.faults[1], "MAIL2.DAT: mail ends inside a line");
  EXPECT_TRUE(c.faults[2].starts_with("MAIL2.DAT: mail message 1: 1 text lines")) << c.faults[2];
}

TEST(StressCompareTest, NamesEveryTotalThatMoved) {
  Census a;
  a.weapons = {{2, 1}};
  a.charm = 5;
  a.fairies = 1;
  a.gold = 100;
  Census b = a;
  EXPECT_TRUE(CompareCensus(a, b).empty());
  // Weapon 4 has no entry in the first census, and a missing entry is compared as 0.
  b.weapons = {{2, 1}, {4, 1}};
  b.charm = 4;
  b.fairies = 2;
  b.gold = 99;
  b.listings = 7;  // listings come and go; only the goods count
  EXPECT_EQ(CompareCensus(a, b),
            (std::vector<std::string>{"weapon number 4: 0 before, 1 after", "charm: 5 before, 4 after",
                                      "fairies: 1 before, 2 after", "gold: 100 before, 99 after"}));
}

TEST(StressCompareTest, AMovementIsAfterMinusBeforeAndTellsWhatWasCreated) {
  Census before;
  before.weapons = {{3, 1}, {5, 2}};
  before.charm = 10;
  before.gold = 1000;
  before.fairies = 1;
  Census after = before;
  after.weapons = {{3, 0}, {5, 2}, {7, 1}};  // a count of 0 is no weapon at all
  after.charm = 5;
  after.gold = 900;
  after.listings = 4;
  const Census moved = Movement(before, after);
  // Weapon 3 goes from 1 to 0, weapon 7 from none to 1, charm from 10 to 5 and gold from 1000 to
  // 900. Weapon 5 and the fairies did not move and go unnamed, as do the listings, though they
  // changed.
  EXPECT_EQ(Describe(moved), "weapon 3: -1, weapon 7: 1, charm: -5, gold: -100");
  EXPECT_FALSE(NothingCreated(moved)) << "weapon 7 appeared";
  // Without an entry weapon 3 again counts as gone, and with weapon 7 absent no total rises: goods
  // may vanish without anything having been created.
  after.weapons = {{5, 2}};
  EXPECT_TRUE(NothingCreated(Movement(before, after)));
  EXPECT_EQ(Describe(Census{}), "nothing");
  // Equal censuses: the same conserved totals, whatever the shape figures.
  Census same = before;
  // An entry of 0 equals no entry, and neither listings nor faults take part in equality; a change
  // in kids does.
  same.weapons[9] = 0;
  same.listings = 12;
  same.faults = {"a fault"};
  EXPECT_EQ(same, before);
  EXPECT_EQ(Movement(before, same), Census{});
  same.kids = 1;
  EXPECT_FALSE(same == before);
}

TEST_F(StressCheckTest, FairiesOfTheNodeFilesCountButNotAFileBesideThem) {
  NodeInfo with = Board::MakeNode(0, "Ann", 1);
  with.fairyFlag = true;
  NodeInfo without = Board::MakeNode(1, "Bob", 1);
  board_.WriteNode(1, with);
  board_.WriteNode(2, without);
  // A two-digit node number has to be recognised too.
  board_.WriteNode(12, with);
  // Not node files: a new file left beside one, and a name without a number.
  board_.WriteFile(board_.lordDir() + "INFO.1.new", JoinLines(with.Format()));
  board_.WriteFile(board_.lordDir() + "INFO.X", JoinLines(with.Format()));
  // The name is matched whatever its case, so this one counts: nodes 1, 12 and 7 carry the flag,
  // which makes 3.
  board_.WriteFile(board_.lordDir() + "info.7", JoinLines(with.Format()));
  EXPECT_EQ(NodeFileFairies(board_), 3);
  // Cy's fairy is listed; the node files hand out the others.
  EXPECT_EQ(TakeCensus(board_).fairies, 1 + 3);
  // Leaving out the list of fairies changes where they are counted from, not the gold.
  EXPECT_EQ(TakeCensus(board_).gold, TakeCensus(board_, fairies_).gold);
}

TEST(StressLedgerCheckTest, CatchesTornAndInvalidRecords) {
  const PlayerRecord seller = Board::MakePlayer("Ann", 3);
  // Builds the bytes of a valid charm listing after one change to it. The parameter is generic so
  // that each case can pass its own lambda.
  auto with = [&](auto change) {
    Listing l = MakeListing(0, seller, ItemKind::kCharm, 10);
    change(l);
    return RecordBytes(l);
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string fault;  // "" for none
  };
  const std::string good = with([](Listing&) {});
  // Each bad record breaks one rule. The count that matters depends on the kind, so the gem, kid,
  // weapon and armour cases switch the kind as well as zeroing or negating the field. A
  // half-written record gives 164 + 80 = 244 bytes.
  const std::vector<Case> cases = {
      {"whole and valid", good + RecordBytes(EmptyRecordWithNoise()) + good, ""},
      {"no ledger at all", "", ""},
      {"half-written record", good + good.substr(0, 80), "ledger length 244"},
      {"kind out of range", with([](Listing& l) { l.kind = 8; }), "ledger record 0: kind 8"},
      {"kind 0 in use", with([](Listing& l) { l.kind = 0; }), "ledger record 0: kind 0"},
      {"price 0", with([](Listing& l) { l.price = 0; }), "ledger record 0: price 0"},
      {"no charm", with([](Listing& l) { l.charmCount = 0; }), "ledger record 0: charm count 0"},
      {"no gems", with([](Listing& l) { l.kind = 6; l.gemCount = 0; }), "ledger record 0: gem count 0"},
      {"no kids", with([](Listing& l) { l.kind = 7; l.kidCount = -1; }), "ledger record 0: kid count -1"},
      {"weapon 0", with([](Listing& l) { l.kind = 1; l.weaponNumber = 0; }), "ledger record 0: weapon number 0"},
      {"armour 0", with([](Listing& l) { l.kind = 2; l.armourNumber = 0; }), "ledger record 0: armour number 0"},
      {"second record bad", good + with([](Listing& l) { l.sellerIndex = 9; }),
       "ledger record 1: seller index 9 names no player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With 3 players the valid seller indexes are 0 to 2, so 9 names nobody.
    const std::vector<std::string> faults = CheckLedgerBytes(c.bytes, 3);
    if (c.fault.empty()) {
      EXPECT_TRUE(faults.empty()) << faults.front();
    } else {
      ASSERT_EQ(faults.size(), 1u);
      EXPECT_TRUE(faults[0].starts_with(c.fault)) << faults[0];
    }
  }
}

TEST(StressMailCheckTest, CatchesBrokenMessagesAndSumsPayments) {
  Listing l = MakeListing(0, Board::MakePlayer("Ann", 3), ItemKind::kHorse, 321);
  const std::vector<std::string> lines = SaleNotification("Bob", l);
  const std::string whole = JoinLines(lines);
  auto without = [&](size_t line) {
    std::vector<std::string> cut = lines;
    cut.erase(cut.begin() + static_cast<long>(line));
    return JoinLines(cut);
  };
  auto replaced = [&](size_t line, const std::string& text) {
    std::vector<std::string> changed = lines;
    changed[line] = text;
    return JoinLines(changed);
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string fault;
    int64_t payments;
  };
  const std::vector<Case> cases = {
      {"two whole messages", whole + whole, "", 642},
      {"whole, then an end-of-file mark", whole + std::string(1, kEndOfFileMark) + "junk", "", 321},
      {"empty file", "", "", 0},
      {"line 4 missing", without(3), "mail message 1: 4 text lines", 321},
      {"payment differs from line 4", replaced(4, "`b320"), "mail message 1: payment 320 but line 4 names 321", 320},
      {"payment line garbled", replaced(4, "`b3x1"), "mail message 1: payment line", 0},
      {"no closing empty line", whole.substr(0, whole.size() - 2), "mail message 1: no closing empty line", 321},
      {"torn inside a line", whole + whole.substr(0, 10), "mail ends inside a line", 321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so the empty file's 0 proves that the checker set it.
    int64_t payments = -1;
    const std::vector<std::string> faults = CheckMailBytes(c.bytes, &payments);
    EXPECT_EQ(payments, c.payments);
    if (c.fault.empty()) {
      EXPECT_TRUE(faults.empty()) << faults.front();
    } else {
      // Just the first fault is checked, because one break can lead to several, as a message torn
      // inside a line does.
      ASSERT_FALSE(faults.empty());
      EXPECT_TRUE(faults[0].starts_with(c.fault)) << faults[0];
    }
  }
}

}  // namespace
}  // namespace bh::stress
