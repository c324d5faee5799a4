#include "module/visit.h"

#include <cstdlib>
#include <set>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "common/trade_record.h"
#include "module/atm/second_bank.h"
#include "module/screen_parts.h"

namespace bh {

void EndNormally() { throw Ending(EndReason::kNormal); }

void ApplyClamps(PlayerRecord& player) {
  if (player.goldInHand < 0) player.goldInHand = 200000000;
  // INT32_MIN has no positive counterpart; it keeps the largest experience there is.
  if (player.experience < 0) {
    player.experience = player.experience == INT32_MIN ? INT32_MAX : -player.experience;
  }
}

void ConfigErrorScreen(Terminal& t, const char* message) {
  t.ClearScreen();
  t.PrintLine();
  t.SetColor(12, 0);
  t.PrintLine(message);
  t.PrintLine();
  t.SetColor(2, 0);
  Pause(t, "  ");
  EndNormally();
}

void NotLetIn(Terminal& t, std::string_view first, std::string_view second) {
  t.ClearScreen();
  t.SetColor(15, 0);
  t.PrintLine("  Barterhold");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.PrintLine();
  t.SetColor(12, 0);
  t.PrintLine(first);
  t.PrintLine(second);
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
  EndNormally();
}

namespace {

void ReadConfiguration(Visit& visit) {
  const std::string path = visit.door.moduleDir() + kConfigFileName;
  auto lines = ReadTextLines(path);
  if (!lines) ConfigErrorScreen(visit.terminal(), kConfigFileNotFound);
  visit.config = ParseModuleConfig(*lines, path);
  if (visit.config.installedFlag == 0) {
    ConfigErrorScreen(visit.terminal(), "  ** GAME NOT INSTALLED - PLEASE INSTALL GAME **");
  }
}

void TitleScreen(Visit& visit) {
  Terminal& t = visit.terminal();
  t.ClearScreen();
  t.SetColor(2, 0);
  t.Print("  Brought to you by ");
  t.SetColor(11, 0);
  t.Print(visit.config.sysopName + ", " + visit.config.bbsName);
  t.PrintLine();
}

void DailyGate(Visit& visit) {
  PlayerRecord& player = visit.player();
  if (player.lordStatus != 5 && player.forestFights > 0) {
    --player.forestFights;
    return;
  }
  Terminal& t = visit.terminal();
  t.ClearScreen();
  t.SetColor(15, 0);
  t.PrintLine("  Barterhold");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.SetColor(2, 0);
  t.PrintLine();
  t.PrintLine("  You try and open the door, but to your astonishment, it is locked!  You");
  t.PrintLine("  decide to try again tommorrow.");
  t.PrintLine();
  Pause(t, "  ");
  EndNormally();
}

}  // namespace

void ReportInterruptedTrades(Visit& visit) {
  const int node = NumberOrZero(visit.door.nodeText());
  std::set<int> taken;
  for (const std::string& name : os::FileNamesIn(visit.config.dataDir)) {
    const auto of = TradeRecordOf(name);
    if (!of || of->first != node) continue;
    taken.insert(of->second);
    const std::string path = visit.config.dataDir + name;
    std::string what;
    try {
      const TradeRecord record = TradeRecord::Parse(ReadWholeFile(path).value_or(std::string()));
      what = record.complete ? record.Summary() + ", begun " + record.began
                             : std::string("cut short before the trade wrote anything");
    } catch (const Ending& e) {
      what = std::string("its record cannot be read: ") + e.what();
    }
    const std::string report = "An interrupted trade is on record in " + path + ": " + what +
                               "; BHINST --check shows what reached the disk, BHINST --clear-interrupted " +
                               Decimal(node) + " clears it";
    SysopReport(report);
  }
  int copy = 1;
  while (taken.contains(copy)) ++copy;
  visit.tradeRecordPath = visit.config.dataDir + TradeRecordName(node, copy);
}

void RunVisit(Visit& visit) {
  visit.caller.Read();
  ApplyClamps(visit.player());
  ReadConfiguration(visit);
  ReportInterruptedTrades(visit);
  TitleScreen(visit);
  DataStartUp(visit);
  DailyGate(visit);
  MainRoad(visit);
}

std::string FailureNotice(const TradeTally& trades) {
  using Failed = TradeTally::Failed;
  const char* what = "nothing of yours has changed.";
  if (trades.failed == Failed::kNotUndone) {
    what = "that trade may be half done.";
  } else if (trades.made > 0) {
    what = trades.failed == Failed::kUndone ? "your earlier trades stand." : "your trades of this visit stand.";
  }
  return std::string("  Barterhold could not finish; ") + what + " Tell the sysop.";
}

void TellCallerOfFailure(Terminal& t, const TradeTally& trades) {
  try {
    t.PrintLine();
    t.SetColor(12, 0);
    t.PrintLine(FailureNotice(trades));
    t.SetColor(2, 0);
    t.PrintLine();
    Pause(t, "  ");
  } catch (const Ending&) {
    // The time is up or the caller has gone: nothing more reaches him.
  }
  t.FlushQuietly();
}

int ExitSequence(Visit& visit) {
  int code = 0;
  try {
    if (visit.caller.readAtStart()) {
      ApplyClamps(visit.player());
      visit.caller.Write();
    }
  } catch (const Ending& e) {
    visit.door.ReportIoError(e);
    code = 1;
  }
  try {
    if (visit.config.secondBankFlag == 1 && visit.bank) SaveSecondBank(visit);
  } catch (const Ending& e) {
    visit.door.ReportIoError(e);
    code = 1;
  }
  return code;
}

}  // namespace bh
