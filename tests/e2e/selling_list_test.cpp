// List Items on the real BARTER: the numbered blocks, their colours, the pause
// after each block (its prompt erased on its own row, however far the screen
// has scrolled) and the notice when nothing is for sale.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/list_screen.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

class ListItemsTest : public BoardTest {
 protected:
  // The output of the List Items screen alone, from its clear to the next.
  static std::string ListScreen(const RunResult& r) {
    for (const std::string& s : SplitScreens(r.out)) {
      if (s.find("Account book") != std::string::npos) return s;
    }
    ADD_FAILURE() << "List Items was not shown";
    return {};
  }
  // The screen as it stands when the n-th "<MORE>" (1-based) has just been printed.
  static Screen AtPause(const std::string& list, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      at = list.find("<MORE>", i == 0 ? 0 : at + 1);
      if (at == std::string::npos) {
        ADD_FAILURE() << "no pause " << n;
        return Screen();
      }
    }
    return Screen(list.substr(0, at + 6));
  }
  // The lines sent after pause n - 1 was blanked up to pause n, colours left out.
  static std::vector<std::string> LinesBeforePause(const std::string& list, int n) {
    size_t start = 0, at = 0;
    for (int i = 0; i < n; ++i) {
      if (i > 0) start = list.find("      \r\n", at) + 8;
      at = list.find("<MORE>", i == 0 ? 0 : at + 1);
      if (at == std::string::npos) return {};
    }
    const std::string text =
        std::regex_replace(list.substr(start, at + 6 - start), std::regex("\x1b\\[[0-9;]*m"), "");
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
      size_t end = text.find("\r\n", from);
      lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (end == std::string::npos) return lines;
      from = end + 2;
    }
  }
  // How many pauses blanked their prompt on its own row.
  static int PausesErasedInPlace(const std::string& list) {
    int n = 0;
    for (size_t at = list.find("<MORE>\r      \r\n"); at != std::string::npos;
         at = list.find("<MORE>\r      \r\n", at + 1)) {
      ++n;
    }
    return n;
  }
  // The screen of `rows` rows as it stands at pause n (1-based), or just after
  // that pause has erased itself.
  static Screen AtPauseOn(const std::string& list, int n, int rows, bool erased) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = list.find("<MORE>", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no pause " << n;
      return Screen(rows);
    }
    return Screen(list.substr(0, at + (erased ? std::string("<MORE>\r      \r\n").size() : 6)), rows);
  }
};

TEST_F(ListItemsTest, OnlyEmptyRecordsShowTheNotice) {
  WriteLedger(board_, {EmptyRecordWithNoise(), EmptyRecordWithNoise()});
  RunResult r = Visit("lxq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string list = ListScreen(r);
  Screen s(list);
  EXPECT_EQ(s.Row(2), "  You go over to the Barterhold Account book and read...");
  EXPECT_EQ(s.ColourAt(3, 2), 13);
  EXPECT_EQ(s.Row(5), "  Sorry, but there is nothing for sale at the moment.");
  EXPECT_EQ(s.ColourAt(3, 5), 10);
  EXPECT_EQ(s.Row(7), "<MORE>");
  EXPECT_EQ(s.ColourAt(1, 7), 2);
  EXPECT_EQ(list.find("ITEM#"), std::string::npos);
  EXPECT_EQ(PausesErasedInPlace(list), 0) << "the notice's pause does not erase itself";
  // One key ("x") ends the screen; "q" then leaves from the Main Road.
  EXPECT_NE(SplitScreens(r.out).back().find("Main Road"), std::string::npos);
}

TEST_F(ListItemsTest, NumbersRecordsInUseAndPausesAfterEachBlock) {
  Listing weapon = MakeListing(0, players_[0], ItemKind::kWeapon, 500);
  Listing charm = MakeListing(2, players_[2], ItemKind::kCharm, 7);
  charm.charmCount = 25;
  charm.weaponName = "left over";  // another kind's field: never shown
  Listing horse = MakeListing(2, players_[2], ItemKind::kHorse, 9);
  Listing odd = MakeListing(0, players_[0], ItemKind::kHorse, 11);
  odd.kind = 9;
  Listing fairy = MakeListing(0, players_[0], ItemKind::kFairy, 2147483647);
  WriteLedger(board_, {weapon, EmptyRecordWithNoise(), charm, EmptyRecordWithNoise(), horse, odd, fairy},
              std::string(100, '\x01'));
  RunResult r = Visit("l12345q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string list = ListScreen(r);

  // Each pause blanks its prompt on its own row: on a screen of 24 or 25 rows,
  // at every pause and after it, the rows are exactly the bottom of what was
  // drawn, every earlier prompt blank and only the current one standing. The
  // fourth block has no kind line, one row short of the others.
  EXPECT_EQ(PausesErasedInPlace(list), 5);
  const std::vector<std::vector<std::string>> shown = {
      ListedBlock(1, weapon), ListedBlock(2, charm), ListedBlock(3, horse), ListedBlock(4, odd),
      ListedBlock(5, fairy)};
  for (int rows : {24, 25}) {
    for (int n = 1; n <= 5; ++n) {
      for (bool erased : {false, true}) {
        SCOPED_TRACE(std::to_string(rows) + " rows, pause " + std::to_string(n) + (erased ? " erased" : ""));
        const Screen s = AtPauseOn(list, n, rows, erased);
        const std::vector<std::string> expected = ShownRows(ListItemsScroll(shown, n, erased), rows);
        for (int row = 1; row <= rows; ++row) EXPECT_EQ(s.Row(row), expected[row - 1]) << "row " << row;
        EXPECT_EQ(s.cursorColumn(), erased ? 1 : 7);
      }
    }
  }
  // Where the screen has not scrolled it is the design's: the first two
  // prompts stood on rows 11 and 19, blank afterwards.
  EXPECT_EQ(AtPauseOn(list, 1, 25, false).Row(11), "<MORE>");
  EXPECT_EQ(AtPauseOn(list, 2, 25, false).Row(19), "<MORE>");
  EXPECT_EQ(AtPauseOn(list, 2, 25, false).Row(11), "");
  EXPECT_EQ(AtPauseOn(list, 2, 25, true).cursorRow(), 20);
  EXPECT_EQ(list.find("Sorry"), std::string::npos) << "no notice after listings";
  EXPECT_EQ(list.find("ITEM# : 6"), std::string::npos) << "the partial record is no item";

  Screen first = AtPause(list, 1);
  EXPECT_EQ(first.Row(4), " ITEM# : 1");
  EXPECT_EQ(first.ColourAt(2, 4), 12);
  EXPECT_EQ(first.ColourAt(10, 4), 15);
  EXPECT_EQ(first.Row(5), std::string(33, '-'));
  EXPECT_EQ(first.ColourAt(1, 5), 1);
  EXPECT_EQ(first.Row(6), "  FOR SALE BY : Gwendolyn");
  EXPECT_EQ(first.ColourAt(3, 6), 15);
  EXPECT_EQ(first.ColourAt(17, 6), 10);
  EXPECT_EQ(first.Row(7), "");
  EXPECT_EQ(first.Row(8), "    WEAPON : Huge Axe");
  EXPECT_EQ(first.ColourAt(5, 8), 2);
  EXPECT_EQ(first.ColourAt(14, 8), 10);
  EXPECT_EQ(first.Row(9), "    PRICE  : 500");
  EXPECT_EQ(first.ColourAt(5, 9), 14);
  EXPECT_EQ(first.ColourAt(14, 9), 14);
  EXPECT_EQ(first.Row(10), std::string(33, '-'));
  EXPECT_EQ(first.ColourAt(33, 10), 1);
  EXPECT_EQ(first.Row(11), "<MORE>");
  EXPECT_EQ(first.ColourAt(1, 11), 2);

  // Later blocks scroll over what the screen held before, so they are read as
  // the lines sent between one pause and the next.
  const std::string rule(33, '-');
  const std::vector<std::vector<std::string>> blocks = {
      {" ITEM# : 2", rule, "  FOR SALE BY : Tomas", "", "    CHARM  : 25", "    PRICE  : 7", rule},
      {" ITEM# : 3", rule, "  FOR SALE BY : Tomas", "", "    HORSE  : 1", "    PRICE  : 9", rule},
      {" ITEM# : 4", rule, "  FOR SALE BY : Gwendolyn", "", "    PRICE  : 11", rule},
      {" ITEM# : 5", rule, "  FOR SALE BY : Gwendolyn", "", "    FAIRY  : 1", "    PRICE  : 2147483647", rule},
  };
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE(blocks[b].front());
    std::vector<std::string> lines = LinesBeforePause(list, static_cast<int>(b) + 2);
    std::vector<std::string> expected = blocks[b];
    expected.push_back("<MORE>");
    EXPECT_EQ(lines, expected);
  }
  // After the last pause the prompt row is blanked and the Main Road follows.
  EXPECT_NE(SplitScreens(r.out).back().find("Main Road"), std::string::npos);
}

TEST_F(ListItemsTest, LedgerDeletedDuringTheVisitShowsOnlyTheHeading) {
  Process p = Start();
  ASSERT_TRUE(p.WaitForOutput("Your command"));
  ASSERT_EQ(::unlink(LedgerFile(board_).c_str()), 0);
  p.Send("l");
  ASSERT_TRUE(p.WaitForOutput("Account book"));
  p.Send("q");
  p.CloseInput();
  RunResult r = p.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Screen s(ListScreen(r));
  EXPECT_EQ(s.Row(2), "  You go over to the Barterhold Account book and read...");
  for (int row = 3; row <= Screen::kRows; ++row) EXPECT_EQ(s.Row(row), "") << row;
  EXPECT_NE(SplitScreens(r.out).back().find("Main Road"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
