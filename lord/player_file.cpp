/*
 * Moves records of player_layout::kSize bytes between the player file and PlayerRecord. ReadPlayer
 * and WritePlayer open the file for a single record, while ForEachPlayer goes through all of them
 * on one handle. WritePlayer replaces the whole record, so its caller must supply every field, not
 * just the changed ones.
 */
#include "lord/player_file.h"

#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/text.h"

namespace bh {

PlayerRecord ReadPlayer(const std::string& path, uint16_t recordNumber) {
  if (!os::FileExists(path)) throw IoError(path, "not found");
  os::File file = os::OpenShared(path, os::Access::kReadWrite);
  uint8_t bytes[player_layout::kSize];
  if (!ReadRecord(file, recordNumber, sizeof bytes, bytes)) {
    throw IoError(path, "no record " + Decimal(recordNumber) + " (read beyond end of file)");
  }
  file.Close();
  return PlayerRecord::Decode(bytes);
}

void WritePlayer(const std::string& path, uint16_t recordNumber, const PlayerRecord& record,
                 bool durable) {
  if (!os::FileExists(path)) throw IoError(path, "not found");
  os::File file = os::OpenShared(path, os::Access::kReadWrite);
  auto bytes = record.Encode();
  WriteRecord(file, recordNumber, bytes.size(), bytes.data());
  if (durable) os::MakeDurable(file);
  file.CloseAfterCommit();
}

uint64_t ForEachPlayer(const std::string& path,
                       const std::function<void(uint64_t, const PlayerRecord&)>& visit) {
  os::File file = os::OpenShared(path, os::Access::kReadOnly);
  // Read in large chunks: the file is read once, whole records only.
  constexpr size_t kChunkRecords = 256;
  std::vector<uint8_t> chunk(kChunkRecords * player_layout::kSize);
  uint64_t count = 0;
  for (;;) {
    size_t n = file.ReadAt(count * player_layout::kSize, chunk.data(), chunk.size());
    // Rounds down, so a partial record at the end of the file is neither visited nor counted.
    size_t whole = n / player_layout::kSize;
    for (size_t i = 0; i < whole; ++i) {
      visit(count + i, PlayerRecord::Decode(chunk.data() + i * player_layout::kSize));
    }
    count += whole;
    // A short read means the end was reached. With exactly 256 records the first read fills the
    // chunk, and a second one, finding nothing, ends the loop.
    if (n < chunk.size()) break;
  }
  file.Close();
  return count;
}

}  // namespace bh
