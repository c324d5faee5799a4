// One character, one visit: while a visit of a character runs, by either
// route (the game's add-on list or a BBS's drop file), no other visit of the
// same character begins on any node. Two visits of one character would each
// write back their own copy of him, and the later save would make or destroy
// the goods the other one traded.
#pragma once

#include "common/os.h"

namespace bh {

class DoorSession;

// Takes the mark of the caller's character (his record number in PLAYER.DAT,
// known from the node file or the drop-file lookup) for the rest of the
// process; the mark goes when the returned object or the process does. It is
// taken before anything is written. While another visit holds it, the caller
// sees a short screen saying he is already in the trading house, the sysop is
// told, and the program ends normally having written nothing (the node file
// is left as the game wrote it). A kernel without open-file-description
// locks cannot hold the mark: the sysop is told and the visit goes on.
// Throws bh::Ending for every end.
os::ByteMark MarkTheCaller(DoorSession& door);

}  // namespace bh
