// The drop file a BBS host writes when it starts a native door: DOOR32.SYS (11
// lines) or DOOR.SYS (52 lines). Hosts name and place it their own way (lower
// case, a node folder, a temporary path), so the format is told by what the
// file holds: DOOR.SYS begins with its port ("COM0:", "COM1:", ...), DOOR32.SYS
// with its comm type (a digit). Lines the door does not use are not looked at;
// each line it uses must be what its format says, or the start is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

enum class DropFileFormat { kDoor32, kDoorSys };

struct DropFile {
  DropFileFormat format = DropFileFormat::kDoor32;
  // DOOR32.SYS line 1 / DOOR.SYS line 1: comm type 0 or port COM0:, the
  // person at the terminal the door runs in.
  bool local = false;
  std::string realName;    // DOOR32.SYS line 6 / DOOR.SYS line 10, blanks around removed
  std::string handle;      // DOOR32.SYS line 7 / DOOR.SYS line 36, blanks around removed
  int32_t minutesLeft = 0; // DOOR32.SYS line 9 / DOOR.SYS line 19
  bool ansi = false;       // DOOR32.SYS line 10 (1 to 4) / DOOR.SYS line 20 (GR or RIP)
  bool rip = false;        // DOOR32.SYS line 10 = 3 / DOOR.SYS line 20 = RIP
  uint16_t node = 0;       // DOOR32.SYS line 11 / DOOR.SYS line 4
};

// The most a drop file can sensibly hold; a larger file is not one.
inline constexpr size_t kDropFileMaxBytes = size_t{64} * 1024;

// Reads the drop file's content. On failure nullopt, with *error naming the
// file (`path`, as the sysop gave it) and the line at fault.
std::optional<DropFile> ParseDropFile(std::string_view content, const std::string& path,
                                      std::string* error);

// Reads and parses the file at `path`. A file that is missing, cannot be read
// or is too large is refused like a bad line: nullopt and *error.
std::optional<DropFile> ReadDropFile(const std::string& path, std::string* error);

// Two names of the same person as the BBS and the game keep them: equal as
// they read in the game (LORD's colour codes left out), without regard to
// ASCII case and to blanks around them.
bool SameUserName(std::string_view a, std::string_view b);

}  // namespace bh
