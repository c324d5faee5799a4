#include "common/files.h"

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

}  // namespace bh
