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

// The program a line runs: its first word (blanks and tabs end it).
std::string_view AddonProgram(std::string_view line);

// True when the add-on list's `line` is the first line of `entry` (the command,
// then the title): its program names the same program as the entry's. The
// game opens it with '\' read as '/' and its file name without regard to ASCII
// case, so the texts are compared that way.
bool IsEntryCommand(std::string_view line, const std::vector<std::string>& entry);

// True when `line` is the entry's title as the game shows it: the same letters
// once its colour codes are taken out, ignoring ASCII case.
bool IsEntryTitle(std::string_view line, const std::vector<std::string>& entry);

// The number (1-based) of the first line of `lines` that is the entry's
// command, or 0 when none is.
int FindAddonEntry(const std::vector<std::string>& lines, const std::vector<std::string>& entry);

// What an uninstall of `entry` at line `line` does: it is refused unless that
// line is the entry's command (`kNoSuchLine` past the end, `kNotTheEntry` for
// any other line); else the command and, when it is the entry's title, the line
// after it are taken out. `content` is every other byte of the file as it was,
// other add-ons' lines, empty lines, their line ends and anything behind an
// end-of-file mark included, since none of them is the installer's to change.
enum class AddonRemoval { kRemoved, kNoSuchLine, kNotTheEntry };
struct AddonRemovalPlan {
  AddonRemoval outcome = AddonRemoval::kNotTheEntry;
  std::string content;  // the file after a removal; as it was after a refusal
  int entryLine = 0;    // where the entry's command is (FindAddonEntry)
};
AddonRemovalPlan PlanAddonRemoval(std::string_view content, int line, const std::vector<std::string>& entry);

// The list of the game directory `lordDir` (a directory text ending in its
// separator), read without a lock, for showing. A missing file is an I/O error.
std::vector<std::string> ReadAddonList(const std::string& lordDir);

// True when `line` starts the module: its program is a file named BARTER (or
// BARTER.EXE from a DOS board), from whatever directory.
bool RunsBarter(std::string_view line);

// Appends `entry` to the list, creating it when missing, under an exclusive
// lock, unless the list already holds its command: then nothing is written
// and the result is that line's number (0 when the entry was appended).
// Cut short, it gives the list back as it was.
int AppendAddonEntry(const std::string& lordDir, const std::vector<std::string>& entry);

// Takes `entry` out of the list when line `line` is its command (see
// PlanAddonRemoval), as a new file renamed over the old one (see
// os::ReplaceFile for links, owner and mode), under an exclusive lock; a
// refusal writes nothing. The check is made on the file as it stands under the
// lock, not as it was shown.
AddonRemovalPlan RemoveAddonEntry(const std::string& lordDir, int line, const std::vector<std::string>& entry);

}  // namespace bh
