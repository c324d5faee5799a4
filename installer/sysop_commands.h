// BHINST's commands for the shell, beside its menu: help, version, a view of
// the market, a check of the files and the clearing of interrupted trades.
// They read barthld.cfg in the current directory as BARTER reads it, then the
// files it names; the view and the check open everything read-only and take
// no lock, so they change nothing and can run while callers are on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/config.h"

namespace bh::installer {

// One command line's run: `args` are the arguments after the program name (at
// least one). Writes the answer and returns the exit code.
int RunCommandLine(const std::vector<std::string>& args);

// Every listing in use, numbered as the buy counter numbers them, with the
// number of listings and the total asking price per kind.
std::string LedgerView(const ModuleConfig& config);

// What a check of the board found, one line each, and what it looked at.
struct CheckReport {
  std::vector<std::string> findings;
  std::vector<std::string> checked;  // the files read, for the closing line
};

// Checks barthld.cfg (already read into `config`) and every file it names.
CheckReport CheckBoard(const ModuleConfig& config);

// The part of the check for the game's mail files: every MAIL<n>.DAT of the
// game directory `lordDir`, in any letter case.
void CheckMailFiles(const std::string& lordDir, CheckReport& report);

// The part of the check for interrupted trades: every trade record in the
// Barterhold directory `dataDir`, one finding each, with the word
// "interrupted", the trade and which of its writes reached the disk.
void CheckInterruptedTrades(const std::string& dataDir, CheckReport& report);

// Removes the trade records of node `node` (of every node when not given),
// each durably, and tells `out` which. Returns the exit code.
int ClearInterruptedTrades(const ModuleConfig& config, std::optional<int> node, std::string& out);

// The content of a file that exists, or nullopt when reading it failed; the
// failure is then a finding.
std::optional<std::string> ReadForCheck(const std::string& path, CheckReport& report);

}  // namespace bh::installer
