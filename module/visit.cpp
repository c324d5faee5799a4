/*
 * Runs one visit from start-up to the final save. RunVisit reads the caller's record, the
 * configuration and any interrupted trades in turn, since mending needs the parsed configuration,
 * then passes the daily gate to the Main Road. The steps share the Visit and change its in-memory
 * record; ExitSequence writes that record back. Leaving is done by throwing Ending, which RunVisit
 * lets pass, while ExitSequence and TellCallerOfFailure catch it so that their remaining work
 * still runs.
 */
#include "module/visit.h"

#include <cstdlib>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "trades/mend.h"
#include "module/atm/second_bank.h"
#include "module/screen_parts.h"

namespace bh {

void EndNormally() { throw Ending(EndReason::kNormal); }

// Negative gold becomes a fixed 200000000 whatever its size, while negative experience only loses
// its sign: -7 becomes 7. Values of zero or more stay, so applying the clamps twice does no harm.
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
  // ConfigErrorScreen ends by throwing, so the parse below is reached only when `lines` holds a
  // value.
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

// Entry costs one forest fight: 9 becomes 8 in the visit's copy. With none left, or with
// lordStatus 5 whatever the count, the caller is turned away and nothing is deducted.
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

void MendAtStart(Visit& visit) {
  const MendOutcome outcome = MendInterruptedTrades(visit.config);
  // A trade completed here may be the caller's own, from a visit that was
  // cut short: his record is read again, as the mend left it.
  if (outcome.completed > 0) {
    visit.caller.Read();
    // The fresh read replaced the record clamped earlier, so the clamps are due again.
    ApplyClamps(visit.player());
    // So may the fairy of his node file.
    if (const auto fairy = visit.door.FairyOnDisk()) visit.door.AdoptFairy(*fairy);
  }
  for (const std::string& line : outcome.mended) visit.log.Event(line);
  for (const std::string& line : outcome.reports) SysopReport(line);
  if (outcome.unreported > 0) {
    SysopReport("... and " + CountOf(static_cast<int64_t>(outcome.unreported), "more interrupted trade") +
                " on record in " + visit.config.dataDir + ": BHINST --check lists them");
  }
}

void RunVisit(Visit& visit) {
  visit.caller.Read();
  ApplyClamps(visit.player());
  ReadConfiguration(visit);
  MendAtStart(visit);
  TitleScreen(visit);
  DataStartUp(visit);
  DailyGate(visit);
  MainRoad(visit);
}

// A trade that could not be undone outweighs the count of completed ones. With made = 2, kUndone
// gives "your earlier trades stand."; with made = 0 it gives "nothing of yours has changed."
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
  // Outside the try, so output already queued is flushed even when the pause was cut short by an
  // Ending.
  t.FlushQuietly();
}

// Each save has its own try block, so a failed write of the caller's record does not keep the
// second bank from being saved. Either failure makes the result 1.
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
    // An early end can come before DataStartUp has filled `bank`, so the flag alone is not enough.
    if (visit.config.secondBankFlag == 1 && visit.bank) SaveSecondBank(visit);
  } catch (const Ending& e) {
    visit.door.ReportIoError(e);
    code = 1;
  }
  return code;
}

}  // namespace bh
