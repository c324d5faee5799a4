// The buy counter of the real BARTER: the item prompt, item numbers across
// empty records, the confirmation.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.h"
#include "tests/support/buying_support.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh::test {
namespace {

// Plays whole visits at the real program and reads both the screens it draws and the files it
// leaves. A test writes a ledger, sends b, an item number and the keys that follow through Visit,
// then checks the counter screen by row and colour. After that it compares the ledger, the buyer's
// gold and the sellers' mail with what they were before. The buyer is record 0 of players_,
// without horse, weapon or armour, and the sellers are records 1 and 2. Rows and columns count
// from 1, ledger records from 0.
class BuyCounterTest : public BoardTest {
 protected:
  BuyCounterTest() {
    players_[0].horse = 0;  // the buyer can take any kind
    players_[0].weaponNumber = 0;
    players_[0].armourNumber = 0;
    board_.WritePlayers(players_);
  }
  bool MailExists(int n) { return board_.Exists(board_.lordDir() + "MAIL" + std::to_string(n) + ".DAT"); }
};

TEST_F(BuyCounterTest, CounterScreenAndTheEntriesThatBuyNothing) {
  const auto& seller = players_[1];
  // Three records but two items, since the middle record is empty. That makes 3 the first number
  // past the end, although the file does hold a third record.
  WriteLedger(board_, {MakeListing(seller, 1, ItemKind::kCharm, 300), EmptyRecord(),
                       MakeListing(seller, 1, ItemKind::kGems, 40)});
  const std::string ledgerBefore = board_.ReadFile(LedgerFile(board_));
  const std::string secondLook =
      "  Yeah, you had better take a second look at the list, you think to yourself";
  struct Case {
    const char* entry;
    bool secondLook;  // false: no text at all, or the "no item" text when noItem
    const char* noItem;
  };
  // Zero, a blank and anything that is not wholly a number end in the second look, so 12x is not
  // read as 12. The numbers 3 and 99999 run past the two items and are named back to the buyer.
  for (const Case& c : {Case{"0", true, nullptr}, Case{"", true, nullptr}, Case{"abc", true, nullptr},
                        Case{"12x", true, nullptr}, Case{"-3", false, nullptr},
                        Case{"3", false, "3"}, Case{"99999", false, "99999"}}) {
    SCOPED_TRACE(std::string("entry '") + c.entry + "'");
    // Both texts stop at <MORE>, and the space answers it. The entry -3 shows neither, so no space
    // is typed and the q goes straight to the Main Road.
    const bool pauses = c.secondLook || c.noItem != nullptr;
    RunResult r = Visit("b" + std::string(c.entry) + "\r" + (pauses ? " " : "") + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto screens = SplitScreens(r.out);
    ASSERT_EQ(screens.size(), 5u) << "title, Main Road, counter, Main Road again";
    Screen s = ScreenUpTo(r.out, 3);
    EXPECT_EQ(s.Row(1), "  Barterhold - Manager");
    EXPECT_EQ(s.ColourAt(3, 1), 15);
    EXPECT_EQ(s.ColourAt(15, 1), 2);
    EXPECT_EQ(s.Row(2), RuleLine());
    EXPECT_EQ(s.Row(3), "  You walk up to the main counter and consult the book which reads");
    EXPECT_EQ(s.Row(4), "  \"Barterhold Accounts\".  You begin to read the book and the");
    EXPECT_EQ(s.Row(5), "  entries that are in it.  You then decide what you want to buy.");
    std::string prompt = "  So which item do you want to buy? (0 to exit) : " + std::string(c.entry);
    while (prompt.back() == ' ') prompt.pop_back();  // rows are read without trailing blanks
    EXPECT_EQ(s.Row(8), prompt);
    // Column 38 is the 0 inside "(0 to exit)".
    EXPECT_EQ(s.ColourAt(38, 8), 8);
    if (c.secondLook) {
      EXPECT_EQ(s.Row(11), secondLook);
      EXPECT_EQ(s.ColourAt(3, 11), 2);
      EXPECT_EQ(s.Row(13), "<MORE>");
      EXPECT_EQ(s.ColourAt(1, 13), 2);
    } else if (c.noItem != nullptr) {
      EXPECT_EQ(s.Row(11), "  You check the list to see where that item is located, but");
      EXPECT_EQ(s.Row(12), std::string("  then you realize that there is no item number ") + c.noItem + ".");
      // The words before the number fill 48 columns, so the number starts at 49 in colour 15. The
      // full stop after it is back in colour 2: column 50 for 3, column 54 for 99999.
      EXPECT_EQ(s.ColourAt(49, 12), 15);
      EXPECT_EQ(s.ColourAt(49 + static_cast<int>(std::string(c.noItem).size()), 12), 2);
      EXPECT_EQ(s.Row(14), "<MORE>");
    } else {
      EXPECT_EQ(s.Text().find("Yeah"), std::string::npos) << "a negative number returns at once";
      EXPECT_EQ(s.Text().find("check the list"), std::string::npos);
      EXPECT_EQ(s.Row(10), "");
    }
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), ledgerBefore);
    EXPECT_FALSE(MailExists(1));
    EXPECT_EQ(board_.Player(0).goldInHand, players_[0].goldInHand);
  }
}

TEST_F(BuyCounterTest, ItemNumbersSkipEmptyRecordsAndChooseTheRightOne) {
  const auto& seller = players_[1];
  const std::vector<Listing> ledger = {
      EmptyRecord(), MakeListing(seller, 1, ItemKind::kCharm, 300), EmptyRecord(), EmptyRecord(),
      MakeListing(seller, 1, ItemKind::kGems, 40), EmptyRecord(),
      MakeListing(players_[2], 2, ItemKind::kKids, 70)};
  struct Case {
    const char* item;
    // Counts the empty records, which the item number does not: item 2 is record 4, because
    // records 0, 2 and 3 are empty.
    size_t record;
    const char* kindRow;
    const char* seller;  // as shown, colour codes taken out
  };
  for (const Case& c : {Case{"1", 1, "    CHARM  : 5", "Hrothgar"},
                        Case{"2", 4, "    GEMS   : 8", "Hrothgar"},
                        Case{"3", 6, "    KIDS   : 2", "Tomas"}}) {
    SCOPED_TRACE(std::string("item ") + c.item);
    // Each purchase changes both files, so each case starts from the full ledger and purse. With
    // record 1 already sold, item 2 would mean record 6 instead of 4.
    WriteLedger(board_, ledger);
    board_.WritePlayers(players_);
    RunResult r = Visit(BuyKeys(c.item) + " q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 3);
    EXPECT_EQ(s.Row(10), std::string(" ITEM# : ") + c.item);
    EXPECT_EQ(s.ColourAt(2, 10), 12);
    EXPECT_EQ(s.ColourAt(10, 10), 15);
    EXPECT_EQ(s.Row(12), std::string("  FOR SALE BY : ") + c.seller);
    EXPECT_EQ(s.Row(14), c.kindRow);
    EXPECT_EQ(s.Row(17), "  Gold on Hand : " + std::to_string(players_[0].goldInHand));
    EXPECT_EQ(s.ColourAt(18, 17), 14);
    EXPECT_EQ(s.Row(19), "  Are you sure? (Y/N) :");
    const auto after = ReadLedger(board_);
    ASSERT_EQ(after.size(), ledger.size()) << "the ledger keeps its length";
    for (size_t i = 0; i < ledger.size(); ++i) {
      // The bought record is emptied where it stands, and the records after it do not move up.
      EXPECT_EQ(after[i].empty(), ledger[i].empty() || i == c.record) << "record " << i;
    }
    EXPECT_EQ(board_.Player(0).goldInHand, players_[0].goldInHand - ledger[c.record].price);
    EXPECT_TRUE(MailExists(ledger[c.record].sellerIndex));
    // Items 1 and 2 share a seller, so a MAIL1.DAT left by the first case would satisfy the second
    // case's mail check even if that sale wrote nothing.
    RemoveTree(board_.lordDir() + "MAIL1.DAT");
    RemoveTree(board_.lordDir() + "MAIL2.DAT");
  }
}

TEST_F(BuyCounterTest, AnyAnswerButYesAndKindsOutsideTheTableChangeNothing) {
  auto odd = MakeListing(players_[1], 1, ItemKind::kCharm, 10);
  odd.kind = 0;
  auto high = odd;
  high.kind = 8;
  WriteLedger(board_, {MakeListing(players_[1], 1, ItemKind::kCharm, 10), odd, high});
  const std::string ledgerBefore = board_.ReadFile(LedgerFile(board_));
  // Enter declines just as n and N do. Items 2 and 3 are answered with yes, so there it is the
  // kind, 0 or 8, that stops the sale and not the answer.
  for (const std::string& keys : {BuyKeys("1", 'n'), BuyKeys("1", 'N'), BuyKeys("1", '\r'),
                                  BuyKeys("2", 'y'), BuyKeys("3", 'Y')}) {
    RunResult r = Visit(keys + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SplitScreens(r.out).size(), 5u) << "straight back to the Main Road";
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), ledgerBefore);
    EXPECT_FALSE(MailExists(1));
    PlayerRecord after = board_.Player(0);
    EXPECT_EQ(after.goldInHand, players_[0].goldInHand);
    EXPECT_EQ(after.charm, players_[0].charm);
  }
}

}  // namespace
}  // namespace bh::test
