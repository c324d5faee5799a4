// Interrupted trades mended. A trade record (common/trade_record.h) that stays
// in the Barterhold directory after its process is gone says which trade
// stopped between which of its writes. Every visit's start, on any node, and
// BHINST look for such records before anything else and put each one right:
//
// - a trade whose every write reached the disk is finished: its record goes;
// - a trade that stopped part-way is completed: its remaining writes are made,
//   in their order, each durably, under the locks the trade itself takes. The
//   caller confirmed the trade, and a trade's writes are ordered so that the
//   ones before the stop gave and the ones after it receive: completing it
//   gives the receiving side what the giving side already gave up;
// - a write is made only where its target still holds exactly the bytes the
//   trade found there (a record torn between the old bytes and the new counts
//   as not written and is written whole). Where any target holds something
//   else, someone changed it since, and nothing can tell whether the trade's
//   write was there before that change: undoing the trade could double its
//   value as surely as completing it, so nothing is written and the trade is
//   reported for the sysop, with what each file holds;
// - a record whose trade still runs (its process holds the record's lock,
//   however slow or stopped) is not touched, and not reported.
//
// Only the board's own files are ever opened for a record: PLAYER.DAT, the
// ledger, the mail files and the node files of the game's directory, and the
// second bank's file, each by the path barthld.cfg gives it. A record that
// names anything else, is larger than any record, or is no regular file is
// reported as it is and never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"

namespace bh {

struct MendOutcome {
  int finished = 0;   // every write was there: the record removed
  int completed = 0;  // its remaining writes made, the record removed
  int left = 0;       // reported for the sysop, the record kept
  int live = 0;       // trades still running, left alone
  // One line for each trade left, for the sysop's console: who, what, which
  // file holds what, and the command that mends it. At most kReportLimit of
  // them; `unreported` counts the rest.
  std::vector<std::string> reports;
  uint64_t unreported = 0;
  // One line for each trade finished or completed, for the trade log.
  std::vector<std::string> mended;

  static constexpr size_t kReportLimit = 10;
  // More names than this in one look are left for the next one, counted.
  static constexpr size_t kLookLimit = 200;
};

// Looks at every trade record of the Barterhold directory (of `node` only,
// when given) and mends what can be mended. Throws bh::Ending only where a
// file that a mend must write fails; a record that cannot even be read is a
// report, not a failure.
MendOutcome MendInterruptedTrades(const ModuleConfig& config, std::optional<int> node = std::nullopt);

// The sysop's clear, after a repair by hand: removes each trade record (of
// `node` only, when given) whose trade no longer runs, and tells, one line
// each, what it removed and what it left: a record whose trade still runs,
// and any name that is no regular file, are never removed.
std::vector<std::string> ClearTradeRecords(const ModuleConfig& config, std::optional<int> node);

// The sysop's command for a trade that could not be mended by itself: for
// each record left (of `node` only, when given) whose process is gone, what
// completing the trade would write now. Every write not yet made is made onto
// what its file holds now; where someone changed a record since, the trade's
// own change is applied to it by the rule a visit's writes keep
// (common/record_merge.h): its amounts by their difference, its other fields
// where the trade changed them, everything else as the file holds it.
struct SysopPlan {
  std::string record;              // the record's path
  std::string report;              // the trade, and what each of its files holds
  std::vector<std::string> steps;  // what would be written, one line each
  std::string impossible;          // when not empty, why nothing can be written
};

// Shows each plan to `decide`; one it accepts is written, under the trade's
// locks, only where every file still holds what the plan was made from (no
// lock is held while `decide` waits for the sysop), and the record removed.
// One line for each trade in `lines`.
struct SysopMendResult {
  int written = 0, declined = 0, impossible = 0, changedMeanwhile = 0;
  std::vector<std::string> lines;
};
SysopMendResult MendAsTheSysopSays(const ModuleConfig& config, std::optional<int> node,
                                   const std::function<bool(const SysopPlan&)>& decide);

}  // namespace bh
