// BHINST --ledger on a board: every listing in use, numbered as the buy counter
// of the real BARTER numbers it, read without a lock and changing nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/os.h"
#include "common/text.h"
#include "tests/support/buying_support.h"
#include "tests/support/installer_support.h"
#include "tests/support/tree_snapshot.h"

namespace bh::test {
namespace {

// The columns of a line of the view: its words split at runs of two or more
// blanks.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos) {
    // Two blanks end a column and a single one belongs to it: "   1  Hrothgar (1)  Weapon" gives
    // "1", "Hrothgar (1)" and "Weapon".
    size_t end = line.find("  ", at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // When only blanks follow, the search returns npos and the loop ends without adding an empty
    // field.
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  return fields;
}

// Runs the view against ledgers built from players_, whose records 0, 1 and 2 appear as Gwendolyn,
// Hrothgar and Tomas. MakeListing gets the record number beside the player, and the view prints it
// in brackets after the name.
class LedgerViewTest : public InstallerTest {
 protected:
  LedgerViewTest() {
    players_[0].horse = 0;  // the buyer could take any kind
    players_[0].weaponNumber = 0;
    players_[0].armourNumber = 0;
    // The programs read the players from the board, so the changes made in memory count only once
    // they are written.
    board_.WritePlayers(players_);
  }
  RunResult ShowLedger() { return RunInstallerCommand({"--ledger"}); }
  std::vector<std::string> Lines(const std::string& out) { return SplitLines(out); }
};

TEST_F(LedgerViewTest, ListingsAreNumberedAsTheBuyCounterNumbersThem) {
  // Empty records lie between the listings, so item numbers and record positions differ: the
  // records in use are the second, fifth, seventh and eighth, and they must be numbered 1 to 4.
  const std::vector<Listing> ledger = {
      EmptyRecord(), MakeListing(players_[1], 1, ItemKind::kWeapon, 900), EmptyRecord(), EmptyRecord(),
      MakeListing(players_[2], 2, ItemKind::kGems, 40), EmptyRecord(),
      MakeListing(players_[1], 1, ItemKind::kKids, 70), MakeListing(players_[1], 1, ItemKind::kCharm, 300)};
  WriteLedger(board_, ledger);
  // Adds 30 stray bytes behind the eight whole records. The view must report them without counting
  // a ninth record.
  board_.WriteFile(LedgerFile(board_), board_.ReadFile(LedgerFile(board_)) + std::string(30, 'x'));
  const auto before = TreeSnapshot(dir_);

  RunResult r = ShowLedger();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  // One heading, four listings, a blank line, the summary, five totals and the note on the partial
  // record make 13.
  ASSERT_EQ(lines.size(), 13u) << r.out;
  EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"Item", "Seller (record)", "Kind", "What", "Price"}));
  struct Item {
    std::vector<std::string> viewFields;
    const char* counterSeller;  // as the counter shows it, colour codes taken out
    const char* counterKindRow;
  };
  const Item items[] = {
      {{"1", "Hrothgar (1)", "Weapon", "Battle Axe (weapon 7)", "900"}, "Hrothgar", "    WEAPON : Battle Axe"},
      {{"2", "Tomas (2)", "Gems", "8 gems", "40"}, "Tomas", "    GEMS   : 8"},
      {{"3", "Hrothgar (1)", "Kids", "2 kids", "70"}, "Hrothgar", "    KIDS   : 2"},
      {{"4", "Hrothgar (1)", "Charm", "5 charm", "300"}, "Hrothgar", "    CHARM  : 5"},
  };
  for (size_t i = 0; i < std::size(items); ++i) EXPECT_EQ(Fields(lines[1 + i]), items[i].viewFields);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "4 listings for sale in 8 records:");
  // Totals follow the order of the kinds, not of the ledger, and a kind with no listing has no
  // line. 900 + 300 + 40 + 70 is 1310.
  const std::vector<std::vector<std::string>> totals = {{"Weapon", "1 listing", "900 gold"},
                                                        {"Charm", "1 listing", "300 gold"},
                                                        {"Gems", "1 listing", "40 gold"},
                                                        {"Kids", "1 listing", "70 gold"},
                                                        {"All", "4 listings", "1310 gold"}};
  for (size_t i = 0; i < totals.size(); ++i) EXPECT_EQ(Fields(lines[7 + i]), totals[i]);
  EXPECT_EQ(lines[12], "The ledger ends in a partial record of 30 bytes, which holds no listing (see BHINST --check).");
  // Compared before the visits below, because those run BARTER on the same board and are not bound
  // to leave it unchanged.
  EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "") << "the view changed nothing";

  // The buy counter, asked for each number the view gave, shows that listing.
  for (const Item& item : items) {
    const std::string& number = item.viewFields[0];
    SCOPED_TRACE("item " + number);
    // The answer is "n" because a completed purchase would free a record and move the later item
    // numbers down by one.
    RunResult visit = Visit(BuyKeys(number, 'n') + "q");
    ASSERT_EQ(visit.exitCode, 0) << visit.err;
    Screen s = ScreenUpTo(visit.out, 3);
    EXPECT_EQ(s.Row(10), " ITEM# : " + number);
    EXPECT_EQ(s.Row(12), std::string("  FOR SALE BY : ") + item.counterSeller);
    EXPECT_EQ(s.Row(14), item.counterKindRow);
    EXPECT_EQ(s.Row(15), "    PRICE  : " + item.viewFields[4]);
  }
}

TEST_F(LedgerViewTest, EveryKindIsShownWithWhatItOffersAndTotalled) {
  Listing odd = MakeListing(players_[2], 2, ItemKind::kCharm, 5);
  // A kind outside the known ones must still be listed, as "kind 9" with "?" for its goods, and be
  // totalled under "Other".
  odd.kind = 9;
  WriteLedger(board_, {MakeListing(players_[0], 0, ItemKind::kWeapon, 100),
                       MakeListing(players_[0], 0, ItemKind::kArmour, 200),
                       MakeListing(players_[1], 1, ItemKind::kCharm, 300),
                       MakeListing(players_[1], 1, ItemKind::kHorse, 400),
                       MakeListing(players_[1], 1, ItemKind::kFairy, 500),
                       MakeListing(players_[2], 2, ItemKind::kGems, 600),
                       MakeListing(players_[2], 2, ItemKind::kKids, 700), odd,
                       MakeListing(players_[2], 2, ItemKind::kGems, 2000000000),
                       MakeListing(players_[2], 2, ItemKind::kGems, 2000000000)});
  RunResult r = ShowLedger();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u + 10u + 2u + 9u) << r.out;
  const std::vector<std::vector<std::string>> rows = {
      {"1", "Gwendolyn (0)", "Weapon", "Battle Axe (weapon 7)", "100"},
      {"2", "Gwendolyn (0)", "Armour", "Chain Mail (armour 6)", "200"},
      {"3", "Hrothgar (1)", "Charm", "5 charm", "300"},
      {"4", "Hrothgar (1)", "Horse", "1 horse", "400"},
      {"5", "Hrothgar (1)", "Fairy", "1 fairy", "500"},
      {"6", "Tomas (2)", "Gems", "8 gems", "600"},
      {"7", "Tomas (2)", "Kids", "2 kids", "700"},
      {"8", "Tomas (2)", "kind 9", "?", "5"},
  };
  // Only the first eight listings are compared here; the two large gem listings show in the count
  // and the totals.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Fields(lines[1 + i]), rows[i]);
  EXPECT_EQ(lines[12], "10 listings for sale in 10 records:");
  // Each gem price fits a signed 32-bit integer, but 600 + 2000000000 + 2000000000 is 4000000600,
  // past its limit of 2147483647. A sum kept in that type would not give these figures.
  const std::vector<std::vector<std::string>> totals = {
      {"Weapon", "1 listing", "100 gold"}, {"Armour", "1 listing", "200 gold"},
      {"Charm", "1 listing", "300 gold"},  {"Horse", "1 listing", "400 gold"},
      {"Fairy", "1 listing", "500 gold"},  {"Gems", "3 listings", "4000000600 gold"},
      {"Kids", "1 listing", "700 gold"},   {"Other", "1 listing", "5 gold"},
      {"All", "10 listings", "4000002805 gold"}};
  for (size_t i = 0; i < totals.size(); ++i) EXPECT_EQ(Fields(lines[13 + i]), totals[i]) << "totals beyond 32 bits";
}

TEST_F(LedgerViewTest, EmptyAndMissingLedgersSaySoPlainly) {
  // A ledger with only cleared records and a missing ledger are different answers, but neither is
  // an error: both exit with 0.
  WriteLedger(board_, {EmptyRecord(), EmptyRecord()});
  RunResult empty = ShowLedger();
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "No listings for sale (2 records, none in use).\n");

  RemoveTree(LedgerFile(board_));
  RunResult missing = ShowLedger();
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "No listings: " + LedgerFile(board_) +
                             " does not exist yet; BARTER creates it at its first start.\n");
  EXPECT_FALSE(board_.Exists(LedgerFile(board_))) << "not created by the view";
}

TEST_F(LedgerViewTest, WithoutConfigurationItSaysWhereToRunAndCreatesNothing) {
  // The configuration names the data directory, so without it the view cannot find a ledger and
  // must fail instead of reporting an empty one.
  RemoveTree(ConfigPath());
  const auto before = TreeSnapshot(dir_);
  RunResult r = ShowLedger();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "I/O error: barthld.cfg: not found in the current directory; run BHINST in the module's directory\n");
  EXPECT_EQ(TreeChanges(before, TreeSnapshot(dir_)), "");
}

TEST_F(LedgerViewTest, ALedgerHeldLockedByANodeIsShownAtOnce) {
  WriteLedger(board_, {MakeListing(players_[1], 1, ItemKind::kGems, 40)});
  os::File held = os::OpenShared(LedgerFile(board_), os::Access::kReadWrite);
  // Held until the test returns, and released before the file closes because it is declared after
  // it. A view that waited for the lock could not finish during the run below, so the time limit
  // is what would end it.
  os::ExclusiveLock lock(held);
  RunResult r = RunInstallerCommand({"--ledger"}, 3000);
  EXPECT_FALSE(r.timedOut) << "a view never waits for a lock";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // at() throws if the listing's line is missing, where plain indexing would read past the end.
  EXPECT_EQ(Fields(Lines(r.out).at(1)), (std::vector<std::string>{"1", "Hrothgar (1)", "Gems", "8 gems", "40"}));
}

// Names as the game shows them: colour codes left out, control bytes (a
// forged line among them) as "?", and code page 437 letters in the console's
// characters.
TEST_F(LedgerViewTest, NamesReadAsInTheGameAndNeverDriveTheConsole) {
  Listing weapon = MakeListing(players_[1], 1, ItemKind::kWeapon, 900);
  // The colour codes "`!" and "`*05" vanish, which joins "Hroth" and "gar". The escape, carriage
  // return and line feed become one "?" each, so "2  Forged" stays on the seller's own line.
  weapon.sellerName = "`!Hroth`*05gar\x1b[2J\r\n2  Forged";
  // In code page 437 byte 82 is an e with acute accent and 9B a cent sign. The UTF-8 locale shows
  // them as two bytes each; the C locale has neither, so both become "?" like the bell before
  // them.
  weapon.weaponName = "Axe\x07\x82\x9B";
  WriteLedger(board_, {weapon});
  struct Case {
    const char* locale;
    std::string seller;
    std::string what;
  };
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", "Hrothgar?[2J??2  Forged (1)", "Axe?\xC3\xA9\xC2\xA2 (weapon 7)"},
      {"LC_ALL=C", "Hrothgar?[2J??2  Forged (1)", "Axe??? (weapon 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    RunResult r = bh::test::Run(InstallerPath(), {"--ledger"}, "", {c.locale}, board_.moduleDir());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // Heading, listing, blank line, summary, and the totals for Weapon and All. A line break let
    // through from the name would add to the count.
    ASSERT_EQ(lines.size(), 1u + 1u + 1u + 1u + 2u) << r.out;
    const std::string& row = lines[1];
    EXPECT_EQ(row.substr(0, 6), "   1  ");
    EXPECT_NE(row.find(c.seller), std::string::npos) << row;
    // Searched for in the raw row because the name itself holds two blanks, at which Fields would
    // split it.
    EXPECT_NE(row.find(c.what), std::string::npos) << row;
    EXPECT_NE(row.find("Weapon"), std::string::npos) << row;
    for (char byte : r.out) EXPECT_FALSE(IsControlByte(byte) && byte != '\n') << static_cast<int>(byte);
  }
}

// The directory in what --ledger says comes from barthld.cfg, and so does any
// path in its error reports.
TEST_F(LedgerViewTest, DirectoriesInItsMessagesAreShownWithoutControlBytes) {
  const std::string dir = dir_ + "/data\x1b]0;x\x07\r/";
  // The literal is split because "?", "?" and "/" in a row form a trigraph, which compilers that
  // honour trigraphs read as a backslash.
  const std::string shown = dir_ + "/data?]0;x?" "?/";
  // The directory must exist, so that the first run misses only the ledger and the FIFO can be
  // made in it later. Its name ends in a slash because the file name is appended directly.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ModuleConfig config = BoardConfig(1);
  config.dataDir = dir;
  board_.WriteConfig(config);
  RunResult missing = ShowLedger();
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "No listings: " + shown + "barthld.dat does not exist yet; BARTER creates it at its first start.\n");

  // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so the
  // next run has a time limit.
  ASSERT_EQ(::mkfifo((dir + "barthld.dat").c_str(), 0644), 0);
  RunResult fifo = RunInstallerCommand({"--ledger"}, 3000);
  EXPECT_FALSE(fifo.timedOut) << "a FIFO in the ledger's place cannot hang the view";
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_EQ(fifo.out, "");
  EXPECT_EQ(fifo.err, "I/O error: " + shown + "barthld.dat: open: Not a regular file (a FIFO)\n");
}

// A ledger that is not a regular file is named as what it is, never taken
// for one that does not exist yet.
TEST_F(LedgerViewTest, ALedgerThatIsNoFileIsNamedAsWhatItIs) {
  const std::string ledger = LedgerFile(board_);
  // mkdir fails if the name is already taken, so this also confirms that the fixture has not put a
  // ledger there.
  ASSERT_EQ(::mkdir(ledger.c_str(), 0755), 0);
  RunResult r = ShowLedger();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "I/O error: " + ledger + ": open: Is a directory\n");
}

}  // namespace
}  // namespace bh::test
