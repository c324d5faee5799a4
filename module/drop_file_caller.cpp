#include "module/drop_file_caller.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "lord/player_file.h"
#include "module/door/door_session.h"
#include "module/screen_parts.h"
#include "module/visit.h"

namespace bh {

namespace {

struct Match {
  uint64_t recordNumber;
  PlayerRecord record;
};

// The screen of a caller who is not let in: in the gate's layout, the reason
// in light red, then "<MORE>" and a normal end. Nothing has been read into the
// visit, so nothing is written back.
[[noreturn]] void NotLetIn(Terminal& t, const char* first, const char* second) {
  t.ClearScreen();
  t.SetColor(15, 0);
  t.PrintLine("  Barterhold");
  t.SetColor(10, 0);
  t.PrintLine(RuleLine());
  t.PrintLine();
  t.SetColor(12, 0);
  t.PrintLine(first);
  t.PrintLine(second);
  t.SetColor(2, 0);
  t.PrintLine();
  Pause(t, "  ");
  EndNormally();
}

std::string Quoted(const std::string& text) { return "\"" + WithoutControlBytes(text) + "\""; }

// The game stores the BBS's name for the user as the character's second name
// when the character is made: the real name, or the handle on boards that hand
// the game aliases. The real name is looked for first; the handle only when no
// record holds the real name.
std::vector<Match> FindByName(const std::string& playerPath, const DropFile& d,
                              const std::string** matchedName) {
  std::vector<Match> byRealName, byHandle;
  ForEachPlayer(playerPath, [&](uint64_t n, const PlayerRecord& p) {
    if (SameUserName(p.secondName, d.realName)) byRealName.push_back({n, p});
    if (SameUserName(p.secondName, d.handle)) byHandle.push_back({n, p});
  });
  if (!byRealName.empty() || byHandle.empty()) {
    *matchedName = &d.realName;
    return byRealName;
  }
  *matchedName = &d.handle;
  return byHandle;
}

}  // namespace

void FindDropFileCaller(DoorSession& door) {
  Terminal& t = door.terminal();
  if (door.lordDir().empty()) {
    const std::string path = door.moduleDir() + kConfigFileName;
    auto lines = ReadTextLines(path);
    if (!lines) ConfigErrorScreen(t, kConfigFileNotFound);
    door.SetLordDir(ParseModuleConfig(*lines, path).lordDir);
  }
  if (!os::FileExists(door.playerPath())) throw IoError(door.playerPath(), "not found");

  const DropFile& d = door.dropFile();
  const std::string* name = nullptr;
  const std::vector<Match> matches = FindByName(door.playerPath(), d, &name);
  if (matches.empty()) {
    LocalScreenLine("No character in " + door.playerPath() + " for the real name " +
                    Quoted(d.realName) + " or the handle " + Quoted(d.handle));
    NotLetIn(t, "  You have no character in the realm yet!  Enter the game and make one,",
             "  then come back to Barterhold.");
  }
  if (matches.size() > 1) {
    std::string records;
    for (const Match& m : matches) records += " " + Decimal(static_cast<int64_t>(m.recordNumber));
    LocalScreenLine("Not let in: " + Decimal(static_cast<int64_t>(matches.size())) +
                    " characters in " + door.playerPath() + " have the second name " +
                    Quoted(*name) + " (records" + records + "); rename all but one");
    NotLetIn(t, "  More than one character in the realm goes by your name, and nobody here",
             "  can tell which one is yours.  The sysop has been told.");
  }
  const Match& caller = matches.front();
  if (caller.recordNumber > std::numeric_limits<uint16_t>::max()) {
    throw IoError(door.playerPath(), "record " + Decimal(static_cast<int64_t>(caller.recordNumber)) +
                                         " is beyond the 65535 a visit can name");
  }
  // The game sets this byte while the character plays and takes no locks: a
  // visit now would write back a record the game is about to overwrite.
  if (caller.record.abortFlagB != 0) {
    LocalScreenLine("Not let in: " + WithoutControlBytes(AsReadInTheGame(caller.record.name)) + " (record " +
                    Decimal(static_cast<int64_t>(caller.recordNumber)) +
                    ") is marked as in the game (status byte at offset 170)");
    NotLetIn(t, "  Your character is out in the realm right now!  Leave the game first,",
             "  then come back to Barterhold.");
  }
  NodeInfo& info = door.info();
  info.recordNumber = static_cast<uint16_t>(caller.recordNumber);
  // The seller's mail names the buyer as the game's node file does: by the
  // character's name.
  info.handle = caller.record.name;
  const size_t blank = d.realName.find(' ');
  info.firstName = d.realName.substr(0, blank);
  info.lastName = blank == std::string::npos ? "" : d.realName.substr(blank + 1);
}

}  // namespace bh
