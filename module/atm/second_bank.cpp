#include "module/atm/second_bank.h"

#include <algorithm>
#include <optional>
#include <vector>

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

// A record of nothing but zero bytes is what an append that a power cut kept
// only as the file's new length leaves, and also the record the system makes
// for player 0 at level 0 when it creates the file. It counts as player 0's,
// and the first one only, where the file holds no other record of his: then
// it is his new record, or a leftover that holds no gold and no owner, and
// taking it over is what the add-on does too (it reads the first record of
// the number). Where he has another record, the zeros stay as they are: his
// balance written into both would be there twice.
bool Unwritten(const uint8_t* bytes) {
  return std::all_of(bytes, bytes + kSize, [](uint8_t b) { return b == 0; });
}

// The places of the records owned by `number`, in file order.
std::vector<uint64_t> CallersRecords(os::File& file, int16_t number) {
  const uint64_t count = RecordCount(file, kSize);
  std::vector<uint64_t> owned;
  std::optional<uint64_t> firstZeros;
  uint8_t bytes[kSize];
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadRecord(file, i, kSize, bytes)) break;
    if (Unwritten(bytes)) {
      if (!firstZeros) firstZeros = i;
    } else if (SecondBankRecord::Decode(bytes).playerNumber == number) {
      owned.push_back(i);
    }
  }
  if (owned.empty() && number == 0 && firstZeros) owned.push_back(*firstZeros);
  return owned;
}

// The first record owned by `number`, read into `out`; false when none is.
bool FindRecord(os::File& file, int16_t number, SecondBankRecord& out) {
  const std::vector<uint64_t> owned = CallersRecords(file, number);
  uint8_t bytes[kSize];
  if (owned.empty() || !ReadRecord(file, owned.front(), kSize, bytes)) return false;
  out = SecondBankRecord::Decode(bytes);
  return true;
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
      // save at the end, merged with what the file holds then.
      visit.bankBase = record;
      ClaimSecondBankRecord(record, caller);
    } else {
      record = NewSecondBankRecord(number, caller, /*withName=*/true);
      Append(file, record);
      visit.bankBase = record;
    }
  }
  if (file.created()) os::MakeDurable(file);
  file.Close();
  visit.bank = record;
  return SecondBankLoad::kLoaded;
}

namespace {

// Under the file's lock: the caller's records, the first one's bytes as the
// file holds them now, and the merge of `wanted` with them.
struct BankMerge {
  std::vector<uint64_t> owned;
  std::string before;
  std::string after;
};

BankMerge MergeWithFile(Visit& visit, os::File& file, const SecondBankRecord& wanted) {
  BankMerge m;
  m.owned = CallersRecords(file, OwnerNumber(visit));
  if (m.owned.empty()) return m;
  uint8_t bytes[kSize];
  if (!ReadRecord(file, m.owned.front(), kSize, bytes)) {
    m.owned.clear();
    return m;
  }
  const SecondBankRecord now = SecondBankRecord::Decode(bytes);
  MergeOutcome merged = MergeSecondBankRecords(visit.bankBase.value_or(wanted), wanted, now);
  for (const std::string& conflict : merged.conflicts) {
    ReportMergeConflict(visit, "The account of player " + Decimal(OwnerNumber(visit)) + " in " +
                                   SecondBankPath(visit.config) +
                                   ", changed meanwhile by another program: " + conflict);
  }
  m.before.assign(reinterpret_cast<const char*>(bytes), kSize);
  m.after = std::move(merged.bytes);
  return m;
}

void WriteOwned(os::File& file, const std::vector<uint64_t>& owned, std::string_view bytes) {
  // Every record with the caller's number gets the bytes, not just the first:
  // a duplicate left behind would otherwise hold a stale balance.
  for (uint64_t i : owned) {
    WriteRecord(file, i, kSize, reinterpret_cast<const uint8_t*>(bytes.data()));
  }
}

Ending NoRecord(Visit& visit) {
  return IoError(SecondBankPath(visit.config),
                 "no record of player " + Decimal(OwnerNumber(visit)) + " to write");
}

void Adopt(Visit& visit, std::string_view bytes) {
  const SecondBankRecord written = SecondBankRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  visit.bank = written;
  visit.bankBase = written;
}

}  // namespace

void SaveSecondBank(Visit& visit) {
  // The add-on may have removed its file meanwhile; then there is nothing to keep.
  if (!visit.bank || !os::FileExists(SecondBankPath(visit.config))) return;
  os::File file = os::OpenShared(SecondBankPath(visit.config), os::Access::kReadWrite);
  {
    // The save runs in the exit chain, after any hang-up: the balance must
    // still reach the file.
    os::ExclusiveLock lock(file, os::ExclusiveLock::kDefaultWaitMs, os::OnHangUp::kKeepWaiting);
    const BankMerge m = MergeWithFile(visit, file, *visit.bank);
    WriteOwned(file, m.owned, m.after);
    if (!m.owned.empty()) Adopt(visit, m.after);
  }
  file.CloseAfterCommit();
}

TradeWrite SecondBankWrite(Visit& visit, const SecondBankRecord& wanted) {
  // A transfer whose bank side reaches no record would move gold from or into
  // nothing: a file the add-on removed meanwhile fails to open, and a file
  // that no longer holds the caller's record fails the transfer too.
  os::File file = os::OpenShared(SecondBankPath(visit.config), os::Access::kReadWrite);
  BankMerge m;
  {
    os::ExclusiveLock lock(file, os::ExclusiveLock::kDefaultWaitMs, os::OnHangUp::kStopWaiting);
    m = MergeWithFile(visit, file, wanted);
  }
  file.Close();
  if (m.owned.empty()) throw NoRecord(visit);
  return {TradeWriteKind::kBank, SecondBankPath(visit.config), 0, std::move(m.before), std::move(m.after)};
}

void WriteSecondBank(Visit& visit, std::string_view bytes) {
  os::File file = os::OpenShared(SecondBankPath(visit.config), os::Access::kReadWrite);
  {
    os::ExclusiveLock lock(file, os::ExclusiveLock::kDefaultWaitMs, os::OnHangUp::kStopWaiting);
    const std::vector<uint64_t> owned = CallersRecords(file, OwnerNumber(visit));
    if (owned.empty()) throw NoRecord(visit);
    WriteOwned(file, owned, bytes);
    // A transfer's write is on the disk before the next one starts.
    os::MakeDurable(file);
  }
  file.CloseAfterCommit();
}

void AdoptSecondBankWrite(Visit& visit, const TradeWrite& write) { Adopt(visit, write.after); }

}  // namespace bh
