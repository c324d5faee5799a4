// BARTER: one caller's visit to Barterhold, started by the game as
// "BARTER <node> <game directory>", or by a BBS host as
// "BARTER --dropfile <DOOR32.SYS or DOOR.SYS> [<game directory>]".
#include <algorithm>
#include <memory>
#include <optional>

#include "common/ending.h"
#include "common/os.h"
#include "common/text.h"
#include "module/door/door_session.h"
#include "module/drop_file_caller.h"
#include "module/help.h"
#include "module/trade_log.h"
#include "module/visit.h"
#include "module/visit_mark.h"

namespace {

const char* EndingMessage(bh::EndReason reason) {
  switch (reason) {
    case bh::EndReason::kTimeLimit: return "(*** Time limit exceeded ***)";
    case bh::EndReason::kCarrierLost: return "Carrier Dropped, returning TO BBS.";
    case bh::EndReason::kKeyboardTimeout: return "Keyboard Timeout!";
    default: return "";
  }
}

// How a visit ended, as the trade log names it.
const char* EndingText(bh::EndReason reason) {
  switch (reason) {
    case bh::EndReason::kNormal: return "ended normally";
    case bh::EndReason::kTimeLimit: return "ended: time limit";
    case bh::EndReason::kCarrierLost: return "ended: carrier lost";
    case bh::EndReason::kKeyboardTimeout: return "ended: keyboard time-out";
    case bh::EndReason::kIoError: return "ended: I/O error";
  }
  return "ended";
}

// What an ending does before the exit chain: the door's own endings take the
// abort save and say why on the local screen; an I/O error is reported. The
// pause that follows a door ending waits until every save is done (main), so a
// host that kills the door soon after a hang-up loses nothing.
int OnEnding(const bh::Ending& ending, bh::Visit* visit, bh::DoorSession& door) {
  using bh::LocalScreenLine;
  if (ending.IsDoorEnding()) {
    if (ending.what()[0] != '\0') LocalScreenLine(ending.what());
    int code = 0;
    if (visit != nullptr) {
      try {
        visit->caller.AbortSave();
      } catch (const bh::Ending& e) {
        door.ReportIoError(e);
        code = 1;
      }
    }
    LocalScreenLine();
    LocalScreenLine(EndingMessage(ending.reason()));
    LocalScreenLine();
    // The caller should know why his line closes; after a hang-up nobody is
    // there to read it.
    if (ending.reason() != bh::EndReason::kCarrierLost && door.hasTerminal()) {
      door.terminal().SendFinalLine(EndingMessage(ending.reason()));
    }
    return code;
  }
  if (ending.reason() == bh::EndReason::kIoError) door.ReportIoError(ending);
  return ending.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = bh::AnswerInfoOption(argc, argv)) return *code;
  bh::os::InstallEndSignals();
  bh::os::InitFaultsFromEnvironment();
  bh::SetUpLocalScreen();
  const std::unique_ptr<bh::Clock> sessionClock = bh::SessionClock();
  bh::Clock& clock = *sessionClock;
  bh::DoorSession door(clock);
  if (auto code = door.ReadCommandLine(argc, argv)) return *code;
  const bh::TradeLog log(door.moduleDir(), door.nodeText());
  bh::SetSysopLog([&log](std::string_view line) { log.Event(line); });

  int code = 0;
  bh::EndReason reason = bh::EndReason::kNormal;
  bool doorEnding = false;
  // Held until the process ends, after the last save.
  bh::os::ByteMark mark;
  std::string refusal;  // why a start that failed by itself (no I/O error) failed
  std::optional<bh::Visit> visit;
  try {
    door.Open();
    if (door.fromDropFile()) bh::FindDropFileCaller(door);
    mark = bh::MarkTheCaller(door);
    visit.emplace(door);
    bh::RunVisit(*visit);
  } catch (const bh::Ending& ending) {
    code = OnEnding(ending, visit ? &*visit : nullptr, door);
    reason = ending.reason();
    doorEnding = ending.IsDoorEnding();
    if (reason == bh::EndReason::kNormal && ending.exitCode() != 0) refusal = ending.what();
  }
  if (visit) code = std::max(code, bh::ExitSequence(*visit));
  code = std::max(code, door.EndStep(visit ? &visit->caller : nullptr));
  // A visit that ends on an I/O error, its own or one of the saves', tells the
  // caller before the line closes; the design only tells the sysop.
  const bool failed = reason == bh::EndReason::kIoError || (!doorEnding && code != 0);
  if (failed && door.hasTerminal()) {
    bh::TellCallerOfFailure(door.terminal(), visit ? visit->trades : bh::TradeTally{});
  }
  if (doorEnding) clock.SleepMs(1000);
  door.CloseLine();
  // A close that failed after a completed write kept its trade, but the sysop
  // should look at the disk.
  for (const std::string& report : bh::os::ReportsAfterCommit()) log.Event(report);
  if (!bh::os::ReportsAfterCommit().empty()) code = std::max(code, 1);
  // A start refused with exit code 1 (no node file, a damaged one) is no
  // normal end, whatever its ending's kind.
  const std::string how = !refusal.empty() ? std::string(visit ? "failed: " : "could not start: ") + refusal
                          : code != 0 && reason == bh::EndReason::kNormal ? std::string("failed")
                                                                          : std::string(EndingText(reason));
  log.Event("visit " + how + ", exit code " + bh::Decimal(code));
  return code;
}
