// The caller's own PlayerRecord: read once at start, changed in memory by every
// counter, written at once by each trade that moves goods or gold, and written
// back by the exit chain.
#pragma once

#include <cstdint>
#include <string>

#include "lord/player_record.h"

namespace bh {

class CallerRecord {
 public:
  CallerRecord(std::string playerPath, uint16_t recordNumber)
      : path_(std::move(playerPath)), recordNumber_(recordNumber) {}

  // Reads the record; sets loaded and read-at-start.
  void Read();
  // Writes the memory copy back at the caller's record number.
  void Write();
  // Writes `record` at the caller's record number, leaving the memory copy as
  // it is: a trade writes the record it is about to make the memory copy.
  void WriteCopy(const PlayerRecord& record) const;
  // WriteCopy, on the disk before it returns: a trade's write whose order
  // matters.
  void WriteDurably(const PlayerRecord& record) const;
  // The door layer's endings: the record is read first when it is not loaded,
  // the two status bytes are cleared (in the memory copy too, so that the exit
  // chain writes them as well), the record is written, and it counts as not
  // loaded any more.
  void AbortSave();

  PlayerRecord& record() { return record_; }
  const PlayerRecord& record() const { return record_; }
  bool loaded() const { return loaded_; }
  bool readAtStart() const { return readAtStart_; }
  uint16_t recordNumber() const { return recordNumber_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  uint16_t recordNumber_;
  PlayerRecord record_;
  bool loaded_ = false;
  bool readAtStart_ = false;
};

}  // namespace bh
