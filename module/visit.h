// The state of one visit, held once for the whole run, and the spine of the
// visit: start-up, the daily gate, the Main Road and the ExitSequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "lord/caller_record.h"
#include "module/door/door_session.h"
#include "lord/second_bank_record.h"
#include "module/trade.h"
#include "module/trade_log.h"

namespace bh {

struct Visit {
  explicit Visit(DoorSession& session)
      : door(session), caller(session.playerPath(), session.info().recordNumber) {
    caller.SetConflictListener([this](const std::string& report) { ReportMergeConflict(*this, report); });
  }
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  Terminal& terminal() { return door.terminal(); }
  PlayerRecord& player() { return caller.record(); }

  DoorSession& door;
  CallerRecord caller;
  TradeLog log{door.moduleDir(), door.nodeText()};
  ModuleConfig config;
  // The caller's second-bank record, once DataStartUp has found or made it,
  // and the record as the file held it when last read or written: what the
  // visit changed in it, the bank's writes merge with the file.
  std::optional<SecondBankRecord> bank;
  std::optional<SecondBankRecord> bankBase;
  TradeTally trades;
};

// Start-up steps 6 to 11, then the Main Road until the caller leaves. Every way
// out is a bh::Ending.
void RunVisit(Visit& visit);

// The Main Road: its screen and command loop, from which every counter is
// reached. It never returns; Q ends the program normally.
[[noreturn]] void MainRoad(Visit& visit);

// Ends the program normally (exit chain, exit code 0).
[[noreturn]] void EndNormally();

// The configuration's error screen (the message, "<MORE>"), then a normal end.
inline constexpr char kConfigFileNotFound[] = "  ** CONFIG FILE NOT FOUND - PLEASE INSTALL GAME **";
[[noreturn]] void ConfigErrorScreen(Terminal& t, const char* message);

// The screen of a caller who is not let in: in the daily gate's layout, the
// two lines of the reason in light red, then "<MORE>" and a normal end. The
// visit has read nothing into memory, so nothing is written back.
[[noreturn]] void NotLetIn(Terminal& t, std::string_view first, std::string_view second);

// The module's part of the exit chain: the caller's record with the two clamps,
// then the second-bank record. Failures are reported on the local screen; the
// result is the exit code they call for (0 when none).
int ExitSequence(Visit& visit);

// The one line that tells the caller, before the line closes, that the visit
// ended on an I/O error: that the trading house could not finish, what of his
// the visit's trades leave changed, and that the sysop should know.
std::string FailureNotice(const TradeTally& trades);

// Shows it, then the "<MORE>" pause, so that it stays on the caller's screen
// until he has read it. Every save is done by then.
void TellCallerOfFailure(Terminal& t, const TradeTally& trades);

// The clamps applied when the caller's record is read and before it is written.
void ApplyClamps(PlayerRecord& player);

// Start-up, before anything else is read or written: every interrupted trade
// of the board whose process is gone is mended (trades/mend.h). What was
// mended goes to the trade log; what is left for the sysop, to the local
// screen and the trade log, a few lines at the most.
void MendAtStart(Visit& visit);

// Start-up step 9: the ledger reconciled, then the second-bank record found or
// created when that bank takes part.
void DataStartUp(Visit& visit);

void ShowStatistics(Visit& visit);

}  // namespace bh
