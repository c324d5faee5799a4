#include "module/visit_mark.h"

#include "common/ending.h"
#include "common/text.h"
#include "lord/player_file.h"
#include "module/door/door_session.h"
#include "module/visit.h"

namespace bh {

os::ByteMark MarkTheCaller(DoorSession& door) {
  // The same report as the record's own read would give, before any open.
  if (!os::FileExists(door.playerPath())) throw IoError(door.playerPath(), "not found");
  const uint16_t record = door.info().recordNumber;
  os::ByteMark mark;
  switch (mark.TryTake(door.playerPath(), kVisitMarkOffset + record)) {
    case os::ByteMark::Outcome::kTaken:
      return mark;
    case os::ByteMark::Outcome::kUnsupported:
      SysopReport("One visit per character is not kept: the kernel has no open-file-description locks");
      return mark;
    case os::ByteMark::Outcome::kHeldElsewhere:
      break;
  }
  // The orphan of a caller who hung up holds him too, until the host ends it
  // or its keyboard time-out does.
  SysopReport("Not let in: " + WithoutControlBytes(AsReadInTheGame(door.info().handle)) + " (record " +
              Decimal(record) + ") is in the trading house in another visit right now");
  door.LeaveNodeFileAlone();
  NotLetIn(door.terminal(), "  You are already in the trading house!  Finish that visit first (a line",
           "  that was cut holds you for a few minutes), then come back to Barterhold.");
}

}  // namespace bh
