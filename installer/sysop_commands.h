// BHINST's commands for the shell, beside its menu: help, version, a view of
// the market, a check of the files and the clearing of interrupted trades.
// They read barthld.cfg in the current directory as BARTER reads it, then the
// files it names; the view and the check open everything read-only and take
// no lock, so they change nothing and can run while callers are on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/os.h"

namespace bh::installer {

// One command line's run: `args` are the arguments after the program name (at
// least one). Writes the answer and returns the exit code.
int RunCommandLine(const std::vector<std::string>& args);

// Every listing in use, numbered as the buy counter numbers them, with the
// number of listings and the total asking price per kind, handed to `show` a
// part at a time as console text (the ledger is read as a stream, whatever its
// size). Returns false when `show` did; a ledger that cannot be read throws.
bool LedgerView(const ModuleConfig& config, const std::function<bool(const std::string&)>& show);

// What a check of the board found, one line each, and what it looked at.
// Findings about the records of one file are shown up to kShownPerFile and
// counted beyond, with one line that says how many more there were: a file
// of garbage must not make a report as large as itself.
struct CheckReport {
  static constexpr uint64_t kShownPerFile = 100;

  std::vector<std::string> findings;  // as shown
  std::vector<std::string> checked;   // the files read, for the closing line
  uint64_t count = 0;                 // every finding, shown or not

  void Add(std::string finding);
  // Between these two, findings count towards one file's limit.
  void StartFile();
  void EndFile(const std::string& name);

 private:
  uint64_t inFile_ = 0;
  bool limited_ = false;
};

// The user the nodes run as, for whom the check judges who may do what, and
// how he was found (for the closing line).
struct NodesUser {
  os::UserIdentity user;
  std::string how;
};

// The user --user names; else the owner of the Barterhold directory, since
// the nodes create the ledger and the trade records in it; else, when that
// directory cannot be looked at, the user running the check. Nothing, with
// `error` set, for a name the system does not know.
std::optional<NodesUser> FindNodesUser(const ModuleConfig& config, const std::optional<std::string>& named,
                                       std::string* error);

// Rights as the kernel grants them from owner, group and mode bits (ACLs and
// capabilities beyond root's are not looked at).
inline constexpr unsigned kMayRead = 4, kMayWrite = 2, kMaySearch = 1;
unsigned Allowed(const os::UserIdentity& user, const os::FileStatus& status);

// Checks barthld.cfg (already read into `config`) and every file it names;
// with `nodes`, also every file and directory a visit uses, as that user.
CheckReport CheckBoard(const ModuleConfig& config, const NodesUser* nodes = nullptr);

// The part of the check for the nodes' user: every file and directory of the
// board that a visit reads, writes or creates files in, and every directory
// above them, that the user could not use so, named with owner, group and mode.
void CheckNodesAccess(const ModuleConfig& config, const NodesUser& nodes, CheckReport& report);

// The record number of a mail file's name, "MAIL" + digits + ".DAT" in any
// letter case, or -1 for any other name.
int64_t MailFileNumber(const std::string& name);

// The part of the check for the game's mail files: every MAIL<n>.DAT of the
// game directory `lordDir`, in any letter case.
void CheckMailFiles(const std::string& lordDir, CheckReport& report);

// The part of the check for interrupted trades: every one that can be mended
// is mended first; each one left is a finding with the word "interrupted",
// the trade and what each of its files holds.
void CheckInterruptedTrades(const ModuleConfig& config, CheckReport& report);

// Removes the trade records of node `node` (of every node when not given)
// whose trades no longer run, each durably, and tells `out` which, and what
// it left. Returns the exit code.
int ClearInterruptedTrades(const ModuleConfig& config, std::optional<int> node, std::string& out);

// A file of the board opened for the check, read-only and without a lock. Its
// type is taken from the open descriptor (a FIFO or a device cannot hang the
// open, nor be swapped in after a test of the name): kOpen holds a regular
// file; kMissing is no finding by itself, since some files are created when
// first needed; kFailed (a directory, a FIFO, a device, a link loop, no
// permission, an I/O error) has been added to the findings with the system's
// reason, as "<path>: open: <reason>".
struct CheckedFile {
  enum State { kOpen, kMissing, kFailed } state = kMissing;
  os::File file;
};
CheckedFile OpenForCheck(const std::string& path, CheckReport& report);

// Runs `read` on an open file; a failure while reading (an I/O error) becomes
// a finding. Returns whether it ran through.
bool ReadForCheck(CheckReport& report, const std::function<void()>& read);

}  // namespace bh::installer
