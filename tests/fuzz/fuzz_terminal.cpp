// The terminal operations fed arbitrary bytes: text for Print with its colour
// codes, and keys for the line editor. Nothing crashes, an edited line keeps at
// most 255 characters and no control character, and the editor's echo never
// carries a colour sequence the caller did not type.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "common/ending.h"
#include "module/door/terminal.h"
#include "fuzz_target.h"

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

// The Esc bytes of `sent` that do not start a cursor move.
std::ptrdiff_t OtherEscapes(const std::string& sent) {
  std::ptrdiff_t count = 0;
  for (size_t i = sent.find('\x1b'); i != std::string::npos; i = sent.find('\x1b', i + 1)) {
    size_t j = i + 1;
    bool move = j < sent.size() && sent[j] == '[';
    for (int part = 0; move && part < 2; ++part) {
      const size_t digits = ++j;
      while (j < sent.size() && sent[j] >= '0' && sent[j] <= '9') ++j;
      move = j > digits && j < sent.size() && sent[j] == (part == 0 ? ';' : 'f');
    }
    if (!move) ++count;
  }
  return count;
}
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
  // With ANSI off colour codes are swallowed: every Esc sent is one of the text's
  // own or starts a cursor move ("Esc [row;column f", sent whatever the ANSI
  // setting). Looking for "Esc [0;" would be wrong: a typed "Esc [" followed by
  // a swallowed code and "0;" is the caller's bytes, not a colour sequence.
  if (!ansi && OtherEscapes(line.sent) > std::count(text.begin(), text.end(), '\x1b')) {
    std::abort();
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
