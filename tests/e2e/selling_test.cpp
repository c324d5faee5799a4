// The sell counter and its seven sale flows on the real BARTER: keys in, the
// screens, the ledger and the player and node files out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "module/screen_parts.h"
#include "module/visit.h"
#include "tests/support/board_fixture.h"
#include "tests/support/selling_support.h"
#include "tests/support/text_count.h"

namespace bh::test {
namespace {

// One sale from the counter to the ledger, and what it must leave behind.
struct SaleFlow {
  const char* name;
  // Index into players_ and, equally, the record number in the player file. The visit, the node
  // file and the listing's seller fields are all checked against this one number.
  uint16_t record;
  std::string keys;                   // after "s"
  std::vector<std::string> refusals;  // in order of appearance
  // Edits the seller in players_ before the file is written, so the goods to be sold exist on disk
  // when the visit starts. These are plain function pointers, so the lambdas in the table cannot
  // capture anything.
  void (*setup)(PlayerRecord&);
  void (*expectListing)(const Listing&);
  // before is the record as written ahead of the visit, after is the one read back from the player
  // file once it has ended.
  void (*expectPlayer)(const PlayerRecord& before, const PlayerRecord& after);
  // The whole of row 8 on the list of items, label, padding and value included.
  const char* kindLine;
};

// Fixture for sales at the counter. players_ is the in-memory copy of what a test wrote to the
// player file; a visit changes only the files, so players_ keeps the state from before and serves
// as the reference afterwards.
class SellTest : public BoardTest {
 protected:
  std::string PlayerFile() { return board_.ReadFile(board_.playerFile()); }
  // The caller's record as a visit that changed nothing leaves it.
  PlayerRecord Untouched(size_t n) {
    PlayerRecord p = players_[n];
    // Every visit costs one forest fight, sale or no sale, so comparing with the plain players_
    // entry would fail on that field alone. The cast brings the int result of the subtraction back
    // to the field's 16 bits.
    p.forestFights = static_cast<int16_t>(p.forestFights - 1);
    return p;
  }
  // The fairy is a flag in the node file, not a field of the player record, so a test that needs
  // one has to write node 1 instead of editing players_.
  void WithFairy(uint16_t record) {
    NodeInfo node = Board::MakeNode(record, players_[record].name, 1);
    node.fairyFlag = true;
    board_.WriteNode(1, node);
  }

  // Runs the sale on a fresh ledger from the players as they stand, then lists
  // the items, and checks the flow's screen, the listing, the seller's record
  // and the list.
  void SellThroughTheCounter(const SaleFlow& c) {
    // The change stays in players_ after this call. The checks below rely on that for the state
    // before the sale, and the caller has to restore players_ between flows.
    c.setup(players_[c.record]);
    board_.WritePlayers(players_);
    ::unlink(LedgerFile(board_).c_str());
    // Rewritten for each flow because the seller differs: the horse is sold by record 2, the other
    // goods by record 0.
    board_.WriteNode(1, Board::MakeNode(c.record, players_[c.record].name, 1));
    // Announcement pause, then the list of items and its one pause, then quit.
    RunResult r = Visit("s" + c.keys + " l q", c.record);
    // A failed ASSERT returns from this helper only, so the loop that calls it still goes on to
    // the next flow.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Screen flow = ScreenWith(r.out, "Ok then!");
    EXPECT_EQ(flow.Row(2), "  Are you sure? (Y/N) :");
    const std::string flowText = flow.Text();
    size_t at = 0;
    for (const std::string& refusal : c.refusals) {
      at = flowText.find(refusal, at);
      ASSERT_NE(at, std::string::npos) << refusal;
      // Steps past the start of this match, so that a repeated text has to appear again further
      // down. The weapon flow expects "Sorry, too low!" three times; without the step all three
      // searches would find the first one.
      ++at;
    }
    // The search above proves that the expected refusals are there and in order; the count proves
    // that there are no others. With an empty list it demands a screen without any "Sorry".
    EXPECT_EQ(Occurrences(flowText, "Sorry"), c.refusals.size());
    // The armour and gems flows are never refused, and front() on an empty vector is undefined.
    if (!c.refusals.empty()) {
      const int row = flow.RowOf(c.refusals.front());
      EXPECT_EQ(flow.ColourAt(3, row), 12);
    }
    const int ok = flow.RowOf("  Ok then!  It'll be put up for sale right away!");
    EXPECT_EQ(flow.ColourAt(3, ok), 2);
    EXPECT_EQ(flow.Row(ok + 2), "<MORE>");

    const auto ledger = ReadLedger(board_);
    // The old ledger was deleted, so the sale must be the one record in it. ASSERT is needed
    // because the next line takes a reference to the first element.
    ASSERT_EQ(ledger.size(), 1u);
    const Listing& l = ledger[0];
    EXPECT_EQ(l.sellerIndex, c.record);
    EXPECT_EQ(l.sellerName, players_[c.record].name);
    EXPECT_EQ(l.sellerSecondName, players_[c.record].secondName);
    EXPECT_EQ(l.sellerLevel, players_[c.record].level);
    c.expectListing(l);
    const PlayerRecord after = board_.Player(c.record);
    c.expectPlayer(players_[c.record], after);
    EXPECT_EQ(after.goldInHand, players_[c.record].goldInHand) << "a sale pays nothing now";

    Screen list = ScreenWith(r.out, "Account book");
    // The only item's block starts on row 4 with its number, then come a rule, the seller on row
    // 6, a blank row and the kind line on row 8.
    EXPECT_EQ(list.Row(6), "  FOR SALE BY : " + players_[c.record].name);
    EXPECT_EQ(list.Row(8), c.kindLine);
  }
};

TEST_F(SellTest, CounterScreenKeysAndRedraw) {
  // "?" redraws twice, unknown keys do nothing, "n" leaves without a word.
  RunResult r = Visit("sx?1\r?nq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto screens = SplitScreens(r.out);
  size_t counters = 0;
  // Adds 0 or 1 per screen. The three are the first showing and one redraw for each "?"; x, 1 and
  // Enter must not add any.
  for (const auto& s : screens) counters += s.find("- Manager") != std::string::npos;
  EXPECT_EQ(counters, 3u);
  // After "n" the very next screen is the Main Road.
  ASSERT_GE(screens.size(), 2u);
  EXPECT_NE(screens.back().find("Main Road"), std::string::npos);
  EXPECT_NE(screens[screens.size() - 2].find("- Manager"), std::string::npos);

  Screen s = ScreenWith(r.out, "- Manager");
  EXPECT_EQ(s.Row(1), "  Barterhold - Manager");
  EXPECT_EQ(s.ColourAt(3, 1), 15);
  // ColourAt takes the column first and the row second, both counted from 1, whereas Row takes
  // just the row.
  EXPECT_EQ(s.ColourAt(15, 1), 2);
  EXPECT_EQ(s.Row(2), RuleLine());
  EXPECT_EQ(s.ColourAt(1, 2), 10);
  EXPECT_EQ(s.Row(3), "  You walk up to the manager of this place, or at least who you think is");
  EXPECT_EQ(s.Row(4), "  the manager, and ask him if you can sell something here.  He then tells");
  EXPECT_EQ(s.Row(5), "  you, \"Let me see what you got to offer and I'll let ya!\"");
  // Columns 8 and 58 are the opening and closing quote marks, which keep the narration's colour 2;
  // the spoken words from column 9 on are in 5.
  EXPECT_EQ(s.ColourAt(8, 5), 2);
  EXPECT_EQ(s.ColourAt(9, 5), 5);
  EXPECT_EQ(s.ColourAt(58, 5), 2);
  EXPECT_EQ(s.Row(8), "  \"So what do you want to sell?\"");
  EXPECT_EQ(s.ColourAt(4, 8), 5);
  EXPECT_EQ(s.Row(10), "                          (W)eapon        (A)rmour");
  EXPECT_EQ(s.ColourAt(28, 10), 5);
  // Only the hot key letter has colour 5; the bracket after it is back to 2.
  EXPECT_EQ(s.ColourAt(29, 10), 2);
  EXPECT_EQ(s.ColourAt(44, 10), 5);
  EXPECT_EQ(s.Row(11), "                          (C)harm         (H)orse");
  EXPECT_EQ(s.Row(12), "                          (F)airy         (G)ems");
  EXPECT_EQ(s.Row(13), "                          (K)ids          (N)evermind");
  EXPECT_EQ(s.Row(16), "  Manager");
  EXPECT_EQ(s.ColourAt(3, 16), 5);
  EXPECT_EQ(s.Row(17), "  (W,A,C,H,F,G,K,N) (? for menu)");
  EXPECT_EQ(s.ColourAt(3, 17), 8);
  EXPECT_EQ(s.Row(19), "  Your command, Gwendolyn?  :");
  EXPECT_EQ(s.ColourAt(17, 19), 10);
  EXPECT_EQ(s.ColourAt(26, 19), 2);
  // A visit without a sale still leaves a ledger of one record, an empty one. A first sale also
  // ends with a single record, so the size alone does not tell the two apart.
  EXPECT_EQ(ReadLedger(board_).size(), 1u);
}

// Every refusal: the manager's words, a pause, and nothing changed anywhere.
TEST_F(SellTest, RefusalsChangeNothing) {
  struct Case {
    char key;
    const char* words;
    void (*strip)(PlayerRecord&);
  };
  // Both letter cases of a key are tried, and negative numbers (weapon -3, gems -1) must count as
  // having none, just like 0. The fairy needs no stripping because the player record does not hold
  // it.
  const Case cases[] = {
      {'w', "You don't have a weapon you fool!  Get outta here!", [](PlayerRecord& p) { p.weaponNumber = 0; }},
      {'W', "You don't have a weapon you fool!  Get outta here!", [](PlayerRecord& p) { p.weaponNumber = -3; }},
      {'a', "You don't have any armour you fool!  Get outta here!", [](PlayerRecord& p) { p.armourNumber = 0; }},
      {'c', "You don't have any charm you fool!  Get outta here!", [](PlayerRecord& p) { p.charm = 0; }},
      {'h', "You don't have a horse you fool!  Get outta here!", [](PlayerRecord& p) { p.horse = 0; }},
      {'f', "You don't have a fairy you fool!  Get outta here!", [](PlayerRecord&) {}},
      {'g', "You don't have any gems you fool!  Get outta here!", [](PlayerRecord& p) { p.gems = -1; }},
      {'K', "You don't have any kids you fool!  Get outta here!", [](PlayerRecord& p) { p.kids = 0; }},
  };
  const std::vector<PlayerRecord> original = players_;
  // An empty record with leftover bytes in its fields, so the byte comparison below would also
  // notice a refusal that merely tidied it up.
  WriteLedger(board_, {EmptyRecordWithNoise()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Undoes the previous case's strip, so that each caller lacks just one kind of goods.
    players_ = original;
    c.strip(players_[0]);
    board_.WritePlayers(players_);
    const std::string ledger = board_.ReadFile(LedgerFile(board_));
    RunResult r = Visit(std::string("s") + c.key + " q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Screen s = ScreenWith(r.out, c.words);
    EXPECT_EQ(s.Row(2), std::string("  \"") + c.words + "\"");
    EXPECT_EQ(s.ColourAt(3, 2), 2);
    EXPECT_EQ(s.ColourAt(4, 2), 5);
    EXPECT_EQ(s.Row(4), "<MORE>");
    // Untouched reads players_ after the strip, so the expected record lacks the same goods and
    // differs from the written one only by the visit's forest fight.
    EXPECT_EQ(board_.Player(0).Encode(), Untouched(0).Encode());
    EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), ledger);
    EXPECT_FALSE(board_.ReadNode(1).fairyFlag);
  }
}

// Anything but Y at "(Y/N)" leaves at once; a horse value other than 0 or 1
// leaves without a word.
TEST_F(SellTest, DeclinedOrOddGoodsLeaveSilently) {
  // Neither 0, which is refused with words, nor 1, which can be sold.
  players_[0].horse = 2;
  board_.WritePlayers(players_);
  WithFairy(0);
  // The last key of each entry but "sh" answers the question, and the "q" added below then leaves
  // from the Main Road. In "sfq" the first q is the answer, which is why a fairy had to be there
  // to reach the question.
  for (const std::string keys : {"scn", "sg\r", "skx", "swN", "sfq", "sh"}) {
    SCOPED_TRACE(keys);
    RunResult r = Visit(keys + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto screens = SplitScreens(r.out);
    // Guards the size() - 2 below, which would wrap around to a huge index if there were fewer
    // than two screens.
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.back().find("Main Road"), std::string::npos) << "straight back to the road";
    const std::string& flow = screens[screens.size() - 2];
    EXPECT_EQ(flow.find("Sorry"), std::string::npos);
    EXPECT_EQ(flow.find("Ok then!"), std::string::npos);
    if (keys != "sh") {
      Screen s(flow);
      EXPECT_EQ(s.Row(2), "  Are you sure? (Y/N) :");
      EXPECT_EQ(s.ColourAt(3, 2), 2);
      EXPECT_EQ(s.ColourAt(18, 2), 8);
    } else {
      EXPECT_EQ(Screen(flow).Text(), "");
    }
    EXPECT_EQ(ReadLedger(board_).size(), 1u);
    EXPECT_TRUE(ReadLedger(board_)[0].empty());
    EXPECT_EQ(board_.Player(0).Encode(), Untouched(0).Encode());
    EXPECT_TRUE(board_.ReadNode(1).fairyFlag);
    // Gives back the forest fight this visit spent. Without it the second pass would find the
    // record two fights down while Untouched takes off just one.
    board_.WritePlayers(players_);
  }
}

// Each flow from the counter to the ledger: its prompts refusing bad entries,
// the listing's fields, the goods gone from the files after the visit, and the
// new listing on the list of items.
TEST_F(SellTest, EverySaleFlowEndToEnd) {
  // Some entries test how numbers are read. "abc" and "x" at a price are refused as too low, like
  // 0 and -5. "$10" is read as hexadecimal, so the gems are listed at 16. A quantity of 0 is
  // refused with the same words as one above the stock, while the whole stock (10 of 10 charm) is
  // accepted. 2147483647, the largest signed 32-bit value, must pass as a price unchanged.
  const SaleFlow flows[] = {
      {"weapon 15", 0, "wy0\r-5\rabc\r1\r", {"  Sorry, too low!", "  Sorry, too low!", "  Sorry, too low!"},
       [](PlayerRecord& p) { p.weaponNumber = 15; p.weaponName = "Death Sword"; p.attackStrength = 2000; },
       [](const Listing& l) {
         // Kinds are stored as numbers: 1 weapon, 2 armour, 3 charm, 4 horse, 5 fairy, 6 gems, 7
         // kids.
         EXPECT_EQ(l.kind, 1); EXPECT_EQ(l.weaponNumber, 15); EXPECT_EQ(l.weaponName, "Death Sword");
         EXPECT_EQ(l.price, 1);
       },
       [](const PlayerRecord&, const PlayerRecord& a) {
         // The strength the weapon gave goes with it: number 15 takes off 1800, from 2000 to 200.
         // The name falls back to the bare-handed one.
         EXPECT_EQ(a.weaponNumber, 0); EXPECT_EQ(a.weaponName, "Fists!"); EXPECT_EQ(a.attackStrength, 200);
       },
       "    WEAPON : Death Sword"},
      {"armour 1", 0, "Ay777\r", {},
       [](PlayerRecord& p) { p.armourNumber = 1; p.armourName = "Coat"; p.defensiveStrength = 50; },
       [](const Listing& l) {
         EXPECT_EQ(l.kind, 2); EXPECT_EQ(l.armourNumber, 1); EXPECT_EQ(l.armourName, "Coat");
         EXPECT_EQ(l.price, 777);
       },
       [](const PlayerRecord&, const PlayerRecord& a) {
         // Armour 1 takes off a single point of defence, from 50 to 49.
         EXPECT_EQ(a.armourNumber, 0); EXPECT_EQ(a.armourName, "Nothing!"); EXPECT_EQ(a.defensiveStrength, 49);
       },
       "    ARMOUR : Coat"},
      {"all the charm", 0, "cy11\r0\r10\r2147483647\r",
       {"  Sorry, you don't have that much charm!", "  Sorry, you don't have that much charm!"},
       [](PlayerRecord& p) { p.charm = 10; },
       [](const Listing& l) { EXPECT_EQ(l.kind, 3); EXPECT_EQ(l.charmCount, 10); EXPECT_EQ(l.price, 2147483647); },
       [](const PlayerRecord&, const PlayerRecord& a) { EXPECT_EQ(a.charm, 0); },
       "    CHARM  : 10"},
      {"horse", 2, "hYx\r40\r", {"  Sorry, too low!"}, [](PlayerRecord&) {},
       [](const Listing& l) { EXPECT_EQ(l.kind, 4); EXPECT_EQ(l.price, 40); },
       [](const PlayerRecord&, const PlayerRecord& a) { EXPECT_EQ(a.horse, 0); },
       "    HORSE  : 1"},
      {"gems", 0, "gy4\r$10\r", {}, [](PlayerRecord& p) { p.gems = 10; },
       [](const Listing& l) { EXPECT_EQ(l.kind, 6); EXPECT_EQ(l.gemCount, 4); EXPECT_EQ(l.price, 16); },
       [](const PlayerRecord&, const PlayerRecord& a) { EXPECT_EQ(a.gems, 6); },
       "    GEMS   : 4"},
      {"kids", 0, "ky5\r3\r9\r", {"  Sorry, you don't have that many kids!"},
       [](PlayerRecord& p) { p.kids = 3; },
       [](const Listing& l) { EXPECT_EQ(l.kind, 7); EXPECT_EQ(l.kidCount, 3); EXPECT_EQ(l.price, 9); },
       [](const PlayerRecord&, const PlayerRecord& a) { EXPECT_EQ(a.kids, 0); },
       "    KIDS   : 3"},
      {"gems refused then accepted", 0, "Gy11\r-1\r1\r5\r", {"  Sorry, you don't have that many gems!", "  Sorry, you don't have that many gems!"},
       [](PlayerRecord& p) { p.gems = 10; },
       [](const Listing& l) { EXPECT_EQ(l.gemCount, 1); EXPECT_EQ(l.price, 5); },
       [](const PlayerRecord&, const PlayerRecord& a) { EXPECT_EQ(a.gems, 9); },
       "    GEMS   : 1"},
  };
  const std::vector<PlayerRecord> original = players_;
  for (const SaleFlow& c : flows) {
    SCOPED_TRACE(c.name);
    // The flows edit players_, so without the reset one flow's goods would still be there in the
    // next.
    players_ = original;
    SellThroughTheCounter(c);
  }
}

TEST_F(SellTest, QuantityPromptShowsWhatTheCallerHas) {
  players_[0].charm = 10;
  board_.WritePlayers(players_);
  RunResult r = Visit("scy11\r10\r5\r q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen s = ScreenWith(r.out, "Ok then!");
  EXPECT_EQ(s.Row(3), "  Your Charm : 10");
  EXPECT_EQ(s.ColourAt(3, 3), 2);
  EXPECT_EQ(s.ColourAt(17, 3), 10);
  EXPECT_EQ(s.Row(5), "  How many do you want to put up for sale? : 11");
  EXPECT_EQ(s.ColourAt(46, 5), 10);
  // Refusal and repeated prompt each follow two rows below the line before, hence rows 5, 7 and 9.
  // The earlier entry stays on screen instead of being overwritten.
  EXPECT_EQ(s.Row(7), "  Sorry, you don't have that much charm!");
  EXPECT_EQ(s.Row(9), "  How many do you want to put up for sale? : 10");
  EXPECT_EQ(s.Row(12), "  How much do you want to put it up for? : 5");
}

TEST_F(SellTest, SoldFairyLeavesFairyNoInTheNodeFile) {
  WithFairy(0);
  RunResult r = Visit("sfy0\r250\r q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen s = ScreenWith(r.out, "Ok then!");
  // RowOf gives 0 when no row holds the text, as rows count from 1. The trailing 0 here is the
  // refused price, so this finds the first prompt, not the one answered with 250.
  EXPECT_NE(s.RowOf("  How much do you want to put your fairy up for? : 0"), 0);
  EXPECT_NE(s.RowOf("  Sorry, too low!"), 0);
  const auto ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].kind, 5);
  EXPECT_EQ(ledger[0].price, 250);
  const std::string node = board_.ReadFile(board_.lordDir() + "INFO.1");
  // The line breaks on both sides make sure that this is a whole line of the file and not part of
  // a longer one.
  EXPECT_NE(node.find("\r\nFAIRY NO\r\n"), std::string::npos) << node;
  EXPECT_EQ(board_.Player(0).Encode(), Untouched(0).Encode()) << "the fairy is not in the player record";
}

TEST_F(SellTest, HorsePricePromptNamesTheHorse) {
  RunResult r = Visit("shy12\r q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen s = ScreenWith(r.out, "Ok then!");
  EXPECT_NE(s.RowOf("  How much do you want to put your horse up for? : 12"), 0);
  EXPECT_EQ(board_.Player(0).horse, 0);
}

// Several lots of the same kind are several listings; each visit's stock is
// taken down lot by lot.
TEST_F(SellTest, TwoLotsOfCharmAreTwoListings) {
  // The caller starts with 20 charm: the lots of 5 and 15 use it up, so the third attempt in the
  // same visit must already be refused.
  RunResult r = Visit("scy5\r10\r scy15\r20\r scq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("You don't have any charm you fool!"), std::string::npos);
  const auto ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].charmCount, 5);
  EXPECT_EQ(ledger[1].charmCount, 15);
  EXPECT_EQ(board_.Player(0).charm, 0);
}


// A caller whose record number a listing's 16-bit seller index cannot hold is
// turned away at every kind: nothing is listed and nothing is taken. Record
// 32767 is the last that can sell.
TEST_F(SellTest, RecordNumberBeyondTheLedgersIndexCannotSell) {
  // The goods are there on purpose, so a refusal can only come from the record number and not from
  // an empty stock.
  PlayerRecord seller = players_[0];
  seller.charm = 10;
  seller.gems = 4;
  // Builds a player file in which the seller really stands at the given record: that many filler
  // records first, then his own. The node file has to name the same record, and the ledger is
  // removed so that each run starts without one.
  auto boardWithSellerAt = [&](uint16_t record) {
    const auto filler = Board::MakePlayer("Filler", 1).Encode();
    const auto bytes = seller.Encode();
    std::string file(reinterpret_cast<const char*>(filler.data()), filler.size());
    std::string all;
    all.reserve((size_t{record} + 1) * filler.size());
    for (uint32_t i = 0; i < record; ++i) all += file;
    all.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    board_.WriteFile(board_.playerFile(), all);
    board_.WriteNode(1, Board::MakeNode(record, seller.name, 1));
    ::unlink(LedgerFile(board_).c_str());
  };
  // The first number a signed 16-bit index cannot hold, and the largest a uint16_t can.
  for (uint16_t record : {uint16_t{32768}, uint16_t{65535}}) {
    SCOPED_TRACE(record);
    boardWithSellerAt(record);
    // The x after each kind ends the refusal's pause. If the question were asked instead, x would
    // decline it, so the visit reaches its end either way and the checks below tell the
    // difference.
    RunResult r = Visit("scx sgx q", record);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Occurrences(r.out, "nothing can be sold here!"), 2u);
    EXPECT_EQ(r.out.find("Are you sure?"), std::string::npos);
    Screen s = ScreenWith(r.out, "nothing can be sold here!");
    EXPECT_EQ(s.Row(2), "  The manager can't enter your name in his book: nothing can be sold here!");
    EXPECT_EQ(s.ColourAt(3, 2), 12);
    EXPECT_EQ(s.Row(4), "<MORE>");
    const auto ledger = ReadLedger(board_);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_TRUE(ledger[0].empty());
    EXPECT_EQ(board_.Player(record).charm, 10);
    EXPECT_EQ(board_.Player(record).gems, 4);
  }
  // The other side of the limit: 32767 still fits, so the sale goes through, the index is stored
  // unchanged and 3 of the 10 charm leave the record.
  boardWithSellerAt(32767);
  RunResult r = Visit("scy3\r50\r q", 32767);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto ledger = ReadLedger(board_);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].sellerIndex, 32767);
  EXPECT_EQ(ledger[0].charmCount, 3);
  EXPECT_EQ(board_.Player(32767).charm, 7);
}

}  // namespace
}  // namespace bh::test
