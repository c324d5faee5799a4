/*
 * Saves the caller's record in three steps: merge the wanted record with a fresh read of the file,
 * write the merged bytes, then adopt them as both copy and base. Adopting comes last, so a write
 * that throws leaves copy and base as they were.
 */
#include "lord/caller_record.h"

#include "common/ending.h"
#include "common/files.h"
#include "common/os.h"
#include "common/text.h"
#include "lord/player_file.h"

namespace bh {

void CallerRecord::Read() {
  record_ = ReadPlayer(path_, recordNumber_);
  base_ = record_;
  loaded_ = true;
  readAtStart_ = true;
}

CallerRecord::Merge CallerRecord::MergeWithFile(const PlayerRecord& wanted) const {
  const PlayerRecord now = ReadPlayer(path_, recordNumber_);
  MergeOutcome merged = MergePlayerRecords(base_, wanted, now);
  if (conflictListener_) {
    for (const std::string& conflict : merged.conflicts) {
      conflictListener_("Record " + Decimal(recordNumber_) + " of " + path_ + " (" +
                        WithoutControlBytes(wanted.name) + "), changed meanwhile by another program: " +
                        conflict);
    }
  }
  // `before` is taken from raw, so it holds the bytes as read, not a re-encoding of the fields.
  return {std::string(now.raw.begin(), now.raw.end()), std::move(merged.bytes)};
}

void CallerRecord::WriteBytes(std::string_view bytes, bool durable) const {
  if (bytes.size() != player_layout::kSize) throw IoError(path_, "a record of the wrong size");
  if (!os::FileExists(path_)) throw IoError(path_, "not found");
  os::File file = os::OpenShared(path_, os::Access::kReadWrite);
  WriteRecord(file, recordNumber_, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  if (durable) os::MakeDurable(file);
  file.CloseAfterCommit();
}

void CallerRecord::Adopt(const PlayerRecord& record) {
  record_ = record;
  base_ = record;
}

void CallerRecord::Write() {
  const Merge merge = MergeWithFile(record_);
  WriteBytes(merge.after, /*durable=*/false);
  // WriteBytes has thrown by now on a wrong size, so Decode has a full record to read.
  Adopt(PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(merge.after.data())));
}

void CallerRecord::AbortSave() {
  // Adopt, unlike Read, leaves readAtStart_ alone. Copy and base start equal here, so only the
  // cleared flags can differ.
  if (!loaded_) Adopt(ReadPlayer(path_, recordNumber_));
  record_.abortFlagA = 0;
  record_.abortFlagB = 0;
  Write();
  loaded_ = false;
}

}  // namespace bh
