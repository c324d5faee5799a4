// The ATM on the real BARTER: its screen and keys, the account pickers, the
// four transfer screens, and what reaches PLAYER.DAT and kwmount.dat.
#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"

namespace bh::test {
namespace {

// The largest int32_t, the ceiling for gold in hand and for either bank in the transfer cases.
constexpr int32_t kCap = 2147483647;
const std::string kAtmRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
// The round brackets matter: with braces, 51 and the dash would be taken as a list of two
// characters.
const std::string kAccountsRule(51, '-');

class AtmTest : public BoardTest {
 protected:
  // Gwendolyn (record 0) with these balances; the second bank takes part when
  // `kw` is given, holding her record with that balance.
  void WithBalances(int32_t hand, int32_t lord, std::optional<int32_t> kw = std::nullopt) {
    // The balances are set before the bank record is built from the same player. Without `kw`
    // neither a configuration nor a bank file is written here, so the board keeps the
    // configuration it already has.
    players_[0].goldInHand = hand;
    players_[0].goldInBank = lord;
    board_.WritePlayers(players_);
    if (kw) {
      board_.WriteConfig(board_.InstalledConfig(true));
      WriteBank(board_, {BankRecord(0, players_[0], *kw)});
    }
  }

  // Enters the ATM from the Main Road, types `keys` there, leaves and quits.
  RunResult AtmVisit(const std::string& keys) {
    // The given keys must leave the visit at the ATM's prompt, or the closing "r" and "q" go
    // astray. A transfer that ends in a pause therefore needs one more key: "d100\rx" is sent as
    // "yd100\rxrq", and the x ends the pause.
    RunResult r = Visit("y" + keys + "rq");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
};

// The dash in the text picks out the ATM's own screen; the pickers and transfer screens carry
// "Barterhold ATM Bank Machine" without it.
std::vector<ShownScreen> AtmScreens(const std::string& out) {
  return ScreensWith(out, " - ATM Bank Machine");
}

// The LORD balance is negative on purpose: it must be shown with its sign, not clamped or hidden.
TEST_F(AtmTest, WithoutSecondBankTheScreenShowsHandAndLordBank) {
  WithBalances(5000, -500);
  RunResult r = AtmVisit("");
  auto atm = AtmScreens(r.out);
  ASSERT_EQ(atm.size(), 1u);
  const Screen& s = atm[0].screen;
  const std::vector<std::string> rows = {
      "  Barterhold - ATM Bank Machine",
      kAtmRule,
      "  You walk over to a small booth and a polite clerk",
      "  approaches.  \"Can I help you Sir?\"",
      "",
      "  (D)eposit Gold",
      "  (W)ithdraw Gold",
      "  (R)eturn",
      "",
      "",
      "  Gold in hand                : 5000",
      "  Gold In LORD's Bank         : -500",
      "",
      "  Barterhold ATM Bank Machine",
      "  (D,W,R) (? for menu)",
      "",
      "  Your command, Gwendolyn?  :",
  };
  // The list counts from 0 and screen rows from 1. Rows compare without trailing blanks, so the
  // prompt's last space is absent from the expected text.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(s.Row(static_cast<int>(i) + 1), rows[i]);
  // ColourAt takes the column first, then the row, both counted from 1. In row 1 the name starts
  // at column 3 and the dash stands at column 14.
  EXPECT_EQ(s.ColourAt(3, 1), 15);
  EXPECT_EQ(s.ColourAt(14, 1), 2);
  EXPECT_EQ(s.ColourAt(1, 2), 1);
  EXPECT_EQ(s.ColourAt(3, 3), 2);
  EXPECT_EQ(s.ColourAt(18, 4), 5) << "the clerk's words";
  EXPECT_EQ(s.ColourAt(36, 4), 2) << "the closing quote";
  EXPECT_EQ(s.ColourAt(4, 6), 5);
  EXPECT_EQ(s.ColourAt(5, 6), 2);
  EXPECT_EQ(s.ColourAt(3, 11), 2);
  EXPECT_EQ(s.ColourAt(33, 11), 10);
  EXPECT_EQ(s.ColourAt(33, 12), 10);
  EXPECT_EQ(s.ColourAt(3, 14), 5);
  EXPECT_EQ(s.ColourAt(3, 15), 8);
  EXPECT_EQ(s.ColourAt(18, 17), 10) << "the player's name";
  EXPECT_FALSE(board_.Exists(BankPath(board_)));
}

// Each amount screen shows the balances from before its own transfer. The deposit of 100 takes the
// hand from 5000 to 4900 and the bank from 25000 to 25100, which the withdrawal's screen must
// show; taking out 40 then leaves 4940 and 25060.
TEST_F(AtmTest, WithoutSecondBankDAndWGoStraightToLordsBankAndNoBankFileAppears) {
  WithBalances(5000, 25000);
  RunResult r = AtmVisit("d100\rxw40\rx");
  auto amounts = ScreensWith(r.out, "  AMOUNT : ");
  ASSERT_EQ(amounts.size(), 2u);
  EXPECT_TRUE(ScreensWith(r.out, "Which account").empty()) << "no picker";
  const Screen& deposit = amounts[0].screen;
  const Screen& withdraw = amounts[1].screen;
  EXPECT_EQ(deposit.Row(5), "  Gold in hand: 5000  Gold in LORD Bank: 25000");
  EXPECT_EQ(deposit.Row(7), "  \"How much would you like to deposit?\" (1 for ALL of it)");
  EXPECT_EQ(withdraw.Row(5), "  Gold in hand: 4900  Gold in LORD Bank: 25100");
  EXPECT_EQ(withdraw.Row(7), "  \"How much would you like to withdraw?\" (1 for ALL of it)");
  PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.goldInHand, 4940);
  EXPECT_EQ(after.goldInBank, 25060);
  EXPECT_FALSE(board_.Exists(BankPath(board_)));
}

// The extra balance takes row 12, so LORD's line moves from 12 to 13 and the prompt from 17 to 18.
TEST_F(AtmTest, WithSecondBankTheKestrelwindholdLineStandsBetweenTheOthers) {
  WithBalances(5000, 25000, 777);
  RunResult r = AtmVisit("");
  auto atm = AtmScreens(r.out);
  ASSERT_EQ(atm.size(), 1u);
  const Screen& s = atm[0].screen;
  EXPECT_EQ(s.Row(11), "  Gold in hand                : 5000");
  EXPECT_EQ(s.Row(12), "  Gold in Kestrelwindhold Bank: 777");
  EXPECT_EQ(s.Row(13), "  Gold In LORD's Bank         : 25000");
  EXPECT_EQ(s.ColourAt(3, 12), 2);
  EXPECT_EQ(s.ColourAt(33, 12), 10);
  EXPECT_EQ(s.Row(15), "  Barterhold ATM Bank Machine");
  EXPECT_EQ(s.Row(18), "  Your command, Gwendolyn?  :");
}

// Enter alone at a picker must go back without an amount screen. That makes three ATM screens: the
// one on entry and one after each picker.
TEST_F(AtmTest, PickersShowAllThreeBalancesAndEnterLeavesEverythingAsItWas) {
  WithBalances(5000, 25000, 0);
  RunResult r = AtmVisit("d\rw\r");
  auto pickers = ScreensWith(r.out, "Which account");
  ASSERT_EQ(pickers.size(), 2u);
  for (size_t i = 0; i < pickers.size(); ++i) {
    SCOPED_TRACE(i);
    const Screen& s = pickers[i].screen;
    EXPECT_EQ(s.Row(3), "  Barterhold ATM Bank Machine");
    EXPECT_EQ(s.ColourAt(3, 3), 15);
    EXPECT_EQ(s.Row(4), kAtmRule);
    EXPECT_EQ(s.ColourAt(1, 4), 13);
    EXPECT_EQ(s.Row(5), "  Your accounts :");
    EXPECT_EQ(s.Row(6), kAccountsRule);
    EXPECT_EQ(s.ColourAt(1, 6), 1);
    EXPECT_EQ(s.Row(7), "    Gold In Hand                : 5000");
    EXPECT_EQ(s.Row(8), "    Gold In Kestrelwindhold Bank: 0");
    EXPECT_EQ(s.Row(9), "    Gold In LORD's Bank         : 25000");
    EXPECT_EQ(s.ColourAt(35, 8), 10);
    EXPECT_EQ(s.Row(10), kAccountsRule);
    EXPECT_EQ(s.Row(11), "");
    EXPECT_EQ(s.ColourAt(3, 12), 2);
  }
  EXPECT_EQ(pickers[0].screen.Row(12),
            "  Which account would you like to deposit to? (D/L - ENTER to Exit) :");
  // Column 48 is the D of "(D/L". Only the deposit picker is checked there, because the longer
  // withdrawal question pushes its letters further right.
  EXPECT_EQ(pickers[0].screen.ColourAt(48, 12), 8);
  EXPECT_EQ(pickers[1].screen.Row(12),
            "  Which account would you like to withdraw from? (D/L - ENTER to Exit) :");
  EXPECT_TRUE(ScreensWith(r.out, "  AMOUNT : ").empty());
  auto atm = AtmScreens(r.out);
  ASSERT_EQ(atm.size(), 3u) << "a fresh ATM screen after each picker";
  EXPECT_EQ(atm[2].screen.Row(12), "  Gold in Kestrelwindhold Bank: 0");
  EXPECT_EQ(board_.Player(0).goldInHand, 5000);
  EXPECT_EQ(ReadBank(board_).at(0).balance, 0);
}

// The first d opens the deposit, the second picks the second bank, and 10 moves from hand to that
// bank: 5000 becomes 4990 and 0 becomes 10, with LORD's bank untouched.
TEST_F(AtmTest, TheKeyEndingATransferPauseIsNotTakenAsACommand) {
  WithBalances(5000, 25000, 0);
  // "l" ends the deposit's pause; it must not pick LORD's bank for a second transfer.
  RunResult r = AtmVisit("dd10\rl");
  auto screens = SplitScreens(r.out);
  // Zero stands for not found. The transfer is reached through earlier screens, so its real index
  // is above 0, and the assertion below also secures that a screen follows it.
  size_t transfer = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].find("  AMOUNT : ") != std::string::npos) transfer = i;
  }
  ASSERT_GT(transfer, 0u);
  ASSERT_LT(transfer + 1, screens.size());
  EXPECT_EQ(Screen(screens[transfer + 1]).Row(1), "  Barterhold - ATM Bank Machine");
  EXPECT_EQ(ScreensWith(r.out, "  AMOUNT : ").size(), 1u);
  EXPECT_EQ(board_.Player(0).goldInHand, 4990);
  EXPECT_EQ(board_.Player(0).goldInBank, 25000);
  EXPECT_EQ(ReadBank(board_).at(0).balance, 10);
}

TEST_F(AtmTest, UnknownKeysAreIgnoredSilentlyAndQuestionMarkRedraws) {
  WithBalances(5000, 25000);
  RunResult r = AtmVisit("x\r5?");
  auto atm = AtmScreens(r.out);
  ASSERT_EQ(atm.size(), 2u);
  const std::string& first = atm[0].bytes;
  const size_t prompt = first.rfind("?  : ");
  ASSERT_NE(prompt, std::string::npos);
  // The 5 skips the prompt's own characters, so only what came after it is looked at. Colour
  // changes are allowed there because they put nothing on the screen.
  EXPECT_TRUE(OnlyColourChanges(first.substr(prompt + 5))) << "nothing shown for x, Enter, 5";
  EXPECT_EQ(atm[0].screen.Text(), atm[1].screen.Text());
}

// Visit is called directly, since AtmVisit would add its own "r" and hide a key that fails to
// leave. The last two screens must be the ATM and then the Main Road drawn again.
TEST_F(AtmTest, EveryLeavingKeyReturnsToTheMainRoad) {
  for (const char* key : {"r", "R", "t", "T", "s", "S"}) {
    SCOPED_TRACE(key);
    RunResult r = Visit(std::string("y") + key + "q");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto screens = SplitScreens(r.out);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(Screen(screens[screens.size() - 2]).Row(1), "  Barterhold - ATM Bank Machine");
    EXPECT_EQ(Screen(screens.back()).Row(1), "  Barterhold - Main Road");
  }
}

// ---- The transfers -----------------------------------------------------------

enum class Bank { kLord, kSecond };

// The plain balances are those before the visit and the want balances those after it. When
// secondBank is false, kw and wantKw are not looked at, and the test expects no bank file instead.
struct TransferCase {
  const char* name;
  bool secondBank;
  const char* keys;  // from the ATM prompt to the end of the transfer screen
  Bank shown;        // the bank on the transfer screen's balance line
  int32_t hand, lord, kw;
  int32_t wantHand, wantLord, wantKw;
  std::vector<std::string> rowsAfterAmount;  // rows 9 on; "" rows included
  // Also tells the kinds of ending apart: 10 is an ordinary transfer, 11 one cut down to the cap,
  // whose message pushes "  Done!" down a row, and 0 one that moved nothing because it was refused
  // or ignored.
  int doneRow;                               // 0: no "  Done!"
  int doneColour;
};

// GoogleTest finds this by its name and argument type and prints the case's name in a failure,
// instead of the bytes of the struct.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

const std::string kTooMuch = "  \"I'm afraid you don't have that much sir.\"";
const std::vector<std::string> kDone = {"", "  Done!", "", "  <MORE>"};
const std::vector<std::string> kRefused = {"", kTooMuch, "", "  <MORE>"};
// No "<MORE>" appears here, so the cases that use this list send no key after Enter.
const std::vector<std::string> kSilent = {"", "", "", ""};

std::vector<std::string> Capped(const std::string& message) {
  return {"", message, "  Done!", "", "  <MORE>"};
}

// An amount of 1 means all, so the smallest literal amount is 2. A transfer stops where the
// receiving side reaches kCap: with 2000000000 in hand there is room for 147483647, which leaves
// 352516353 of the 500000000 in LORD's bank. Likewise a second bank at 2147483547 takes only 100
// of a 500 deposit, and the hand keeps 450. Taking all from an empty bank moves 0 and still ends
// in "Done!", whereas asking for more than there is gets the refusal and moves nothing.
const TransferCase kTransfers[] = {
    {"DepositOfOneMovesAll", false, "d1\rx", Bank::kLord, 1000, 0, 0, 0, 1000, 0, kDone, 10, 10},
    {"DepositOfTwoMovesTwo", false, "d2\rx", Bank::kLord, 1000, 0, 0, 998, 2, 0, kDone, 10, 10},
    {"DepositOfEverythingTyped", false, "d1000\rx", Bank::kLord, 1000, 0, 0, 0, 1000, 0, kDone,
     10, 10},
    {"DepositOfMoreThanInHand", false, "d1001\rx", Bank::kLord, 1000, 0, 0, 1000, 0, 0,
     kRefused, 0, 0},
    {"DepositOfZero", false, "d0\r", Bank::kLord, 1000, 0, 0, 1000, 0, 0, kSilent, 0, 0},
    {"DepositOfNegative", false, "d-50\r", Bank::kLord, 1000, 0, 0, 1000, 0, 0, kSilent, 0, 0},
    {"DepositOfLetters", false, "dabc\r", Bank::kLord, 1000, 0, 0, 1000, 0, 0, kSilent, 0, 0},
    {"DepositOfNothing", false, "d\r", Bank::kLord, 1000, 0, 0, 1000, 0, 0, kSilent, 0, 0},
    {"WithdrawFromLordOrdinary", false, "w250\rx", Bank::kLord, 1000, 500, 0, 1250, 250, 0,
     kDone, 10, 10},
    {"WithdrawAllFromLordCapped", false, "w1\rx", Bank::kLord, 2000000000, 500000000, 0, kCap,
     352516353, 0, Capped("  $2,147,483,647 billion is Max! Only withdrew 147483647!"), 11, 2},
    {"DepositToSecondBankCapped", true, "dd500\rx", Bank::kSecond, 550, 0, 2147483547, 450, 0,
     kCap, Capped("  $2,147,483,647 is Max! Only deposited 100!"), 11, 2},
    {"DepositToFullLordBankMovesNothing", true, "dl500\rx", Bank::kLord, 1000, kCap, 0, 1000,
     kCap, 0, Capped("  $2,147,483,647 is Max! Only deposited 0!"), 11, 2},
    {"WithdrawAllOfEmptySecondBank", true, "wd1\rx", Bank::kSecond, 1000, 0, 0, 1000, 0, 0,
     kDone, 10, 10},
    {"WithdrawFromSecondBankOrdinary", true, "wd300\rx", Bank::kSecond, 1000, 0, 1000, 1300, 0,
     700, kDone, 10, 10},
    {"WithdrawFromSecondBankCapped", true, "wd1\rx", Bank::kSecond, 2147483000, 0, 1000, kCap, 0,
     353, Capped("  $2,147,483,647 billion is Max! Only withdrew 647!"), 11, 2},
    {"DepositToLordBankThroughPicker", true, "dl1\rx", Bank::kLord, 700, 300, 50, 0, 1000, 50,
     kDone, 10, 10},
    {"UpperCaseKeysPickTheSecondBank", true, "WD300\rx", Bank::kSecond, 10, 0, 300, 310, 0, 0,
     kDone, 10, 10},
    {"UpperCaseLPicksLordsBank", true, "DL5\rx", Bank::kLord, 10, 0, 300, 5, 5, 300, kDone, 10,
     10},
    {"WithdrawMoreThanInSecondBank", true, "wd51\rx", Bank::kSecond, 700, 300, 50, 700, 300, 50,
     kRefused, 0, 0},
};

class TransferTest : public AtmTest, public ::testing::WithParamInterface<TransferCase> {};

// One visit is checked three ways: the transfer screen itself, the balances on the ATM screen that
// follows, and the files once the program has ended. A transfer shown correctly but not saved, or
// saved but shown from old figures, fails one of them.
TEST_P(TransferTest, ScreenAndFilesAfterTheVisit) {
  const TransferCase& c = GetParam();
  if (c.secondBank) {
    WithBalances(c.hand, c.lord, c.kw);
  } else {
    WithBalances(c.hand, c.lord);
  }
  RunResult r = AtmVisit(c.keys);

  auto transfers = ScreensWith(r.out, "  AMOUNT : ");
  ASSERT_EQ(transfers.size(), 1u);
  const Screen& s = transfers[0].screen;
  const bool deposit = c.keys[0] == 'd' || c.keys[0] == 'D';
  // The balance line is drawn before the amount is typed, so it is compared with the starting
  // balances and not with the want values.
  const int32_t bank = c.shown == Bank::kLord ? c.lord : c.kw;
  EXPECT_EQ(s.Row(3), "  Barterhold ATM Bank Machine");
  EXPECT_EQ(s.Row(4), kAtmRule);
  EXPECT_EQ(s.ColourAt(1, 4), 13);
  EXPECT_EQ(s.Row(5), "  Gold in hand: " + std::to_string(c.hand) +
                          (c.shown == Bank::kLord ? "  Gold in LORD Bank: "
                                                  : "  Gold in Kestrelwindhold Bank: ") +
                          std::to_string(bank));
  EXPECT_EQ(s.ColourAt(17, 5), 10);
  EXPECT_EQ(s.Row(7), std::string("  \"How much would you like to ") +
                          (deposit ? "deposit" : "withdraw") + "?\" (1 for ALL of it)");
  EXPECT_EQ(s.Find(8, "  AMOUNT :"), 1);
  // "  AMOUNT : " is 11 characters long, so typed text begins at column 12. With nothing echoed
  // there is no colour to check.
  if (s.Row(8).size() > 11) {
    EXPECT_EQ(s.ColourAt(12, 8), 10) << "the echo";
  }
  for (size_t i = 0; i < c.rowsAfterAmount.size(); ++i) {
    EXPECT_EQ(s.Row(9 + static_cast<int>(i)), c.rowsAfterAmount[i]) << "row " << 9 + i;
  }
  if (c.doneRow != 0) {
    EXPECT_EQ(s.ColourAt(3, c.doneRow), c.doneColour) << "colour of Done!";
    EXPECT_EQ(s.ColourAt(3, c.doneRow + 2), 2) << "colour of <MORE>";
  }
  // Only a capped transfer has "Done!" on row 11, with its message on row 10.
  if (c.doneRow == 11) {
    const std::string capRow = s.Row(10);
    // The amount follows the last space. rfind counts from 0 and columns from 1, so one is added
    // for that and one to step past the space: in the message ending "deposited 100!" the space is
    // at index 39 and the 1 at column 41.
    const int numberColumn = static_cast<int>(capRow.rfind(' ')) + 2;
    EXPECT_EQ(s.ColourAt(3, 10), 10) << "the cap message";
    EXPECT_EQ(s.ColourAt(numberColumn, 10), 10) << "the amount moved";
    EXPECT_EQ(s.ColourAt(static_cast<int>(capRow.size()), 10), 2) << "the closing !";
  }
  // Comparing the two truths checks both directions: a refused case must show the refusal, and in
  // the other cases it may not appear anywhere in the output.
  EXPECT_EQ(r.out.find(kTooMuch) != std::string::npos, c.rowsAfterAmount == kRefused);
  if (c.rowsAfterAmount == kRefused) {
    EXPECT_EQ(s.ColourAt(3, 10), 10) << "the refusal, in the amount's colour";
    EXPECT_EQ(s.ColourAt(3, 12), 2) << "colour of <MORE>";
  }

  // The ATM screen that follows shows what the transfer left.
  auto atm = AtmScreens(r.out);
  // One screen on entry and one after the transfer, in the silent cases too; a stray key that
  // opened something else would upset the count.
  ASSERT_EQ(atm.size(), 2u);
  const Screen& next = atm[1].screen;
  EXPECT_EQ(next.Row(11), "  Gold in hand                : " + std::to_string(c.wantHand));
  EXPECT_EQ(next.Row(c.secondBank ? 13 : 12),
            "  Gold In LORD's Bank         : " + std::to_string(c.wantLord));
  if (c.secondBank) {
    EXPECT_EQ(next.Row(12), "  Gold in Kestrelwindhold Bank: " + std::to_string(c.wantKw));
  }

  PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.goldInHand, c.wantHand);
  EXPECT_EQ(after.goldInBank, c.wantLord);
  if (c.secondBank) {
    auto records = ReadBank(board_);
    // The transfer must update the caller's record in place; a second record would mean that it
    // was added again.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].balance, c.wantKw);
  } else {
    EXPECT_FALSE(board_.Exists(BankPath(board_)));
  }
}

// GoogleTest builds the test names from these, so each case name has to be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, TransferTest, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A visit that ends on the line -------------------------------------------

class CarrierLossTest : public AtmTest, public ::testing::WithParamInterface<bool> {};

// Runs the program step by step, waiting for each screen before typing, so that the line is cut at
// a known point. The d in "d1200\r" picks the second bank: the hand goes from 5000 to 3800 and
// that bank from 100 to 1300.
TEST_P(CarrierLossTest, BalancesOfADepositReachBothFiles) {
  const bool hangUp = GetParam();
  WithBalances(5000, 25000, 100);
  Process p = Start();
  ASSERT_TRUE(p.WaitForOutput("Main Road"));
  p.Send("y");
  ASSERT_TRUE(p.WaitForOutput("ATM Bank Machine"));
  p.Send("d");
  ASSERT_TRUE(p.WaitForOutput("Which account"));
  p.Send("d1200\r");
  // The pause shows that the amount has been taken; cutting the line earlier could end the visit
  // before the deposit.
  ASSERT_TRUE(p.WaitForOutput("<MORE>")) << p.out();
  // The deposit's pause is waiting for a key when the line goes.
  if (hangUp) {
    p.Signal(SIGHUP);
  } else {
    p.CloseInput();
  }
  RunResult r = p.Finish();
  EXPECT_FALSE(r.timedOut);
  // Losing the caller counts as an ordinary end, with exit code 0 and the reason on the error
  // stream, whichever way the line went.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Carrier Dropped"), std::string::npos) << r.err;
  EXPECT_EQ(board_.Player(0).goldInHand, 3800);
  EXPECT_EQ(board_.Player(0).goldInBank, 25000);
  auto records = ReadBank(board_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].balance, 1300);
}

// False closes the program's input and true sends it SIGHUP; the names tell the two apart in the
// test report.
INSTANTIATE_TEST_SUITE_P(Endings, CarrierLossTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HangUp" : "EndOfInput"; });

}  // namespace
}  // namespace bh::test
