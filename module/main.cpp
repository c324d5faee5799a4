// BARTER: one caller's visit to Barterhold, started by the game as
// "BARTER <node> <game directory>".
#include <algorithm>
#include <optional>

#include "common/ending.h"
#include "common/os.h"
#include "module/door/door_session.h"
#include "module/visit.h"

namespace {

const char* EndingMessage(bh::EndReason reason) {
  switch (reason) {
    case bh::EndReason::kTimeLimit: return "(*** Time limit exceeded ***)";
    case bh::EndReason::kCarrierLost: return "Carrier Dropped, returning TO BBS.";
    case bh::EndReason::kKeyboardTimeout: return "Keyboard Timeout!";
    default: return "";
  }
}

// What an ending does before the exit chain: the door's own endings take the
// abort save and say why on the local screen; an I/O error is reported. The
// pause that follows a door ending waits until every save is done (main), so a
// host that kills the door soon after a hang-up loses nothing.
int OnEnding(const bh::Ending& ending, bh::Visit* visit) {
  using bh::LocalScreenLine;
  if (ending.IsDoorEnding()) {
    if (ending.what()[0] != '\0') LocalScreenLine(ending.what());
    int code = 0;
    if (visit != nullptr) {
      try {
        visit->caller.AbortSave();
      } catch (const bh::Ending& e) {
        LocalScreenLine(bh::IoErrorReport(e));
        code = 1;
      }
    }
    LocalScreenLine();
    LocalScreenLine(EndingMessage(ending.reason()));
    LocalScreenLine();
    return code;
  }
  if (ending.reason() == bh::EndReason::kIoError) LocalScreenLine(bh::IoErrorReport(ending));
  return ending.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
  bh::os::InstallEndSignals();
  bh::os::InitFaultsFromEnvironment();
  bh::SystemClock clock;
  bh::DoorSession door(clock);
  if (auto code = door.ReadCommandLine(argc, argv)) return *code;

  int code = 0;
  bool doorEnding = false;
  std::optional<bh::Visit> visit;
  try {
    door.Open();
    visit.emplace(door);
    bh::RunVisit(*visit);
  } catch (const bh::Ending& ending) {
    code = OnEnding(ending, visit ? &*visit : nullptr);
    doorEnding = ending.IsDoorEnding();
  }
  if (visit) code = std::max(code, bh::ExitSequence(*visit));
  code = std::max(code, door.EndStep(visit ? &visit->caller : nullptr));
  if (doorEnding) clock.SleepMs(1000);
  door.CloseLine();
  // A close that failed after a completed write kept its trade, but the sysop
  // should look at the disk.
  if (bh::os::FailuresAfterCommit() > 0) code = std::max(code, 1);
  return code;
}
