// The seven purchase flows of the real BARTER: refusals, the goods, the gold,
// the emptied record and the seller's mail.
#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "tests/support/board_fixture.h"
#include "tests/support/buying_support.h"
#include "tools/mail_delivery.h"

namespace bh::test {
namespace {

// Buys goods through whole runs of the program and compares the screen, player record, node,
// ledger and seller's mail with what was there before. Three of the tests walk one table of item
// kinds; the others cover field limits, the mail file's state, a buyer who is his own seller, and
// two sales in a row. players_ and node_ hold the "before" state and reach the disk only when
// written, so a test changes them first and then calls Buy. Results are read back through board_,
// which leaves players_ usable as the expected starting point.
constexpr int kBuyer = 0;   // Gwendolyn
constexpr int kSeller = 1;  // `!Hrothgar

// The texts are compared byte for byte, so spelling, capitals, leading blanks and colour marks
// must stay as the program sends them.
struct KindCase {
  ItemKind kind;
  const char* noun;
  std::vector<std::string> ownedRefusal;  // empty: the kind has no ownership check
  // Colour expected for <MORE> after an ownership refusal: 2 if true, otherwise 12, the colour of
  // the refusal itself. Only the owners' test reads it, so it has no effect where ownedRefusal is
  // empty.
  bool refusalMoreInGreen;
  // Takes the node as well as the record because owning a fairy is a flag of the node, while the
  // other goods are in the player record. It is null for kinds without an ownership check, and
  // calling an empty std::function throws, so check ownedRefusal first.
  std::function<void(PlayerRecord&, NodeInfo&)> makeOwner;
  // Lines without their line ends; the test adds "\r\n" to each before searching the output.
  std::vector<std::string> closing;
  // What follows the buyer's handle on the third line of the mail, so it starts with a blank.
  std::string line3Rest;
  // What the buyer must hold after buying the listing of MakeListing.
  std::function<void(const PlayerRecord& before, const PlayerRecord& after, const NodeInfo&)> goods;
  // The record once emptied: the common fields and these go back to empty.
  std::function<void(Listing&)> emptied;
};

// The entries are positional, so a new field in KindCase has to be placed in the same order here.
// The amounts in goods and line3Rest must agree with what MakeListing puts on offer.
std::vector<KindCase> KindCases() {
  return {
      {ItemKind::kWeapon, "weapon",
       {"  You already have a weapon! Don't bother to look for any unless you get rid",
        "  your thing that you call a weapon!"},
       true, [](PlayerRecord& p, NodeInfo&) { p.weaponNumber = 2; },
       {"  You hand over the gold to the warrior, grab the weapon, and leave."},
       " `0has bought your `%Battle Axe `0at the barterhold!",
       [](const PlayerRecord& b, const PlayerRecord& a, const NodeInfo&) {
         EXPECT_EQ(a.weaponNumber, 7);
         EXPECT_EQ(a.weaponName, "Battle Axe");
         // The strength is added to what the buyer had, not set, so the check needs the record
         // from before the purchase.
         EXPECT_EQ(a.attackStrength, b.attackStrength + 80);
       },
       [](Listing& l) {
         // Only the number and the name are cleared. The whole encoded record is compared later,
         // so anything else in it must keep its bytes.
         l.weaponNumber = 0;
         l.weaponName = "";
       }},
      {ItemKind::kArmour, "armour",
       {"  You already have armour! Don't bother to look for any unless you get rid",
        "  your thing that you call armour!"},
       true, [](PlayerRecord& p, NodeInfo&) { p.armourNumber = 1; },
       {"  You hand over the gold to the warrior, grab the armour, and leave."},
       " `0has bought your `%Chain Mail `0at the barterhold!",
       [](const PlayerRecord& b, const PlayerRecord& a, const NodeInfo&) {
         EXPECT_EQ(a.armourNumber, 6);
         EXPECT_EQ(a.armourName, "Chain Mail");
         EXPECT_EQ(a.defensiveStrength, b.defensiveStrength + 35);
       },
       [](Listing& l) {
         l.armourNumber = 0;
         l.armourName = "";
       }},
      {ItemKind::kCharm, "charm", {}, true, nullptr,
       {"  You hand over the gold to the warrior, then you learn the warriors tricks",
        "  on how to be very attractive and appealing to the opposite sex."},
       " `0has bought your `%5 `0charm at the barterhold!",
       [](const PlayerRecord& b, const PlayerRecord& a, const NodeInfo&) {
         EXPECT_EQ(a.charm, b.charm + 5);
       },
       [](Listing& l) { l.charmCount = 0; }},
      {ItemKind::kHorse, "horse",
       {"  You already have a good horse! Don't bother to look for one unless yours dies!"}, false,
       [](PlayerRecord& p, NodeInfo&) { p.horse = 1; },
       {"  You hand over the gold to the warrior, then jump on the horse and ride off."},
       " `0has bought your `%Horse `0at the barterhold!",
       [](const PlayerRecord&, const PlayerRecord& a, const NodeInfo&) { EXPECT_EQ(a.horse, 1); },
       [](Listing&) {}},
      {ItemKind::kFairy, "fairy",
       {"  You already have a fairy! Don't bother to look for one unless yours flutters",
        "  away!"},
       false, [](PlayerRecord&, NodeInfo& n) { n.fairyFlag = true; },
       {"  You hand over the gold to the warrior, then grab the fairy and put it in your pocket."},
       " `0has bought your `%Fairy `0at the barterhold!",
       [](const PlayerRecord&, const PlayerRecord&, const NodeInfo& n) { EXPECT_TRUE(n.fairyFlag); },
       [](Listing&) {}},
      {ItemKind::kGems, "gem(s)", {}, true, nullptr,
       {"  You hand over the gold to the warrior, then you feel quite rich because",
        "  of you newly aquired gems."},
       " `0has bought your `%8 `0gem(s) at the barterhold!",
       [](const PlayerRecord& b, const PlayerRecord& a, const NodeInfo&) {
         EXPECT_EQ(a.gems, b.gems + 8);
       },
       [](Listing& l) { l.gemCount = 0; }},
      {ItemKind::kKids, "kid(s)", {}, true, nullptr,
       {"  You hand over the gold to the warrior, then you take you new kids",
        "  to teach them how to be great warriors like you."},
       " `0has bought your `%2 `0kid(s) at the Barterhold!",
       [](const PlayerRecord& b, const PlayerRecord& a, const NodeInfo&) {
         EXPECT_EQ(a.kids, b.kids + 2);
       },
       [](Listing& l) { l.kidCount = 0; }},
  };
}

// "`0", 75 characters of "-=" beginning and ending with a dash, "`2".
std::string MailRule() {
  std::string rule = "`0";
  // Rounds 0 to 36 add 37 pairs, 74 characters, and round 37 adds the closing dash, which makes
  // 75. With the two colour marks of two characters the string is 79 long.
  for (int i = 0; i < 38; ++i) rule += i < 37 ? "-=" : "-";
  return rule + "`2";
}

// The price appears twice: in the sentence for the reader and alone on the "`b" line, from which
// delivery takes the payment. For 1234 that line is "`b1234". An empty line ends the message.
std::string ExpectedMail(const std::string& buyer, const std::string& line3Rest, int32_t price) {
  return "  `%YOU HAVE SOLD SOMETHING AT BARTERHOLD!\r\n" + MailRule() + "\r\n"
         "  `0" + buyer + line3Rest + "\r\n"
         "  `0You recieve `%" + Decimal(price) + " `0gold!\r\n"
         "`b" + Decimal(price) + "\r\n"
         "\r\n";
}

class PurchaseTest : public BoardTest {
 protected:
  PurchaseTest() {
    // A buyer who owns none of the goods that allow only one.
    players_[kBuyer].weaponNumber = 0;
    players_[kBuyer].weaponName = "Fists!";
    players_[kBuyer].armourNumber = 0;
    players_[kBuyer].armourName = "Nothing!";
    players_[kBuyer].horse = 0;
    node_ = Board::MakeNode(kBuyer, players_[kBuyer].name, 1);
    // Differs from the name in the player record, so the mail checks show that the buyer is named
    // by his handle.
    node_.handle = "Gwen the Bold";
  }

  // Writes the board and the buyer's node, then buys item 2 of
  // [another listing, empty, the listing] and leaves.
  RunResult Buy(const Listing& listing) {
    // Players, node and ledger are rewritten on every call, so a loop can call Buy again without
    // undoing the last purchase. The mail file is not reset; a test that buys repeatedly must
    // remove or overwrite it.
    board_.WritePlayers(players_);
    board_.WriteNode(1, node_);
    other_ = MakeListing(players_[2], 2, ItemKind::kGems, 999);
    // The empty record gets no item number, so item 2 on the screen is record 2 counted from zero,
    // not record 1. This is why the tests look at ReadLedger(board_)[2].
    WriteLedger(board_, {other_, EmptyRecord(), listing});
    return Visit(BuyKeys("2") + " q", kBuyer);
  }

  // The player's record index goes into the name unchanged: the seller, record 1, has MAIL1.DAT.
  std::string MailFile(int n) const { return board_.lordDir() + "MAIL" + std::to_string(n) + ".DAT"; }

  NodeInfo node_;
  Listing other_;
};

TEST_F(PurchaseTest, GoldEqualToThePriceBuysTheGoodsAndMailsTheSeller) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.noun);
    const int32_t price = 1234;
    players_[kBuyer].goldInHand = price;
    const Listing listing = MakeListing(players_[kSeller], kSeller, c.kind, price);
    // Mail is appended, so the message of the previous kind would still be in the file and the
    // exact comparison below would fail.
    RemoveTree(MailFile(kSeller));
    RunResult r = Buy(listing);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The fairy's closing line is wider than the screen: read the bytes sent.
    const std::string screen = SplitScreens(r.out).at(4);
    std::string closing;
    for (const std::string& line : c.closing) closing += line + "\r\n";
    EXPECT_NE(screen.find("\r\n" + closing + "\r\n<MORE>"), std::string::npos) << screen;
    // Columns count from one: column 3 is the first letter after the two leading blanks.
    EXPECT_EQ(ScreenUpTo(r.out, 4).ColourAt(3, 2), 2);

    const PlayerRecord after = board_.Player(kBuyer);
    const NodeInfo node = board_.ReadNode(1);
    EXPECT_EQ(after.goldInHand, 0);
    // Buy does not touch players_, so it still holds the buyer as he was before paying.
    c.goods(players_[kBuyer], after, node);
    const bool fairyLine =
        board_.ReadFile(board_.lordDir() + "INFO.1").find("FAIRY YES\r\n") != std::string::npos;
    // Checked for all kinds, so buying anything but a fairy must not leave the line in INFO.1.
    EXPECT_EQ(fairyLine, c.kind == ItemKind::kFairy);

    const auto ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_EQ(ledger[0].Encode(), other_.Encode()) << "other records untouched";
    EXPECT_EQ(ledger[1].Encode(), EmptyRecord().Encode());
    ASSERT_EQ(MailRule().size(), 79u);
    // The record as stored, bytes behind the texts included, with its fields emptied.
    Listing expected = Listing::Decode(listing.Encode().data());
    // Zero would not do as "nobody", since it is the index of a real player, the buyer here.
    expected.sellerIndex = -1;
    expected.sellerSecondName = "";
    expected.sellerName = "";
    expected.sellerLevel = 0;
    expected.kind = 0;
    expected.price = 0;
    c.emptied(expected);
    EXPECT_EQ(ledger[2].Encode(), expected.Encode()) << "only the common and own fields emptied";

    EXPECT_EQ(board_.ReadFile(MailFile(kSeller)), ExpectedMail("Gwen the Bold", c.line3Rest, price));
    EXPECT_FALSE(board_.Exists(MailFile(kBuyer)));
  }
}

TEST_F(PurchaseTest, GoldOneBelowThePriceIsRefusedAndChangesNothing) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.noun);
    players_[kBuyer].goldInHand = 4999;
    RunResult r = Buy(MakeListing(players_[kSeller], kSeller, c.kind, 5000));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 4);
    EXPECT_EQ(s.Row(2), std::string("  You don't have enough money to cover the cost of the ") + c.noun + "!");
    EXPECT_EQ(s.ColourAt(3, 2), 12);
    EXPECT_EQ(s.Row(4), "<MORE>");
    EXPECT_EQ(s.ColourAt(1, 4), 2);
    const PlayerRecord after = board_.Player(kBuyer);
    auto expected = players_[kBuyer];
    // A visit costs one forest fight even if nothing is bought. The subtraction is done in int,
    // hence the cast back to the field's width.
    expected.forestFights = static_cast<int16_t>(expected.forestFights - 1);
    EXPECT_EQ(after.Encode(), expected.Encode());
    EXPECT_FALSE(board_.ReadNode(1).fairyFlag);
    EXPECT_FALSE(board_.Exists(MailFile(kSeller)));
    EXPECT_EQ(ReadLedger(board_)[2].Encode(), MakeListing(players_[kSeller], kSeller, c.kind, 5000).Encode());
  }
}

TEST_F(PurchaseTest, OwnersAreRefusedBeforeThePriceIsLookedAt) {
  for (const KindCase& c : KindCases()) {
    if (c.ownedRefusal.empty()) continue;
    SCOPED_TRACE(c.noun);
    // makeOwner changes the members themselves, so both are saved here and put back at the end of
    // the round; otherwise the next kind would start with a buyer who already owns the last one.
    auto buyer = players_[kBuyer];
    auto node = node_;
    c.makeOwner(players_[kBuyer], node_);
    players_[kBuyer].goldInHand = 0;  // the refusal is about owning, not paying
    const Listing listing = MakeListing(players_[kSeller], kSeller, c.kind, 50);
    RunResult r = Buy(listing);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 4);
    for (size_t i = 0; i < c.ownedRefusal.size(); ++i) {
      EXPECT_EQ(s.Row(2 + static_cast<int>(i)), c.ownedRefusal[i]);
      EXPECT_EQ(s.ColourAt(3, 2 + static_cast<int>(i)), 12);
    }
    // The text starts on row 2 and a blank row follows it: one line of refusal puts <MORE> on row
    // 4, two lines put it on row 5.
    const int more = 3 + static_cast<int>(c.ownedRefusal.size());
    EXPECT_EQ(s.Row(more), "<MORE>");
    EXPECT_EQ(s.ColourAt(1, more), c.refusalMoreInGreen ? 2 : 12);
    auto expected = players_[kBuyer];
    expected.forestFights = static_cast<int16_t>(expected.forestFights - 1);
    EXPECT_EQ(board_.Player(kBuyer).Encode(), expected.Encode());
    EXPECT_EQ(board_.ReadNode(1).fairyFlag, node_.fairyFlag);
    EXPECT_FALSE(board_.Exists(MailFile(kSeller)));
    EXPECT_EQ(ReadLedger(board_)[2].Encode(), listing.Encode());
    players_[kBuyer] = buyer;
    node_ = node;
  }
}

TEST_F(PurchaseTest, SumsThatWouldPassTheFieldAreRefused) {
  struct Case {
    ItemKind kind;
    std::function<void(PlayerRecord&)> nearTheTop;
    bool refused;
  };
  // The top is 32767. Charm adds 5: 32763 gives 32768 and is refused, 32762 just fits. Gems add 8,
  // kids 2, a weapon 80 and armour 35, so 32687 + 80 also lands exactly on 32767, while 32733 + 35
  // is one too many.
  const std::vector<Case> cases = {
      {ItemKind::kCharm, [](PlayerRecord& p) { p.charm = 32763; }, true},
      {ItemKind::kCharm, [](PlayerRecord& p) { p.charm = 32762; }, false},  // 32767 exactly
      {ItemKind::kGems, [](PlayerRecord& p) { p.gems = 32760; }, true},
      {ItemKind::kKids, [](PlayerRecord& p) { p.kids = 32767; }, true},
      {ItemKind::kWeapon, [](PlayerRecord& p) { p.attackStrength = 32700; }, true},
      {ItemKind::kWeapon, [](PlayerRecord& p) { p.attackStrength = 32687; }, false},
      {ItemKind::kArmour, [](PlayerRecord& p) { p.defensiveStrength = 32733; }, true},
  };
  const auto base = players_[kBuyer];
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    players_[kBuyer] = base;
    c.nearTheTop(players_[kBuyer]);
    // An accepted case leaves mail behind, and the refused case after it expects no file.
    RemoveTree(MailFile(kSeller));
    const Listing listing = MakeListing(players_[kSeller], kSeller, c.kind, 10);
    RunResult r = Buy(listing);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenUpTo(r.out, 4);
    const PlayerRecord after = board_.Player(kBuyer);
    if (c.refused) {
      EXPECT_EQ(s.Row(2), "  You couldn't carry any more than you already have!");
      EXPECT_EQ(s.ColourAt(3, 2), 12);
      EXPECT_EQ(s.Row(4), "<MORE>");
      EXPECT_EQ(s.ColourAt(1, 4), 2);
      auto expected = players_[kBuyer];
      expected.forestFights = static_cast<int16_t>(expected.forestFights - 1);
      EXPECT_EQ(after.Encode(), expected.Encode());
      EXPECT_FALSE(board_.Exists(MailFile(kSeller)));
      EXPECT_EQ(ReadLedger(board_)[2].Encode(), listing.Encode());
    } else {
      EXPECT_EQ(after.goldInHand, players_[kBuyer].goldInHand - 10);
      // The two accepted cases fill different fields, charm or attack strength, so either one at
      // the top will do.
      EXPECT_TRUE(after.charm == 32767 || after.attackStrength == 32767);
      EXPECT_TRUE(ReadLedger(board_)[2].empty());
    }
  }
}

TEST_F(PurchaseTest, MailIsAppendedAfterEarlierMessagesAndAnEndOfFileMarkIsCut) {
  const Listing listing = MakeListing(players_[kSeller], kSeller, ItemKind::kHorse, 300);
  const std::string message = ExpectedMail("Gwen the Bold", " `0has bought your `%Horse `0at the barterhold!", 300);
  // Carries a payment line of its own, which must survive the append unchanged.
  const std::string earlier = "  `0Seth says hello\r\n`b25\r\n\r\nAnother line\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Within the tail the cut is at the first mark, not the last: "junk", the second mark and "more"
  // all go. The old mark stands 201 bytes from the end, outside the 128, so it stays.
  const std::vector<Case> cases = {
      {"earlier messages", earlier, earlier + message},
      {"mark at the end", earlier + "\x1a", earlier + message},
      {"mark with bytes behind it", earlier + "\x1a" + "junk\x1a" + "more", earlier + message},
      // A mark further back than the last 128 bytes is text like any other;
      // the line it is in gets its line end before the message.
      {"old mark", "A\x1a" + std::string(200, 'x'), "A\x1a" + std::string(200, 'x') + "\r\n" + message},
      // What a power cut may leave of an earlier message: zeros where its
      // bytes did not arrive are written over.
      {"zeros of a lost write", earlier + std::string(300, '\0'), earlier + message},
      {"only a mark", "\x1a", message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.WriteFile(MailFile(kSeller), c.before);
    RunResult r = Buy(listing);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(board_.ReadFile(MailFile(kSeller)), c.after);
  }
}

TEST_F(PurchaseTest, AMailFileInAnotherLetterCaseIsAppendedInPlace) {
  const std::string lowerCase = board_.lordDir() + "mail1.dat";
  board_.WriteFile(lowerCase, "old\r\n");
  RunResult r = Buy(MakeListing(players_[kSeller], kSeller, ItemKind::kFairy, 77));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.ReadFile(lowerCase),
            "old\r\n" + ExpectedMail("Gwen the Bold", " `0has bought your `%Fairy `0at the barterhold!", 77));
  // A second file under the usual name would split the seller's mail in two.
  EXPECT_FALSE(board_.Exists(MailFile(kSeller)));
}

TEST_F(PurchaseTest, ABuyerWhoIsHisOwnSellerIsMailedAndPaidHimself) {
  players_[kBuyer].goldInHand = 500;
  players_[kBuyer].charm = 3;
  const Listing own = MakeListing(players_[kBuyer], kBuyer, ItemKind::kCharm, 200);
  RunResult r = Buy(own);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.ReadFile(MailFile(kBuyer)),
            ExpectedMail("Gwen the Bold", " `0has bought your `%5 `0charm at the barterhold!", 200));
  EXPECT_FALSE(board_.Exists(MailFile(kSeller)));
  PlayerRecord after = board_.Player(kBuyer);
  // The sale itself only takes the price, 500 - 200 = 300; the 200 comes back with the delivery
  // below.
  EXPECT_EQ(after.goldInHand, 300);
  EXPECT_EQ(after.charm, 8);

  // The game delivers the mail: the price comes back to him.
  auto delivered = DeliverMail(board_, kBuyer);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].payment, 200);
  // The message has six lines in the file; the amount is reported as payment and five lines remain
  // as text.
  EXPECT_EQ(delivered[0].lines.size(), 5u);
  EXPECT_EQ(board_.Player(kBuyer).goldInHand, 500);
  EXPECT_EQ(board_.ReadFile(MailFile(kBuyer)), "");
}

TEST_F(PurchaseTest, TwoSalesOfOneSellerLeaveTwoMessagesEachWithItsPayment) {
  players_[kBuyer].goldInHand = 10000;
  // Buy always lays out its own ledger with one listing of the seller, so this test writes the
  // files itself.
  board_.WritePlayers(players_);
  board_.WriteNode(1, node_);
  WriteLedger(board_, {MakeListing(players_[kSeller], kSeller, ItemKind::kGems, 120),
                       MakeListing(players_[kSeller], kSeller, ItemKind::kKids, 450)});
  // After the first purchase the second listing becomes item 1.
  RunResult r = Visit(BuyKeys("1") + " " + BuyKeys("1") + " q", kBuyer);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadLedger(board_)[0].empty());
  EXPECT_TRUE(ReadLedger(board_)[1].empty());
  // Read after both sales but before delivery, so the rise of 120 + 450 = 570 checked below comes
  // from the mail alone.
  const int32_t sellerGold = board_.Player(kSeller).goldInHand;
  auto delivered = DeliverMail(board_, kSeller);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].payment, 120);
  EXPECT_EQ(delivered[1].payment, 450);
  EXPECT_EQ(delivered[1].lines.at(2), "  `0Gwen the Bold `0has bought your `%2 `0kid(s) at the Barterhold!");
  EXPECT_EQ(board_.Player(kSeller).goldInHand, sellerGold + 570);
  EXPECT_EQ(board_.Player(kBuyer).goldInHand, 10000 - 570);
}

}  // namespace
}  // namespace bh::test
