#include "common/files.h"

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
