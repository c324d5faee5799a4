// Two nodes racing to buy the one listing of the ledger: whatever the timing,
// one buyer gets the goods and pays, the other is told it is gone, and the
// seller finds exactly one payment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/buying_support.h"
#include "tools/mail_delivery.h"

namespace bh::test {
namespace {

class BuyingRaceTest : public BoardTest {};

TEST_F(BuyingRaceTest, OneListingIsSoldOnceBetweenTwoNodes) {
  constexpr int kRounds = 20;
  constexpr int32_t kPrice = 700;
  // Buyers on records 0 and 2, nodes 1 and 2; the seller is record 1.
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  board_.WriteNode(2, Board::MakeNode(2, players_[2].name, 1));
  const std::string mail = board_.lordDir() + "MAIL1.DAT";
  const std::string sorry = "  Sorry, somebody else has already bought that item!";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    board_.WritePlayers(players_);
    WriteLedger(board_, {MakeListing(players_[1], 1, ItemKind::kGems, kPrice)});
    RemoveTree(mail);

    Process first = Start(0, 1);
    Process second = Start(2, 2);
    first.Send("b1\r");
    second.Send("b1\r");
    ASSERT_TRUE(first.WaitForOutput("(Y/N)"));
    ASSERT_TRUE(second.WaitForOutput("(Y/N)"));
    // Both have read the listing; both confirm at once.
    first.Send("y");
    second.Send("y");
    first.Send(" q");
    second.Send(" q");
    RunResult a = first.Finish();
    RunResult b = second.Finish();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;

    const PlayerRecord buyers[2] = {board_.Player(0), board_.Player(2)};
    const PlayerRecord before[2] = {players_[0], players_[2]};
    const bool sorryShown[2] = {a.out.find(sorry) != std::string::npos,
                                b.out.find(sorry) != std::string::npos};
    int got = 0;
    for (int i = 0; i < 2; ++i) {
      const bool bought = buyers[i].gems == before[i].gems + 8;
      if (bought) {
        ++got;
        EXPECT_EQ(buyers[i].goldInHand, before[i].goldInHand - kPrice);
        EXPECT_FALSE(sorryShown[i]);
      } else {
        EXPECT_EQ(buyers[i].gems, before[i].gems);
        EXPECT_EQ(buyers[i].goldInHand, before[i].goldInHand);
        EXPECT_TRUE(sorryShown[i]);
      }
    }
    EXPECT_EQ(got, 1) << "exactly one buyer got the goods";
    EXPECT_TRUE(ReadLedger(board_).at(0).empty());

    const std::string content = board_.ReadFile(mail);
    size_t payments = 0;
    for (size_t at = content.find("`b"); at != std::string::npos; at = content.find("`b", at + 1)) {
      ++payments;
    }
    EXPECT_EQ(payments, 1u) << content;
    const int32_t sellerGold = board_.Player(1).goldInHand;
    auto delivered = DeliverMail(board_, 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(board_.Player(1).goldInHand, sellerGold + kPrice);
  }
}

TEST_F(BuyingRaceTest, TwoNodesPayingOneSellerAtOnceLeaveTwoWholeMessages) {
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  board_.WriteNode(2, Board::MakeNode(2, players_[2].name, 1));
  const std::string mail = board_.lordDir() + "MAIL1.DAT";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    board_.WritePlayers(players_);
    WriteLedger(board_, {MakeListing(players_[1], 1, ItemKind::kGems, 100),
                         MakeListing(players_[1], 1, ItemKind::kKids, 200)});
    RemoveTree(mail);
    Process first = Start(0, 1);
    Process second = Start(2, 2);
    first.Send("b1\r");
    second.Send("b2\r");
    ASSERT_TRUE(first.WaitForOutput("(Y/N)"));
    ASSERT_TRUE(second.WaitForOutput("(Y/N)"));
    first.Send("y");
    second.Send("y");
    first.Send(" q");
    second.Send(" q");
    ASSERT_EQ(first.Finish().exitCode, 0);
    ASSERT_EQ(second.Finish().exitCode, 0);
    auto delivered = DeliverMail(board_, 1);
    ASSERT_EQ(delivered.size(), 2u);
    int64_t paid = 0;
    for (const auto& m : delivered) {
      EXPECT_EQ(m.lines.size(), 5u);
      paid += m.payment;
    }
    EXPECT_EQ(paid, 300);
  }
}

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
