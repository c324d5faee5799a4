#include "installer/console.h"

#include <csignal>
#include <deque>

#include "common/colour.h"
#include "common/ending.h"
#include "common/input.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/console_text.h"

namespace bh::installer {

// ---- StdioConsoleIo ----

class StdioConsoleIo::Impl {
 public:
  Impl() : raw(0), terminal(os::IsTerminal(0)) {}
  os::RawMode raw;
  bool terminal;
  bool restored = false;
  std::deque<uint8_t> pending;
  bool ended = false;
  int endSignal = 0;
};

StdioConsoleIo::StdioConsoleIo() : impl_(std::make_unique<Impl>()) {}

StdioConsoleIo::~StdioConsoleIo() { Restore(); }

void StdioConsoleIo::Restore() {
  if (impl_->restored) return;
  impl_->restored = true;
  // The sysop's shell prompt should not come back in the menu's green, nor
  // behind "Your Choice? : ".
  if (os::IsTerminal(1)) {
    static constexpr char kReset[] = "\x1b[0m\r\n";
    os::WriteAll(1, kReset, sizeof kReset - 1);
  }
  impl_->raw.Restore();
}

int StdioConsoleIo::ReadByte(int64_t timeoutMs) {
  Impl& s = *impl_;
  while (s.pending.empty()) {
    if (s.ended) return kEnd;
    uint8_t buf[256];
    const os::Input in = os::ReadInput(0, buf, sizeof buf, timeoutMs);
    if (in.result == os::InputResult::kTimeout) return kTimeout;
    if (in.result == os::InputResult::kEnd) {
      s.ended = true;
      if (os::EndSignalPending()) s.endSignal = os::EndSignalNumber();
      return kEnd;
    }
    for (size_t i = 0; i < in.count; ++i) {
      // Raw mode takes Ctrl-C away from the terminal driver; on a terminal it
      // still means what the sysop expects: stop.
      if (s.terminal && buf[i] == 3) {
        s.ended = true;
        s.endSignal = SIGINT;
        break;
      }
      s.pending.push_back(buf[i]);
    }
  }
  uint8_t b = s.pending.front();
  s.pending.pop_front();
  return b;
}

bool StdioConsoleIo::Write(std::string_view bytes) {
  return os::WriteAll(1, bytes.data(), bytes.size());
}

int StdioConsoleIo::EndExitCode() const {
  return impl_->endSignal != 0 ? 128 + impl_->endSignal : 0;
}

void StdioConsoleIo::Report(std::string_view text) {
  // A report names files and directories the sysop typed or the board holds.
  std::string line = ConsoleText(text) + "\r\n";
  os::WriteAll(2, line.data(), line.size());
}

// ---- KeyDecoder ----

namespace {

constexpr uint8_t kEsc = 27;

// The DOS scan code of "ESC [ <number> ~", or 0.
uint8_t TildeScan(int number) {
  switch (number) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: return 59;          // F1 ... F5
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64;          // F6 ... F10
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133;         // F11, F12
    case 24: return 134;
    default: return 0;
  }
}

// The DOS scan code of a sequence's final letter ("ESC [ A", "ESC O P", and the
// same with modifier parameters such as "ESC [ 1 ; 5 A"), or 0.
uint8_t LetterScan(char final) {
  switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;
    default: return 0;
  }
}

}  // namespace

int KeyDecoder::Byte(int64_t timeoutMs) {
  if (!pushedBack_.empty()) {
    uint8_t b = static_cast<uint8_t>(pushedBack_.front());
    pushedBack_.erase(0, 1);
    return b;
  }
  return io_.ReadByte(timeoutMs);
}

// Reads the rest of a sequence after its ESC. Returns its scan code (0 for a
// complete sequence of a key the DOS keyboard does not have), or nullopt when
// the bytes are no sequence; `taken` then holds them, to be read again.
std::optional<uint8_t> KeyDecoder::SequenceScan(std::string& taken) {
  auto next = [&]() {
    int b = Byte(kSequenceWaitMs);
    if (b >= 0) taken.push_back(static_cast<char>(b));
    return b;
  };
  int intro = next();
  if (intro == '[') {
    int b = next();
    if (b == '[') {
      // The Linux console's F1 to F5: ESC [ [ A ... E.
      int f = next();
      if (f >= 'A' && f <= 'E') return static_cast<uint8_t>(59 + (f - 'A'));
      return std::nullopt;
    }
    std::string params;
    while (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
      params.push_back(static_cast<char>(b));
      b = next();
    }
    if (b < 0x40 || b > 0x7E) return std::nullopt;
    if (b == '~') {
      std::string first = params.substr(0, params.find(';'));
      auto number = ConvertNumber(first);
      return number ? TildeScan(*number) : 0;
    }
    return LetterScan(static_cast<char>(b));
  }
  if (intro == 'O') {
    int b = next();
    if (b < 0) return std::nullopt;
    uint8_t scan = LetterScan(static_cast<char>(b));
    if (scan == 0) return std::nullopt;
    return scan;
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::Next() {
  for (;;) {
    int b = Byte(-1);
    if (b == ConsoleIo::kEnd) return std::nullopt;
    if (b < 0) continue;
    // Enter arrives as CR from a terminal and as LF or CR LF from a script;
    // each is one Enter.
    const bool lfAfterCr = afterCr_ && b == '\n';
    afterCr_ = b == '\r';
    if (lfAfterCr) continue;
    if (b != kEsc) return Key{static_cast<char>(b), 0};
    std::string taken;
    auto scan = SequenceScan(taken);
    if (!scan) {
      pushedBack_.insert(0, taken);
      return Key{static_cast<char>(kEsc), 0};
    }
    if (*scan != 0) return Key{0, *scan};
  }
}

// ---- Console ----

void Console::SendColour() { out_ += PcColourSgr(foreground_, background_); }

void Console::ConsoleClear() { out_ += "\x1b[2J\x1b[H"; }

void Console::ConsoleColor(int colour) {
  foreground_ = colour & 15;
  SendColour();
}

void Console::ConsoleBackground(int colour) {
  background_ = colour & 7;
  SendColour();
}

void Console::ConsoleWrite(std::string_view text) { out_.append(text); }

void Console::ConsoleWriteLine(std::string_view text) {
  out_.append(text);
  out_ += "\r\n";
}

void Console::Flush() {
  if (out_.empty()) return;
  std::string bytes;
  bytes.swap(out_);
  if (!io_.Write(bytes)) {
    throw Ending(EndReason::kCarrierLost, "the console's output failed", 1);
  }
}

void Console::FlushQuietly() {
  if (!out_.empty()) io_.Write(out_);
  out_.clear();
}

Key Console::NextKey() {
  Flush();
  auto key = keys_.Next();
  if (!key) throw Ending(EndReason::kCarrierLost, {}, io_.EndExitCode());
  return *key;
}

char Console::ConsoleReadKey() {
  if (pendingScan_) {
    char scan = static_cast<char>(*pendingScan_);
    pendingScan_.reset();
    return scan;
  }
  Key key = NextKey();
  if (key.ch == 0 && key.scan != 0) pendingScan_ = key.scan;
  return key.ch;
}

std::string Console::ConsoleReadLine() {
  // A scan code left over from a ConsoleReadKey belongs to a key already read.
  pendingScan_.reset();
  std::string line;
  for (;;) {
    Key key = NextKey();
    const auto c = static_cast<unsigned char>(key.ch);
    if (c == 0) continue;  // a function or cursor key (a scripted NUL too)
    if (c == '\r' || c == '\n') {
      ConsoleWriteLine();
      return line;
    }
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        ConsoleWrite("\b \b");
      }
    } else if (c == kEsc) {
      for (size_t i = 0; i < line.size(); ++i) ConsoleWrite("\b \b");
      line.clear();
    } else if (c >= 32 && line.size() < kLineLength) {
      line.push_back(key.ch);
      ConsoleWrite(std::string_view(&key.ch, 1));
    }
  }
}

int32_t Console::ConsoleReadNumber() {
  for (;;) {
    std::string line = ConsoleReadLine();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    size_t end = line.find_first_of(" \t", start);
    return NumberOrZero(std::string_view(line).substr(start, end - start));
  }
}

}  // namespace bh::installer
