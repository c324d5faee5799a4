// The end of a mail file as the module finds it: any bytes give the offset of the
// plain rule (the first end-of-file mark within the last 128 bytes, else the
// length), and a real addition leaves exactly the bytes before that offset
// followed by the message; but zeros from the start of the last line on (as
// far as the last 4096 bytes show it) are written over, and a last line
// without its line end is given one before the message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lord/mail.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

uint64_t ReferenceOffset(const std::string& file) {
  const size_t from = file.size() > 128 ? file.size() - 128 : 0;
  for (size_t i = from; i < file.size(); ++i) {
    if (file[i] == 26) return i;
  }
  return file.size();
}

// The whole file after an addition of `message`, by the rule above.
std::string ReferenceAppend(const std::string& file, const std::string& message) {
  std::string before = file.substr(0, ReferenceOffset(file));
  const size_t tailStart = file.size() > 4096 ? file.size() - 4096 : 0;
  const size_t lineEnd = before.rfind('\n');
  const bool lineStartSeen = (lineEnd != std::string::npos && lineEnd >= tailStart) || tailStart == 0;
  const size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  const std::string last = before.substr(lineStart);
  if (lineStartSeen && !last.empty() && last == std::string(last.size(), '\0')) {
    return before.substr(0, lineStart) + message;
  }
  if (!before.empty() && before.back() != '\n') return before + "\r\n" + message;
  return before + message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh::fuzz;
  const std::string file(reinterpret_cast<const char*>(data), size);
  const uint64_t expected = ReferenceOffset(file);

  const size_t tailLength = std::min<size_t>(file.size(), bh::kMailMarkWindow);
  Check(bh::MailAppendOffset(file.size(), std::string_view(file).substr(file.size() - tailLength)) ==
        expected);
  // A caller handing over more than the window gets the same answer.
  Check(bh::MailAppendOffset(file.size(), file) == expected);

  ClearScratch();
  const std::string path = bh::MailPath(ScratchDir(), 3);
  PutFile(path, file);
  const std::string message = "`2Message\r\n`b100\r\n";
  bh::AppendMail(path, message);
  Check(GetFile(path) == ReferenceAppend(file, message));
  return 0;
}
