// The sales ledger barthld.dat in the data directory: a plain run of 164-byte
// Listing records, no header. Records in use are numbered 1, 2, 3 in file order
// with empty records skipped; every screen that shows or takes an item number
// numbers them this way. A trailing partial record (a length that is not a
// multiple of 164) is not a record: it is never shown or counted, and the next
// append overwrites it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/config.h"
#include "common/listing.h"

namespace bh {

// The record holding item `itemNumber` (1-based, records in use only) with its
// 0-based record index, or nullopt when the ledger is missing or holds fewer
// items. Reads without a lock: a caller that goes on to change the record must
// check it again under the ledger's lock.
std::optional<std::pair<uint64_t /*record index*/, Listing>> FindItem(const ModuleConfig& config,
                                                                     int32_t itemNumber);

// Puts `listing` into the first empty record, or appends it when none is empty,
// all under an exclusive lock on the ledger so that two nodes listing at the same
// moment get two records. The ledger must exist (the start-up creates it); a
// missing one fails like any other open. Once the record is written the
// listing stands: a failed close is only reported. Returns the record index
// written.
uint64_t AddListing(const ModuleConfig& config, const Listing& listing);

// The start-up's check of the ledger against the player file: every listing
// whose seller has gone, whose record now holds someone else or whose level
// has fallen is cleared, a risen level is taken over, and a missing ledger is
// created with one empty record.
// The ledger is read without a lock; the exclusive lock is taken only when a
// record must change, and the check is made again under it before anything is
// written.
void ReconcileLedger(const ModuleConfig& config);

// The same, with `beforeLock` run between the unlocked read and the taking of
// the lock, where another node may change the files: tests put that node's
// change there.
void ReconcileLedger(const ModuleConfig& config, const std::function<void()>& beforeLock);

}  // namespace bh
