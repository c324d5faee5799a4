// The caller's own PlayerRecord: read once at start, changed in memory by every
// counter, written at once by each trade that moves goods or gold, and written
// back by the exit chain.
//
// The game on another node, or another visit of the same character, may write
// the record while the visit runs. So no write puts the memory copy over the
// file: each reads what the file holds at that moment and writes the merge of
// the two (PlayerMergeFields), which keeps every change the visit did not make.
// The record as the visit last read or wrote it (the base) tells what the
// visit changed; after each write the copy and the base are the merged record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lord/player_record.h"

namespace bh {

class CallerRecord {
 public:
  CallerRecord(std::string playerPath, uint16_t recordNumber)
      : path_(std::move(playerPath)), recordNumber_(recordNumber) {}

  // Reads the record into the copy and the base; sets loaded and read-at-start.
  void Read();

  // What one write of `wanted` would put in the file, from one read of it:
  // `before` the record's bytes as the file holds them now, `after` the merge.
  // The conflicts are told to the listener here, when the merge is made.
  struct Merge {
    std::string before;
    std::string after;
  };
  Merge MergeWithFile(const PlayerRecord& wanted) const;
  // Writes `bytes` (a whole record) at the caller's record number, durably
  // when asked: a trade's write whose order matters.
  void WriteBytes(std::string_view bytes, bool durable) const;
  // The copy and the base become `record`: the one just written.
  void Adopt(const PlayerRecord& record);

  // The exit chain's save: the memory copy merged with the file and written.
  void Write();
  // The door layer's endings: the record is read first when it is not loaded,
  // the two status bytes are cleared (in the memory copy too, so that the exit
  // chain writes them as well), the record is written as Write does, and it
  // counts as not loaded any more.
  void AbortSave();

  // Where the merge's conflicts are told, one line each.
  void SetConflictListener(std::function<void(const std::string&)> listener) {
    conflictListener_ = std::move(listener);
  }

  PlayerRecord& record() { return record_; }
  const PlayerRecord& record() const { return record_; }
  const PlayerRecord& base() const { return base_; }
  bool loaded() const { return loaded_; }
  bool readAtStart() const { return readAtStart_; }
  uint16_t recordNumber() const { return recordNumber_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  uint16_t recordNumber_;
  PlayerRecord record_;
  PlayerRecord base_;
  bool loaded_ = false;
  bool readAtStart_ = false;
  std::function<void(const std::string&)> conflictListener_;
};

}  // namespace bh
