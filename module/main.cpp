// BARTER: one caller's visit to Barterhold, started by the game as
// "BARTER <node> <game directory>".
#include <optional>

#include "common/ending.h"
#include "common/os.h"
#include "module/door/door_session.h"
#include "module/help.h"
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
// abort save and say why on the local screen; an I/O error is reported.
int OnEnding(const bh::Ending& ending, bh::Visit* visit, bh::DoorSession& door) {
  using bh::LocalScreenLine;
  if (ending.IsDoorEnding()) {
    if (ending.what()[0] != '\0') LocalScreenLine(ending.what());
    int code = 0;
    if (visit != nullptr) {
      try {
        visit->caller.AbortSave();
      } catch (const bh::Ending& e) {
        LocalScreenLine(std::string("I/O error: ") + e.what());
        code = 1;
      }
    }
    LocalScreenLine();
    LocalScreenLine(EndingMessage(ending.reason()));
    LocalScreenLine();
    door.clock().SleepMs(1000);
    return code;
  }
  if (ending.reason() == bh::EndReason::kIoError) {
    LocalScreenLine(std::string("I/O error: ") + ending.what());
  }
  return ending.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = bh::AnswerInfoOption(argc, argv)) return *code;
  bh::os::InstallEndSignals();
  bh::os::InitFaultsFromEnvironment();
  bh::SystemClock clock;
  bh::DoorSession door(clock);
  if (auto code = door.ReadCommandLine(argc, argv)) return *code;

  int code = 0;
  std::optional<bh::Visit> visit;
  try {
    door.Open();
    visit.emplace(door);
    bh::RunVisit(*visit);
  } catch (const bh::Ending& ending) {
    code = OnEnding(ending, visit ? &*visit : nullptr, door);
  }
  if (visit) code = std::max(code, bh::ExitSequence(*visit));
  door.EndStep(visit ? &visit->caller : nullptr);
  return code;
}
