#include "module/atm/second_bank.h"

#include <algorithm>

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "module/visit.h"

namespace bh {

namespace {

using bank_layout::kSize;

// The file names its owner by an int16; the node file's record number is kept
// in the same width so that a record written here is found here again.
int16_t OwnerNumber(const Visit& visit) {
  return static_cast<int16_t>(visit.door.info().recordNumber);
}

// A record of nothing but zero bytes is no account: it is what an append
// that a power cut kept only as the file's new length leaves (no record the
// system or the add-on makes is all zeros: its owner has a level). Taken for
// player 0's, it would get his balance at the next save, and the gold would
// be there twice.
bool Unwritten(const uint8_t* bytes) {
  return std::all_of(bytes, bytes + kSize, [](uint8_t b) { return b == 0; });
}

// The first record owned by `number`, read into `out`; false when none is.
bool FindRecord(os::File& file, int16_t number, SecondBankRecord& out) {
  const uint64_t count = RecordCount(file, kSize);
  uint8_t bytes[kSize];
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadRecord(file, i, kSize, bytes)) break;
    if (Unwritten(bytes)) continue;
    SecondBankRecord record = SecondBankRecord::Decode(bytes);
    if (record.playerNumber == number) {
      out = record;
      return true;
    }
  }
  return false;
}

// A new record goes after the last whole record (over a piece of one that
// stands there). Taken under the file's lock together with the search before
// it, so that two nodes adding their records at the same moment cannot both
// write at the same end. Cut short, it gives the file back as it was: the
// add-on would read a torn record's piece as garbage.
void Append(os::File& file, const SecondBankRecord& record) {
  const auto bytes = record.Encode();
  WriteEnd(file, RecordCount(file, kSize) * kSize, bytes.data(), bytes.size());
}

}  // namespace

std::string SecondBankPath(const ModuleConfig& config) {
  return config.secondBankDir + kSecondBankFileName;
}

SecondBankRecord NewSecondBankRecord(int16_t playerNumber, const PlayerRecord& caller,
                                     bool withName) {
  SecondBankRecord record;  // all 130 bytes 0
  record.playerNumber = playerNumber;
  record.level = caller.level;
  if (withName) record.ownerName = caller.secondName;
  record.raw = record.Encode();
  return record;
}

void ClaimSecondBankRecord(SecondBankRecord& record, const PlayerRecord& caller) {
  if (caller.level < record.level || caller.secondName != record.ownerName) {
    record.auxWord = 0;
    record.balance = 0;
    record.ownerName = caller.secondName;
  }
  record.level = caller.level;
}

SecondBankLoad LoadSecondBank(Visit& visit, bool mayCreateFile) {
  const std::string path = SecondBankPath(visit.config);
  const int16_t number = OwnerNumber(visit);
  const PlayerRecord& caller = visit.player();

  if (mayCreateFile && !os::FileExists(path)) {
    os::File file = os::OpenShared(path, os::Access::kReadWrite, os::Create::kIfMissing);
    {
      os::ExclusiveLock lock(file);
      // Another node may have created the file a moment ago; its records stay.
      SecondBankRecord existing;
      if (!FindRecord(file, number, existing)) {
        Append(file, NewSecondBankRecord(number, caller, /*withName=*/false));
      }
    }
    // A transfer's barrier syncs the file's data, never its name: a file
    // made here and lost in a power cut would take the transfer with it.
    if (file.created()) os::MakeDurable(file);
    file.Close();
    return SecondBankLoad::kFileCreated;
  }

  // Should the file have vanished again, it is made here with a named record.
  os::File file = os::OpenShared(path, os::Access::kReadWrite, os::Create::kIfMissing);
  SecondBankRecord record;
  {
    os::ExclusiveLock lock(file);
    if (FindRecord(file, number, record)) {
      // Changed in memory only; the file gets it with the first transfer or the
      // save at the end.
      ClaimSecondBankRecord(record, caller);
    } else {
      record = NewSecondBankRecord(number, caller, /*withName=*/true);
      Append(file, record);
    }
  }
  if (file.created()) os::MakeDurable(file);
  file.Close();
  visit.bank = record;
  return SecondBankLoad::kLoaded;
}

namespace {

// Writes `record` over every record of the caller's number; returns how many
// there were. The file must exist.
int OverwriteCallersRecords(Visit& visit, const SecondBankRecord& record, os::OnHangUp onHangUp,
                            bool durable) {
  const std::string path = SecondBankPath(visit.config);
  const int16_t number = OwnerNumber(visit);
  const auto bytes = record.Encode();
  int written = 0;
  os::File file = os::OpenShared(path, os::Access::kReadWrite);
  {
    os::ExclusiveLock lock(file, os::ExclusiveLock::kDefaultWaitMs, onHangUp);
    const uint64_t count = RecordCount(file, kSize);
    uint8_t scratch[kSize];
    // Every record with the caller's number gets the copy, not just the first:
    // a duplicate left behind would otherwise hold a stale balance.
    for (uint64_t i = 0; i < count; ++i) {
      if (!ReadRecord(file, i, kSize, scratch)) break;
      if (!Unwritten(scratch) && SecondBankRecord::Decode(scratch).playerNumber == number) {
        WriteRecord(file, i, kSize, bytes.data());
        ++written;
      }
    }
    if (durable && written > 0) os::MakeDurable(file);
  }
  file.CloseAfterCommit();
  return written;
}

}  // namespace

void SaveSecondBank(Visit& visit) {
  // The add-on may have removed its file meanwhile; then there is nothing to keep.
  if (!visit.bank || !os::FileExists(SecondBankPath(visit.config))) return;
  // The save runs in the exit chain, after any hang-up: the balance must still
  // reach the file.
  OverwriteCallersRecords(visit, *visit.bank, os::OnHangUp::kKeepWaiting, /*durable=*/false);
}

void WriteSecondBank(Visit& visit, const SecondBankRecord& record) {
  // A transfer whose bank side reaches no record would move gold from or into
  // nothing: a file the add-on removed meanwhile fails to open, and a file
  // that no longer holds the caller's record fails the transfer too.
  // A transfer's write is on the disk before the next one starts.
  if (OverwriteCallersRecords(visit, record, os::OnHangUp::kStopWaiting, /*durable=*/true) == 0) {
    throw IoError(SecondBankPath(visit.config),
                  "no record of player " + Decimal(OwnerNumber(visit)) + " to write");
  }
}

}  // namespace bh
