/*
 * Each read and write goes through ReadPlayer or WritePlayer by path and record number, so no file
 * stays open between calls.
 */
#include "lord/caller_record.h"

#include "lord/player_file.h"

namespace bh {

void CallerRecord::Read() {
  record_ = ReadPlayer(path_, recordNumber_);
  loaded_ = true;
  readAtStart_ = true;
}

void CallerRecord::Write() { WriteCopy(record_); }

void CallerRecord::WriteCopy(const PlayerRecord& record) const {
  WritePlayer(path_, recordNumber_, record);
}

void CallerRecord::WriteDurably(const PlayerRecord& record) const {
  WritePlayer(path_, recordNumber_, record, /*durable=*/true);
}

void CallerRecord::AbortSave() {
  // A loaded record is not read again, which would discard the changes made in memory.
  if (!loaded_) record_ = ReadPlayer(path_, recordNumber_);
  record_.abortFlagA = 0;
  record_.abortFlagB = 0;
  Write();
  loaded_ = false;
}

}  // namespace bh
