#include "module/door/terminal.h"

#include <algorithm>

#include "common/colour.h"
#include "common/ending.h"
#include "common/text.h"

namespace bh {

namespace {
constexpr size_t kFlushAt = 4096;
constexpr uint8_t kEsc = 27;

bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7e; }
// Parameter (0x30-0x3f) and intermediate (0x20-0x2f) bytes of a sequence.
bool IsInnerByte(uint8_t b) { return b >= 0x20 && b <= 0x3f; }

}  // namespace

void KeyDecoder::Feed(uint8_t byte, std::string* keys) {
  switch (state_) {
    case State::kKey:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else {
        keys->push_back(static_cast<char>(byte));
      }
      return;
    case State::kEscape:
      length_ = 0;
      if (byte == '[') {
        state_ = State::kCsiStart;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else {
        // ESC and a byte that starts no sequence: the key ESC, and the byte
        // read for itself (a second ESC may begin a sequence of its own).
        keys->push_back(static_cast<char>(kEsc));
        state_ = State::kKey;
        Feed(byte, keys);
      }
      return;
    case State::kCsiStart:
      if (byte == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
        state_ = State::kLinuxFunction;
        return;
      }
      state_ = State::kCsi;
      [[fallthrough]];
    case State::kCsi:
    case State::kSs3:
      if (IsInnerByte(byte) && ++length_ <= kMaxSequence) return;
      break;
    case State::kLinuxFunction:
      break;
  }
  // The sequence is over: a final byte ends it whole; any other byte (a
  // control, a byte above 126, or one too many) cuts it short and is read for
  // itself. Either way nothing of the sequence is a key.
  state_ = State::kKey;
  if (!IsFinalByte(byte) || length_ > kMaxSequence) Feed(byte, keys);
}

void KeyDecoder::Pause(std::string* keys) {
  if (state_ == State::kEscape) keys->push_back(static_cast<char>(kEsc));
  state_ = State::kKey;
}

Terminal::Terminal(Line& line, Clock& clock, const TerminalOptions& options)
    : line_(line), clock_(clock), options_(options) {
  startMs_ = clock_.NowMs();
  lastKeyMs_ = startMs_;
}

int64_t Terminal::RemainingSeconds() {
  int64_t left = options_.allowanceMs - (clock_.NowMs() - startMs_);
  return left > 0 ? left / 1000 : 0;
}

void Terminal::CheckSession() {
  const int64_t now = clock_.NowMs();
  if (options_.remote && now - lastKeyMs_ >= kInactivityMs) {
    throw Ending(EndReason::kKeyboardTimeout);
  }
  if (now - startMs_ >= options_.allowanceMs) throw Ending(EndReason::kTimeLimit);
}

void Terminal::Send(std::string_view bytes) {
  CheckSession();
  out_.append(bytes);
  if (out_.size() >= kFlushAt) Flush();
}

void Terminal::Flush() {
  if (out_.empty()) return;
  std::string pending;
  pending.swap(out_);
  if (!line_.Write(pending)) throw Ending(EndReason::kCarrierLost, "Failed TO PutChar!");
}

void Terminal::FlushQuietly() {
  std::string pending;
  pending.swap(out_);
  if (!pending.empty()) line_.Write(pending);
}

void Terminal::PutChar(char c) {
  if (c == '\n') {
    ++row_;
  } else if (c == '\r') {
    column_ = 1;
  } else if (c == '\b') {
    if (column_ > 1) --column_;
  } else {
    ++column_;
  }
  Send(std::string_view(&c, 1));
}

// A BBS terminal clears on form feed; the VT family (xterm, PuTTY, the Linux
// console, tmux) takes it for a line feed and needs the ANSI clear as well,
// which an ANSI BBS terminal takes as a second, harmless clear. A caller with
// ANSI off gets the form feed alone, on a local terminal too: his terminal
// understands no escape sequence, and a form feed is the only clear he has.
void Terminal::ClearScreen() {
  if (!options_.ansi) {
    Send("\f");
  } else if (!options_.formFeedClear) {
    Send("\x1b[2J\x1b[H");
  } else {
    Send("\f\x1b[2J\x1b[H");
  }
  lastCodeColour_ = -1;
  row_ = 1;
  column_ = 1;
}

void Terminal::SetColor(int foreground, int background) {
  if (!options_.ansi) return;
  Send(PcColourSgr(foreground, background));
}

void Terminal::ApplyCodeColour(int colour) {
  if (!options_.ansi || colour == lastCodeColour_) return;
  lastCodeColour_ = colour;
  Send(std::string("\x1b[") + ForegroundParameters(colour) + "m");
}

// Printed texts include other players' names and item names, read from files:
// a control byte among them (an escape sequence that clears the screen, sets
// the title or asks the terminal to answer) must not reach the caller's
// terminal. The system's own texts hold none; line ends come from PrintLine.
void Terminal::Print(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsControlByte(c)) {
      PutChar(kControlStandIn);
      continue;
    }
    if (c != '`' || i + 1 >= text.size()) {
      PutChar(c);
      continue;
    }
    char code = text[i + 1];
    if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 32);
    if (int colour = ColourCodeColour(code); colour >= 0) {
      ApplyCodeColour(colour);
      ++i;
    } else if (code == '*') {
      // "`*NN": a column on the current row; the code takes four characters.
      auto column = ConvertNumber(text.substr(std::min(text.size(), i + 2), 2));
      if (column && *column >= 1 && *column <= 255) GotoXY(*column, row_);
      i += 3;
    } else if (code == 'B') {
      ++i;
    } else {
      PutChar('`');  // the code character is then an ordinary character
    }
  }
}

void Terminal::PrintLine(std::string_view text) {
  Print(text);
  PutChar('\r');
  PutChar('\n');
}

void Terminal::PrintNumber(int32_t value) { Print(Decimal(value)); }

void Terminal::PrintNumberLine(int32_t value) { PrintLine(Decimal(value)); }

// With ANSI off there is no cursor move: the place is reached with line
// breaks and blanks from where the cursor stands. A place above the cursor, or
// behind it on its row, cannot be reached so; the text then follows after one
// blank, so that it never runs into what stands before it. Screens that place
// text draw it row by row, left to right, when ANSI is off.
void Terminal::GotoXY(int column, int row) {
  if (options_.ansi) {
    Send("\x1b[" + Decimal(row) + ";" + Decimal(column) + "f");
    row_ = row;
    column_ = column;
    return;
  }
  if (row > row_) {
    PutChar('\r');
    while (row_ < row) PutChar('\n');
  }
  if (row < row_ || column < column_) {
    PutChar(' ');
    return;
  }
  while (column_ < column) PutChar(' ');
}

char Terminal::GetKey() {
  for (;;) {
    if (!keys_.empty()) {
      const char key = keys_.front();
      keys_.erase(0, 1);
      return key;
    }
    CheckSession();
    Flush();
    int64_t now = clock_.NowMs();
    int64_t wait = options_.allowanceMs - (now - startMs_);
    if (options_.remote) wait = std::min(wait, kInactivityMs - (now - lastKeyMs_));
    const bool inSequence = decoder_.pending();
    if (inSequence) wait = std::min(wait, KeyDecoder::kSequencePauseMs);
    uint8_t byte = 0;
    switch (line_.Wait(&byte, std::max<int64_t>(wait, 0))) {
      case LineRead::kTimeout:
        // A limit that ran out is found by the check at the top of the loop;
        // otherwise the line paused inside a sequence, which ends it.
        if (inSequence) decoder_.Pause(&keys_);
        continue;
      case LineRead::kClosed:
        throw Ending(EndReason::kCarrierLost);
      case LineRead::kByte:
        break;
    }
    lastKeyMs_ = clock_.NowMs();
    if (byte != 0) decoder_.Feed(byte, &keys_);
  }
}

std::string Terminal::InputLine() {
  constexpr size_t kMaxLine = 255;
  std::string line;
  for (;;) {
    auto key = static_cast<uint8_t>(GetKey());
    // DEL is what most terminals send for Backspace today.
    if (key == 127) key = 8;
    if ((key >= 1 && key <= 7) || (key >= 10 && key <= 12) || (key >= 14 && key <= 31) ||
        key >= 127) {
      key = '.';
    }
    if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        PutChar('\b');
        PutChar(' ');
        PutChar('\b');
      }
    } else if (key == 13) {
      PrintLine();
      return line;
    } else {
      const char c = static_cast<char>(key);
      if (line.size() < kMaxLine) line.push_back(c);
      PutChar(c);  // the caller's own key, echoed as typed
    }
  }
}

int32_t Terminal::InputNumber() { return NumberOrZero(InputLine()); }

TypedNumber Terminal::InputTypedNumber() { return ReadTypedNumber(InputLine()); }

void Terminal::SendFinalLine(std::string_view line) {
  out_.append("\r\n");
  out_.append(line);
  out_.append("\r\n");
  FlushQuietly();
}

// The prompt is blanked on its own row, found by a carriage return, whatever
// the screen's height and however far it has scrolled: a row counted from the
// last clear is wrong once a block has scrolled the screen. The cursor then
// stands at the start of the next row, where the design's erase left it.
char Terminal::PauseMore() {
  SetColor(2, 0);
  Print("<MORE>");
  const char key = GetKey();
  PutChar('\r');
  PrintLine("      ");
  return key;
}

}  // namespace bh
