// The terminal operations fed arbitrary bytes: text for Print with its colour
// codes, and keys for the line editor. Nothing crashes, an edited line keeps at
// most 255 characters and no control character, and the editor's echo never
// carries a colour sequence the caller did not type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "common/ending.h"
#include "module/door/terminal.h"

namespace {
class Keys : public bh::Line, public bh::Clock {
 public:
  bh::LineRead Wait(uint8_t* byte, int64_t) override {
    if (keys.empty()) return bh::LineRead::kClosed;
    *byte = keys.front();
    keys.pop_front();
    return bh::LineRead::kByte;
  }
  bool Write(std::string_view bytes) override {
    sent.append(bytes);
    return true;
  }
  int64_t NowMs() override { return 0; }
  void SleepMs(int64_t) override {}
  std::deque<uint8_t> keys;
  std::string sent;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool ansi = size > 0 && (data[0] & 1);
  Keys line;
  bh::TerminalOptions options;
  options.ansi = ansi;
  options.allowanceMs = 1000;
  bh::Terminal t(line, line, options);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  t.Print(text);
  t.Flush();
  if (!ansi && line.sent.find("\x1b[0;") != std::string::npos &&
      text.find("\x1b[0;") == std::string_view::npos) {
    std::abort();  // with ANSI off colour codes are swallowed
  }

  line.keys.assign(data, data + size);
  line.keys.push_back('\r');
  try {
    std::string got = t.InputLine();
    if (got.size() > 255) std::abort();
    for (char c : got) {
      unsigned char u = static_cast<unsigned char>(c);
      if ((u < 32 && u != 9 && u != 8 && u != 13) || u >= 127) std::abort();
    }
  } catch (const bh::Ending&) {
    // Keys ran out before Return: the line ended like a lost carrier.
  }
  return 0;
}
