// The door's side of a visit: the command line, the node file (or the BBS's
// drop file), the line to the caller and the timers (door start), and the end
// step that gives the game back its node file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lord/node_info.h"
#include "module/door/drop_file.h"
#include "module/door/line.h"
#include "module/door/terminal.h"

namespace bh {

class CallerRecord;
class Ending;

// Writes to the local screen (standard error), never to the caller's line.
// When standard error is the caller's line (a host that gives the door one
// pseudo-terminal or socket for all three), the local screen is the trade log
// and the system log instead, a whole line at a time; its empty lines, which
// only space out a console, are left out there.
void LocalScreen(std::string_view text);
void LocalScreenLine(std::string_view text = {});

// Decides, once at the start, where the local screen is.
void SetUpLocalScreen();
// The trade log, once it is known, for a local screen that is not standard
// error, and for SysopReport.
void SetSysopLog(std::function<void(std::string_view)> log);
// A line the sysop should find later as well: on the local screen and in the
// trade log, once in each wherever the local screen is.
void SysopReport(std::string_view line);

class DoorSession {
 public:
  explicit DoorSession(Clock& clock) : clock_(clock) {}

  // Door start steps 1 to 4. Returns the exit code when the program must end at
  // once (usage message, a bad node number, a bad drop file), touching no file.
  // "--dropfile PATH [<LORD directory>]" is a BBS host's start: the drop file
  // is read here, so that the node it names is known from the start.
  std::optional<int> ReadCommandLine(int argc, char** argv);

  // Door start steps 6 to 10: the node file (or what the drop file said), the
  // allowance, ANSI and the line. Throws bh::Ending when the session cannot
  // start.
  void Open();

  // A visit started by a BBS host from a drop file: the node information is
  // built in memory and the game's node file is neither read nor written, so
  // the fairy, which lives only there, is out of reach.
  bool fromDropFile() const { return dropFile_.has_value(); }
  const DropFile& dropFile() const { return *dropFile_; }
  // The LORD directory, when the drop file's command line did not name one.
  void SetLordDir(const std::string& dir);

  // The end step's saves, run on every end after door start: remaining
  // minutes, the caller's record if still loaded, the node file. Failures are
  // reported on the local screen; the result is the exit code they call for.
  int EndStep(CallerRecord* caller);
  // A visit turned away before it began gives the game back nothing: the end
  // step leaves the node file as the game wrote it.
  void LeaveNodeFileAlone() { infoRead_ = false; }
  // The end step's last part, after every save: the line closed.
  void CloseLine();

  // An I/O error the run goes on from, or ends with: a SysopReport.
  void ReportIoError(const Ending& ending);

  // Rewrites the node file with `info` and the minutes left now: the end step
  // does it. The fairy line is the visit's only where the visit changed it
  // since the file was last read or written; otherwise it stays as the file
  // holds it now. The one written becomes the visit's.
  void WriteNodeFile(NodeInfo info);
  // The same with `info`'s fairy whatever the file holds: a trade that moves a
  // fairy, and its undo, write the values of its record.
  void WriteNodeFileAsIs(NodeInfo info);
  // The node file's fairy line as the file holds it now; nothing when the
  // file cannot be read (a visit from a drop file has none).
  std::optional<bool> FairyOnDisk() const;
  // Once a trade that moved a fairy is done: `fairy` is the visit's and the
  // base its next write compares with.
  void AdoptFairy(bool fairy) {
    info_.fairyFlag = fairy;
    fairyBase_ = fairy;
  }

  // True once door start has opened the line to the caller.
  bool hasTerminal() const { return terminal_ != nullptr; }
  Terminal& terminal() { return *terminal_; }
  Clock& clock() { return clock_; }
  NodeInfo& info() { return info_; }
  const std::string& moduleDir() const { return moduleDir_; }
  // The node as the command line gave it (the node file's name ends in it).
  const std::string& nodeText() const { return nodeText_; }
  const std::string& lordDir() const { return lordDir_; }
  const std::string& playerPath() const { return playerPath_; }
  const std::string& nodePath() const { return nodePath_; }
  bool local() const { return local_; }

 private:
  std::optional<int> ReadDropFileCommandLine(int argc, char** argv);
  void ReadNodeFile();
  void OpenLine();

  Clock& clock_;
  std::string moduleDir_;
  std::string nodeText_;
  uint8_t nodeNumber_ = 0;
  std::string lordDir_;
  std::string playerPath_;
  std::string nodePath_;
  NodeInfo info_;
  // The fairy line as the node file was last read or written.
  bool fairyBase_ = false;
  bool infoRead_ = false;
  std::optional<DropFile> dropFile_;
  bool local_ = false;
  std::unique_ptr<StdioLine> line_;
  std::unique_ptr<Terminal> terminal_;
};

}  // namespace bh
