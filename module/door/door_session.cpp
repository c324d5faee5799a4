#include "module/door/door_session.h"

#include <algorithm>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "lord/caller_record.h"
#include "lord/player_file.h"

namespace bh {

namespace {
constexpr char kProgramName[] = "Barterhold";
constexpr char kNodeFileMissing[] = "The INFO.* file was ** NOT ** found!!!";
constexpr char kDropFileOption[] = "--dropfile";
constexpr char kUsage[] =
    "Usage: BARTER <node> <LORD directory>\n"
    "       BARTER --dropfile <DOOR32.SYS or DOOR.SYS> [<LORD directory>]";
}  // namespace

namespace {
std::function<void(std::string_view)> g_sysopLog;
// What the local screen has been given of a line not yet ended.
std::string g_pendingLine;

// A whole line of the local screen, away from the caller's line.
void LocalScreenElsewhere(std::string_view line) {
  if (line.empty()) return;
  if (g_sysopLog) g_sysopLog(line);
  os::SystemLogLine(line);
}
}  // namespace

void SetUpLocalScreen() {
  if (os::StandardErrorIsTheLine()) os::MoveConsoleToSystemLog("BARTER");
}

void SetSysopLog(std::function<void(std::string_view)> log) { g_sysopLog = std::move(log); }

void LocalScreen(std::string_view text) {
  if (!os::ConsoleIsSystemLog()) {
    os::WriteAll(2, text.data(), text.size());
    return;
  }
  g_pendingLine.append(text);
  for (size_t end; (end = g_pendingLine.find('\n')) != std::string::npos;) {
    LocalScreenElsewhere(std::string_view(g_pendingLine).substr(0, end));
    g_pendingLine.erase(0, end + 1);
  }
}

void LocalScreenLine(std::string_view text) {
  LocalScreen(text);
  LocalScreen("\n");
}

void SysopReport(std::string_view line) {
  LocalScreenLine(line);
  if (!os::ConsoleIsSystemLog() && g_sysopLog) g_sysopLog(line);
}

std::optional<int> DoorSession::ReadCommandLine(int argc, char** argv) {
  moduleDir_ = os::ProgramDirectory(argc > 0 ? argv[0] : nullptr);
  if (argc >= 2 && std::string_view(argv[1]) == kDropFileOption) {
    return ReadDropFileCommandLine(argc, argv);
  }
  if (argc < 3) {
    if (!os::ConsoleIsSystemLog() && os::IsTerminal(2)) LocalScreen("\x1b[2J\x1b[H");
    LocalScreenLine("**** One or more of the required param strings are missing!!!! ****");
    LocalScreenLine("Make sure the following lines are in your 3RDPARTY.DAT file.");
    LocalScreenLine("Proper usage for this file is :");
    LocalScreenLine(std::string(kProgramName) + " * C:\\LORDs\\Directory");
    LocalScreenLine();
    clock_.SleepMs(1500);
    return 1;
  }
  nodeText_ = std::string(argv[1]).substr(0, 255);
  // The design ends silently on a node text that is no number; the sysop who
  // typed "BARTER x" at the shell is told what the program takes instead.
  auto node = ConvertNumber(nodeText_);
  if (!node || *node < 0 || *node > 255) {
    LocalScreenLine((node ? "Node number out of range (0 to 255): \"" : "Not a node number (0 to 255): \"") +
                    WithoutControlBytes(nodeText_) + "\"");
    LocalScreenLine(kUsage);
    return 1;
  }
  nodeNumber_ = static_cast<uint8_t>(*node);
  lordDir_ = AddCommandLineSeparator(std::string(argv[2]).substr(0, 255));
  playerPath_ = lordDir_ + kPlayerFileName;
  nodePath_ = lordDir_ + "INFO." + nodeText_;
  return std::nullopt;
}

std::optional<int> DoorSession::ReadDropFileCommandLine(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    LocalScreenLine("Usage: BARTER --dropfile <DOOR32.SYS or DOOR.SYS> [<LORD directory>]");
    return 1;
  }
  std::string error;
  dropFile_ = ReadDropFile(argv[2], &error);
  if (!dropFile_) {
    LocalScreenLine(error);
    return 1;
  }
  // nodePath_ stays empty in this form, since no node file is read or written.
  nodeText_ = Decimal(dropFile_->node);
  // Without a directory here, the one of barthld.cfg is set once it is read.
  if (argc == 4) SetLordDir(AddCommandLineSeparator(std::string(argv[3]).substr(0, 255)));
  return std::nullopt;
}

// The directory must already end in its separator, because the file name is joined straight on.
// Both paths change together, so playerPath_ cannot keep pointing into an earlier directory.
void DoorSession::SetLordDir(const std::string& dir) {
  lordDir_ = dir;
  playerPath_ = lordDir_ + kPlayerFileName;
}

void DoorSession::Open() {
  if (dropFile_) {
    // What the node file would have said. The record number and the caller's
    // name in the game are the character's, found once PLAYER.DAT is known.
    const DropFile& d = *dropFile_;
    info_ = NodeInfo{};
    info_.graphicsMode = d.ansi ? 3 : 1;
    info_.ripFlag = d.rip;
    info_.minutesLeft = d.minutesLeft;
    // OpenLine only asks whether the port is 0 (local) or above 8 (refused), so 1 serves for every
    // remote caller, even one whose DOOR.SYS says COM9:.
    info_.commPort = d.local ? 0 : 1;
  } else {
    ReadNodeFile();
  }
  OpenLine();
}

void DoorSession::ReadNodeFile() {
  std::optional<std::vector<std::string>> lines;
  // The design's message names no file; the sysop needs the path the game
  // should have written, and why it could not be read.
  std::string reason = nodePath_ + ": not found";
  try {
    lines = ReadTextLines(nodePath_);
  } catch (const Ending& e) {
    lines.reset();
    reason = e.what();
  }
  if (!lines) {
    reason = WithoutControlBytes(reason);
    LocalScreenLine(kNodeFileMissing);
    LocalScreenLine(reason);
    clock_.SleepMs(1500);
    throw Ending(EndReason::kNormal, "the node file could not be read: " + reason, 1);
  }
  // A record number the node file's field cannot hold would name some other
  // character's record once cut to 16 bits; nothing has been touched yet.
  if (!lines->empty() && !RecordNumberFits(lines->front())) {
    const std::string report = "Record number out of range (0 to 65535) in " + nodePath_ + ": " + lines->front();
    LocalScreenLine(WithoutControlBytes(report));
    throw Ending(EndReason::kNormal, WithoutControlBytes(report), 1);
  }
  if (auto damage = NodeFileDamage(*lines)) {
    const std::string report = "Damaged node file " + nodePath_ + ": " + *damage;
    LocalScreenLine(WithoutControlBytes(report));
    throw Ending(EndReason::kNormal, WithoutControlBytes(report), 1);
  }
  info_ = NodeInfo::Parse(*lines);
  fairyBase_ = info_.fairyFlag;
  infoRead_ = true;
}

void DoorSession::OpenLine() {
  TerminalOptions options;
  options.allowanceMs = static_cast<int64_t>(std::min<int32_t>(info_.minutesLeft, 1440)) * 60000;
  options.ansi = info_.graphicsMode != 1;
  if (options.ansi) info_.graphicsMode = 3;
  if (info_.commPort > 8) {
    // The design ends without a message; the log still says why.
    throw Ending(EndReason::kNormal,
                 "the node file's comm port " + Decimal(info_.commPort) + " is not 0 to 8 (line 9 of " + nodePath_ + ")", 1);
  }
  local_ = info_.commPort == 0;
  if (local_) info_.graphicsMode = 3;
  options.remote = !local_;
  // A Linux terminal does not clear on form feed; a BBS caller's terminal does.
  options.formFeedClear = !local_;
  line_ = std::make_unique<StdioLine>(clock_.MovedFd());
  terminal_ = std::make_unique<Terminal>(*line_, clock_, options);
}

void DoorSession::ReportIoError(const Ending& ending) {
  SysopReport(IoErrorReport(ending));
}

void DoorSession::WriteNodeFile(NodeInfo info) {
  if (info.fairyFlag == fairyBase_) {
    if (auto onDisk = FairyOnDisk()) info.fairyFlag = *onDisk;
  }
  WriteNodeFileAsIs(info);
  AdoptFairy(info.fairyFlag);
}

void DoorSession::WriteNodeFileAsIs(NodeInfo info) {
  // The node file belongs to the game; a BBS's door has none to write.
  if (dropFile_) throw IoError("INFO." + nodeText_, "a visit from a drop file keeps no node file");
  if (terminal_) info.minutesLeft = static_cast<int32_t>(terminal_->RemainingSeconds() / 60);
  os::ReplaceOrRewriteFile(nodePath_, JoinLines(info.Format()));
}

std::optional<bool> DoorSession::FairyOnDisk() const {
  if (dropFile_) return std::nullopt;
  try {
    const auto lines = ReadTextLines(nodePath_);
    if (lines) return NodeInfo::Parse(*lines).fairyFlag;
  } catch (const Ending&) {
    // Unreadable now: the visit's own value is all there is to write.
  }
  return std::nullopt;
}

// The two saves stand apart: a failed caller record is reported and the node file is still
// written. Either failure makes the exit code 1.
int DoorSession::EndStep(CallerRecord* caller) {
  int code = 0;
  if (terminal_) terminal_->FlushQuietly();
  if (caller != nullptr && caller->loaded()) {
    try {
      caller->Write();
    } catch (const Ending& e) {
      ReportIoError(e);
      code = 1;
    }
  }
  if (infoRead_) {
    try {
      WriteNodeFile(info_);
    } catch (const Ending& e) {
      ReportIoError(e);
      LocalScreenLine(kNodeFileMissing);
      clock_.SleepMs(1500);
      code = 1;
    }
  }
  return code;
}

void DoorSession::CloseLine() {
  LocalScreenLine("De-initializing Async Handler!");
  if (line_) {
    line_->Restore();
    // A caller with ANSI off is sent no escape sequence, not even this last one.
    const bool ansi = terminal_ != nullptr && terminal_->ansi();
    if (local_ && ansi && os::IsTerminal(1)) line_->Write("\x1b[0;37;40m\x1b[2J\x1b[H");
  }
}

}  // namespace bh
