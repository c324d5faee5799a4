// Two nodes buying from one ledger at the same moment: a listing is sold once
// and paid once whatever the timing, and a record that changed between the
// buyer's look and his confirmation is not bought.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/buying_support.h"
#include "tests/support/text_count.h"
#include "tools/mail_delivery.h"

namespace bh::test {
namespace {

class BuyingRaceTest : public BoardTest {};

// Gold (in hand and in the game's bank) and the goods the races trade in, held
// by the characters or listed in the ledger's records in use.
struct Holdings {
  int64_t gold = 0;
  int64_t gems = 0;
  int64_t kids = 0;
  bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Holdings& h) {
  return os << "gold " << h.gold << ", gems " << h.gems << ", kids " << h.kids;
}

Holdings Census(const std::vector<PlayerRecord>& players, const std::vector<Listing>& ledger) {
  Holdings h;
  for (const PlayerRecord& p : players) {
    h.gold += int64_t{p.goldInHand} + p.goldInBank;
    h.gems += p.gems;
    h.kids += p.kids;
  }
  for (const Listing& l : ledger) {
    if (l.empty()) continue;
    if (l.kind == static_cast<int16_t>(ItemKind::kGems)) h.gems += l.gemCount;
    if (l.kind == static_cast<int16_t>(ItemKind::kKids)) h.kids += l.kidCount;
  }
  return h;
}

// How many of a lot's goods `p` holds: gems or kids.
int64_t HeldOfKind(const PlayerRecord& p, const Listing& lot) {
  return lot.kind == static_cast<int16_t>(ItemKind::kGems) ? p.gems : p.kids;
}
int64_t LotSize(const Listing& lot) {
  return lot.kind == static_cast<int16_t>(ItemKind::kGems) ? lot.gemCount : lot.kidCount;
}

// Two buyers, records 0 and 2 on nodes 1 and 2, confirm at the same moment;
// every lot is sold by record 1. Whatever the timing, each lot is bought by
// exactly one of those who chose it, who pays its price; the other is told it
// is gone and keeps his gold; the seller's mail holds one whole message and
// one payment per sale; and once it is delivered, gold and goods add up as at
// the start.
struct Race {
  const char* name;
  int rounds;
  std::vector<std::pair<ItemKind, int32_t>> lots;  // the ledger in order: kind, price
  int items[2];                                    // the item number each buyer types
};

const Race kRaces[] = {
    {"BothWantTheOneListing", 20, {{ItemKind::kGems, 700}}, {1, 1}},
    {"EachWantsAnotherListingOfOneSeller", 10, {{ItemKind::kGems, 100}, {ItemKind::kKids, 200}}, {1, 2}},
};

void PrintTo(const Race& race, std::ostream* os) { *os << race.name; }

class TwoBuyersTest : public BuyingRaceTest, public ::testing::WithParamInterface<Race> {};

TEST_P(TwoBuyersTest, EachListingIsSoldOnceAndPaidOnce) {
  const Race& race = GetParam();
  const uint16_t buyers[2] = {0, 2};
  board_.WriteNode(1, Board::MakeNode(buyers[0], players_[buyers[0]].name, 1));
  board_.WriteNode(2, Board::MakeNode(buyers[1], players_[buyers[1]].name, 1));
  const std::string mail = board_.lordDir() + "MAIL1.DAT";
  const std::string sorry = "  Sorry, somebody else has already bought that item!";
  std::vector<Listing> lots;
  for (const auto& [kind, price] : race.lots) lots.push_back(MakeListing(players_[1], 1, kind, price));
  const Holdings start = Census(players_, lots);

  for (int round = 0; round < race.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    board_.WritePlayers(players_);
    WriteLedger(board_, lots);
    RemoveTree(mail);

    Process first = Start(buyers[0], 1);
    Process second = Start(buyers[1], 2);
    first.Send("b" + std::to_string(race.items[0]) + "\r");
    second.Send("b" + std::to_string(race.items[1]) + "\r");
    ASSERT_TRUE(first.WaitForOutput("(Y/N)"));
    ASSERT_TRUE(second.WaitForOutput("(Y/N)"));
    // Both have read the listing; both confirm at once.
    first.Send("y");
    second.Send("y");
    first.Send(" q");
    second.Send(" q");
    const RunResult runs[2] = {first.Finish(), second.Finish()};
    ASSERT_EQ(runs[0].exitCode, 0) << runs[0].err;
    ASSERT_EQ(runs[1].exitCode, 0) << runs[1].err;

    std::vector<int> sales(lots.size(), 0);
    std::vector<int> wanted(lots.size(), 0);
    int64_t paid = 0;
    for (int i = 0; i < 2; ++i) {
      const size_t k = static_cast<size_t>(race.items[i] - 1);
      const Listing& lot = lots[k];
      const PlayerRecord& before = players_[buyers[i]];
      const PlayerRecord after = board_.Player(buyers[i]);
      const bool sorryShown = runs[i].out.find(sorry) != std::string::npos;
      ++wanted[k];
      if (HeldOfKind(after, lot) == HeldOfKind(before, lot) + LotSize(lot)) {
        ++sales[k];
        paid += lot.price;
        EXPECT_EQ(after.goldInHand, before.goldInHand - lot.price);
        EXPECT_FALSE(sorryShown);
      } else {
        EXPECT_EQ(HeldOfKind(after, lot), HeldOfKind(before, lot));
        EXPECT_EQ(after.goldInHand, before.goldInHand);
        EXPECT_TRUE(sorryShown);
      }
    }
    const std::vector<Listing> ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), lots.size());
    int soldInAll = 0;
    for (size_t k = 0; k < lots.size(); ++k) {
      EXPECT_EQ(sales[k], wanted[k] > 0 ? 1 : 0) << "item " << k + 1 << " is sold once";
      EXPECT_EQ(ledger[k].empty(), sales[k] == 1) << "item " << k + 1;
      soldInAll += sales[k];
    }

    const std::string content = board_.ReadFile(mail);
    EXPECT_EQ(Occurrences(content, "`b"), static_cast<size_t>(soldInAll)) << content;
    const int32_t sellerGold = board_.Player(1).goldInHand;
    auto delivered = DeliverMail(board_, 1);
    ASSERT_EQ(delivered.size(), static_cast<size_t>(soldInAll));
    int64_t payments = 0;
    for (const auto& m : delivered) {
      EXPECT_EQ(m.lines.size(), 5u);
      payments += m.payment;
    }
    EXPECT_EQ(payments, paid);
    EXPECT_EQ(board_.Player(1).goldInHand, sellerGold + paid);
    EXPECT_EQ(Census(board_.Players(), ReadLedger(board_)), start);
  }
}

INSTANTIATE_TEST_SUITE_P(Races, TwoBuyersTest, ::testing::ValuesIn(kRaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BuyingRaceTest, ARecordThatChangedSinceTheScanIsNotBought) {
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  const Listing shown = MakeListing(players_[1], 1, ItemKind::kGems, 50);
  Listing refilled = MakeListing(players_[2], 2, ItemKind::kGems, 50);
  Listing repriced = shown;
  repriced.price = 51;
  struct Case {
    const char* name;
    std::vector<Listing> meanwhile;
    size_t keepBytes;  // the ledger cut to this many bytes; npos: whole
  };
  constexpr size_t kWhole = std::string::npos;
  // A record that is no longer whole must be neither decoded nor written back:
  // the write would grow the file with a half-empty record.
  for (const Case& c : {Case{"bought and emptied", {EmptyRecord()}, kWhole},
                        Case{"refilled by another seller", {refilled}, kWhole},
                        Case{"another price", {repriced}, kWhole},
                        Case{"record cut short", {shown}, 100},
                        Case{"ledger emptied", {}, kWhole}}) {
    SCOPED_TRACE(c.name);
    board_.WritePlayers(players_);
    WriteLedger(board_, {shown});
    Process p = Start(0, 1);
    p.Send("b1\r");
    ASSERT_TRUE(p.WaitForOutput("(Y/N)"));
    WriteLedger(board_, c.meanwhile);
    if (c.keepBytes != kWhole) {
      board_.WriteFile(LedgerFile(board_), board_.ReadFile(LedgerFile(board_)).substr(0, c.keepBytes));
    }
    const std::string ledger = board_.ReadFile(LedgerFile(board_));
    p.Send("y q");
    RunResult r = p.Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 4);
    EXPECT_EQ(s.Row(2), "  Sorry, somebody else has already bought that item!");
    EXPECT_EQ(s.ColourAt(3, 2), 12);
    EXPECT_EQ(s.Row(4), "<MORE>");
    EXPECT_EQ(s.ColourAt(1, 4), 2);
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), ledger) << "the record is left as it now is";
    EXPECT_FALSE(board_.Exists(board_.lordDir() + "MAIL1.DAT"));
    EXPECT_FALSE(board_.Exists(board_.lordDir() + "MAIL2.DAT"));
    EXPECT_EQ(board_.Player(0).gems, players_[0].gems);
    EXPECT_EQ(board_.Player(0).goldInHand, players_[0].goldInHand);
  }
}

}  // namespace
}  // namespace bh::test
