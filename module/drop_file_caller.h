// Who the caller of a visit started from a BBS's drop file is in the game: the
// character that the game made for him from the BBS's own name for him.
#pragma once

namespace bh {

class DoorSession;

// Finds the caller's record in PLAYER.DAT (the LORD directory of the command
// line, else that of barthld.cfg) and fills in what the node file would have
// said of it: the record number and the character's name. A caller who cannot
// be let in sees a short screen and the program ends normally with nothing
// written: no character for his names, two characters for the name that
// matched (reported on standard error too), or a character in the game right
// now. Throws bh::Ending for every end.
void FindDropFileCaller(DoorSession& door);

}  // namespace bh
