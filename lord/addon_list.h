// The game's list of add-ons, 3RDPARTY.DAT in its directory: a text file of CR LF
// lines, two per add-on (the command the game runs, then the title it shows).
// The game stops reading at an end-of-file mark (byte 26), so everything here
// does too. The lines belong to the game and to other add-ons: they are copied
// as bytes, never interpreted, and none is cut or lost, however long the file
// or a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace bh {

inline constexpr char kAddonListName[] = "3RDPARTY.DAT";

// The lines of the list's content, up to the first end-of-file mark.
std::vector<std::string> AddonLines(std::string_view content);

// Where an entry goes when appended to `content`, and the bytes written there:
// at the first end-of-file mark when there is one (the mark and what follows it
// are cut away, since no reader ever saw them), else at the end; on a new line
// when the last line lacks its CR LF.
struct AddonAppend {
  uint64_t offset = 0;
  std::string bytes;
};
AddonAppend PlanAddonAppend(std::string_view content, const std::vector<std::string>& entry);

// The lines left when line `line` (1-based) and the one after it are taken out;
// empty lines are dropped as well. A number past the end takes nothing out.
std::vector<std::string> WithoutAddonEntry(const std::vector<std::string>& lines, int line);

// The list of the game directory `lordDir` (a directory text ending in its
// separator), read without a lock, for showing. A missing file is an I/O error.
std::vector<std::string> ReadAddonList(const std::string& lordDir);

// Appends `entry` to the list, creating it when missing, under an exclusive lock.
// Cut short, it gives the list back as it was.
void AppendAddonEntry(const std::string& lordDir, const std::vector<std::string>& entry);

// Rewrites the list without line `line` and its successor (see WithoutAddonEntry),
// under an exclusive lock, as a new file renamed over the old one (see
// os::ReplaceFile for links, owner and mode).
void RemoveAddonEntry(const std::string& lordDir, int line);

}  // namespace bh
