#include "module/door/terminal.h"

#include <algorithm>

#include "common/colour.h"
#include "common/ending.h"
#include "common/text.h"

namespace bh {

namespace {
constexpr size_t kFlushAt = 4096;

}  // namespace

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
  if (c == '\n') ++row_;
  Send(std::string_view(&c, 1));
}

// A BBS terminal clears on form feed; the VT family (xterm, PuTTY, the Linux
// console, tmux) takes it for a line feed and needs the ANSI clear as well,
// which an ANSI BBS terminal takes as a second, harmless clear.
void Terminal::ClearScreen() {
  if (!options_.formFeedClear) {
    Send("\x1b[2J\x1b[H");
  } else {
    Send(options_.ansi ? "\f\x1b[2J\x1b[H" : "\f");
  }
  lastCodeColour_ = -1;
  row_ = 1;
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

void Terminal::GotoXY(int column, int row) {
  Send("\x1b[" + Decimal(row) + ";" + Decimal(column) + "f");
  row_ = row;
}

char Terminal::GetKey() {
  for (;;) {
    CheckSession();
    Flush();
    int64_t now = clock_.NowMs();
    int64_t wait = options_.allowanceMs - (now - startMs_);
    if (options_.remote) wait = std::min(wait, kInactivityMs - (now - lastKeyMs_));
    uint8_t byte = 0;
    switch (line_.Wait(&byte, std::max<int64_t>(wait, 0))) {
      case LineRead::kTimeout:
        continue;  // the check at the top of the loop says which limit ran out
      case LineRead::kClosed:
        throw Ending(EndReason::kCarrierLost);
      case LineRead::kByte:
        break;
    }
    lastKeyMs_ = clock_.NowMs();
    if (byte != 0) return static_cast<char>(byte);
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
        Send("\b \b");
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

// The prompt is blanked on its own row, found by a carriage return, whatever
// the screen's height and however far it has scrolled: a row counted from the
// last clear is wrong once a block has scrolled the screen. The cursor then
// stands at the start of the next row, where the design's erase left it.
void Terminal::PauseMore() {
  SetColor(2, 0);
  Print("<MORE>");
  GetKey();
  PutChar('\r');
  PrintLine("      ");
}

}  // namespace bh
