#include <initializer_list>
#include <string>

#include "module/atm/atm.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

// The 51 dashes that frame the pickers' balances.
const std::string kAccountsRule = Rule(51, "-");

bool SecondBankEnabled(const Visit& visit) { return visit.config.secondBankFlag == 1; }

// With the second bank on, DataStartUp has loaded the caller's record before
// the Main Road; the pickers show 0 for a record that is not there.
int32_t SecondBankBalance(const Visit& visit) { return visit.bank ? visit.bank->balance : 0; }

void CommandLine(Terminal& t, char letter, const char* rest) { HotkeyLine(t, "  (", letter, rest); }

struct BalanceLine {
  const char* label;
  int32_t value;
};

// The labels of one list have one length, so the numbers line up; colour 2 is
// set again after every line but the last.
void BalanceLines(Terminal& t, std::initializer_list<BalanceLine> lines) {
  size_t left = lines.size();
  for (const BalanceLine& line : lines) {
    t.Print(line.label);
    t.SetColor(10, 0);
    t.PrintNumberLine(line.value);
    if (--left > 0) t.SetColor(2, 0);
  }
}

void DrawAtmScreen(Visit& visit) {
  Terminal& t = visit.terminal();
  ScreenHeading(t, "  Barterhold", " - ATM Bank Machine");
  t.SetColor(1, 0);
  t.PrintLine(Rule(kAtmRuleLength));
  t.SetColor(2, 0);
  t.PrintLine("  You walk over to a small booth and a polite clerk");
  t.Print("  approaches.  \"");
  t.SetColor(5, 0);
  t.Print("Can I help you Sir?");
  t.SetColor(2, 0);
  t.PrintLine("\"");
  t.PrintLine();
  CommandLine(t, 'D', ")eposit Gold");
  CommandLine(t, 'W', ")ithdraw Gold");
  CommandLine(t, 'R', ")eturn");
  t.PrintLine();
  t.PrintLine();

  const PlayerRecord& player = visit.player();
  if (SecondBankEnabled(visit)) {
    BalanceLines(t, {{"  Gold in hand                : ", player.goldInHand},
                     {"  Gold in Kestrelwindhold Bank: ", SecondBankBalance(visit)},
                     {"  Gold In LORD's Bank         : ", player.goldInBank}});
  } else {
    BalanceLines(t, {{"  Gold in hand                : ", player.goldInHand},
                     {"  Gold In LORD's Bank         : ", player.goldInBank}});
  }

  CommandPrompt(t, "  Barterhold ATM Bank Machine", "  (D,W,R) (? for menu)", player.name,
                /*emptyLines=*/1);
}

}  // namespace

void AtmHeading(Terminal& t) {
  t.ClearScreen();
  t.SetColor(15, 0);
  t.PrintLine();
  t.PrintLine();
  t.PrintLine("  Barterhold ATM Bank Machine");
  t.SetColor(13, 0);
  t.PrintLine(Rule(kAtmRuleLength));
  t.SetColor(2, 0);
}

namespace {

enum class PickerKind { kDeposit, kWithdraw };

// Both pickers show all three balances, used or not, and take one key.
char AccountPicker(Visit& visit, PickerKind kind) {
  Terminal& t = visit.terminal();
  const PlayerRecord& player = visit.player();
  AtmHeading(t);
  t.PrintLine("  Your accounts :");
  t.SetColor(1, 0);
  t.PrintLine(kAccountsRule);
  t.SetColor(2, 0);
  BalanceLines(t, {{"    Gold In Hand                : ", player.goldInHand},
                   {"    Gold In Kestrelwindhold Bank: ", SecondBankBalance(visit)},
                   {"    Gold In LORD's Bank         : ", player.goldInBank}});
  t.SetColor(1, 0);
  t.PrintLine(kAccountsRule);
  t.SetColor(2, 0);
  t.PrintLine();
  t.Print(kind == PickerKind::kDeposit ? "  Which account would you like to deposit to? "
                                       : "  Which account would you like to withdraw from? ");
  t.SetColor(8, 0);
  t.Print("(D/L - ENTER to Exit)");
  t.SetColor(2, 0);
  t.Print(" : ");
  t.SetColor(10, 0);
  return t.GetKey();
}

}  // namespace

void DepositPicker(Visit& visit) {
  switch (AccountPicker(visit, PickerKind::kDeposit)) {
    case 'D': case 'd': DepositToSecondBank(visit); break;
    case 'L': case 'l': DepositToLordBank(visit); break;
    default: break;  // Enter or any other key: back to the ATM
  }
}

void WithdrawPicker(Visit& visit) {
  switch (AccountPicker(visit, PickerKind::kWithdraw)) {
    case 'D': case 'd': WithdrawFromSecondBank(visit); break;
    case 'L': case 'l': WithdrawFromLordBank(visit); break;
    default: break;
  }
}

void AtmMenu(Visit& visit) {
  for (;;) {
    DrawAtmScreen(visit);
    switch (MenuKey(visit.terminal(), "DWRTS?")) {
      case 'D':
        SecondBankEnabled(visit) ? DepositPicker(visit) : DepositToLordBank(visit);
        break;
      case 'W':
        SecondBankEnabled(visit) ? WithdrawPicker(visit) : WithdrawFromLordBank(visit);
        break;
      case 'R': case 'T': case 'S':  // all three leave
        return;
      default:  // '?': the screen again
        break;
    }
  }
}

}  // namespace bh
