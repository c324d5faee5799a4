#include "common/files.h"

#include <algorithm>

#include "common/ending.h"
#include "common/text.h"

namespace bh {

std::string ReadAll(os::File& file) {
  std::string content;
  char buf[65536];
  uint64_t offset = 0;
  for (;;) {
    size_t n = file.ReadAt(offset, buf, sizeof buf);
    content.append(buf, n);
    offset += n;
    if (n < sizeof buf) return content;
  }
}

std::optional<std::string> ReadWholeFile(std::string_view systemPath) {
  if (!os::FileExists(systemPath)) return std::nullopt;
  os::File file = os::OpenShared(systemPath, os::Access::kReadOnly);
  std::string content = ReadAll(file);
  file.Close();
  return content;
}

std::optional<std::vector<std::string>> ReadTextLines(std::string_view systemPath) {
  auto content = ReadWholeFile(systemPath);
  if (!content) return std::nullopt;
  return SplitLines(*content);
}

uint64_t ForEachRecord(os::File& file, size_t recordSize,
                       const std::function<void(uint64_t index, const uint8_t* bytes)>& fn) {
  // A chunk of whole records about 64 KiB long: a record never straddles two reads.
  const size_t perChunk = std::max<size_t>(1, 65536 / recordSize);
  std::vector<uint8_t> chunk(perChunk * recordSize);
  uint64_t offset = 0;
  uint64_t index = 0;
  for (;;) {
    const size_t n = file.ReadAt(offset, chunk.data(), chunk.size());
    offset += n;
    for (size_t at = 0; at + recordSize <= n; at += recordSize) fn(index++, chunk.data() + at);
    if (n < chunk.size()) return offset;
  }
}

void ForEachTextLine(os::File& file, size_t keep, bool honourEndMark,
                     const std::function<void(uint64_t number, std::string_view line, bool ended)>& fn) {
  std::vector<char> chunk(65536);
  // One byte beyond `keep` is held, so that a CR there can still be told from
  // the line's own bytes; it is cut before the line is handed on.
  std::string line;
  uint64_t length = 0;  // of the whole line read so far
  bool crLast = false;  // the last byte read was a CR
  uint64_t number = 0;
  const auto handOn = [&](bool ended) {
    if (ended && crLast && length <= line.size()) line.pop_back();
    if (line.size() > keep) line.resize(keep);
    fn(++number, line, ended);
    line.clear();
    length = 0;
    crLast = false;
  };
  uint64_t offset = 0;
  for (;;) {
    const size_t n = file.ReadAt(offset, chunk.data(), chunk.size());
    offset += n;
    for (size_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (honourEndMark && c == kEndOfFileMark) {
        if (length > 0) handOn(false);
        return;
      }
      if (c == '\n') {
        handOn(true);
        continue;
      }
      ++length;
      crLast = c == '\r';
      if (line.size() <= keep) line.push_back(c);
    }
    if (n < chunk.size()) break;
  }
  if (length > 0) handOn(false);
}

uint64_t RecordCount(os::File& file, size_t recordSize) { return file.Size() / recordSize; }

bool ReadRecord(os::File& file, uint64_t index, size_t recordSize, uint8_t* out) {
  return file.ReadAt(index * recordSize, out, recordSize) == recordSize;
}

void WriteRecord(os::File& file, uint64_t index, size_t recordSize, const uint8_t* data) {
  file.WriteAt(index * recordSize, data, recordSize);
}

void WriteEnd(os::File& file, uint64_t offset, const void* data, size_t n) {
  const uint64_t size = file.Size();
  std::string old(static_cast<size_t>(size > offset ? size - offset : 0), '\0');
  if (!old.empty()) old.resize(file.ReadAt(offset, old.data(), old.size()));
  try {
    file.WriteAt(offset, data, n);
    if (offset + n < size) file.Truncate(offset + n);
  } catch (const Ending&) {
    try {
      // Cut first: the old bytes then go back over blocks the file already had.
      file.Truncate(size);
      if (!old.empty()) file.WriteAt(offset, old.data(), old.size());
    } catch (const Ending&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

}  // namespace bh
