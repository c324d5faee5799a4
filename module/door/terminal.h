// The terminal operations every screen is built from, and the session's clocks.
// Output is gathered in one buffer and sent before every wait for a key, so a
// screen goes out in a few writes. The time allowance, the inactivity limit and
// the line are checked at every output and every key wait; when one of them ends
// the session the operation throws bh::Ending and never returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "module/door/line.h"

namespace bh {

struct TerminalOptions {
  bool ansi = true;
  bool remote = true;         // inactivity and carrier are watched only on a remote line
  // true: a remote caller's terminal, cleared with form feed (followed by
  // ESC [2J ESC [H with ANSI on); false: a local Linux terminal, cleared with
  // ESC [2J ESC [H alone
  bool formFeedClear = true;
  int64_t allowanceMs = 0;
};

class Terminal {
 public:
  static constexpr int64_t kInactivityMs = int64_t{180} * 1000;

  Terminal(Line& line, Clock& clock, const TerminalOptions& options);

  void ClearScreen();
  void SetColor(int foreground, int background);
  void Print(std::string_view text);
  void PrintLine(std::string_view text = {});
  void PrintNumber(int32_t value);
  void PrintNumberLine(int32_t value);
  void GotoXY(int column, int row);
  char GetKey();
  std::string InputLine();
  int32_t InputNumber();
  // The module's own pause: "<MORE>" where the cursor stands (the start of a
  // row), a key, then the prompt blanked on its own row and the cursor at the
  // start of the next.
  void PauseMore();

  // Sends what is buffered; a failed write is a lost carrier.
  void Flush();
  // Sends what is buffered, ignoring failures: used on the way out.
  void FlushQuietly();
  // Whole seconds of the allowance left (0 when used up).
  int64_t RemainingSeconds();

 private:
  void CheckSession();
  void Send(std::string_view bytes);
  void PutChar(char c);
  void ApplyCodeColour(int colour);

  Line& line_;
  Clock& clock_;
  TerminalOptions options_;
  int64_t startMs_;
  int64_t lastKeyMs_;
  std::string out_;
  int lastCodeColour_ = -1;
  int row_ = 1;
};

}  // namespace bh
