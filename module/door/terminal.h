// The terminal operations every screen is built from, and the session's clocks.
// Output is gathered in one buffer and sent before every wait for a key, so a
// screen goes out in a few writes. The time allowance, the inactivity limit and
// the line are checked at every output and every key wait; when one of them ends
// the session the operation throws bh::Ending and never returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "module/door/line.h"

namespace bh {

// The keys a terminal sends as more than one byte (arrows, Home, End, Insert,
// Delete, PgUp, PgDn, function keys, the keypad) arrive as escape sequences:
// ESC [ parameters final (CSI), ESC O parameters final (SS3), and the Linux
// console's ESC [ [ letter for F1 to F5. No screen has a use for any of them,
// so a whole sequence is dropped and none of its bytes is taken for a letter.
// A lone ESC, or ESC followed by a byte that starts no sequence, is the key
// ESC (the byte after it is then read for itself). A line that pauses in the
// middle of a sequence ends it: the bytes so far are dropped.
class KeyDecoder {
 public:
  // How long the line may pause inside a sequence before it counts as ended.
  static constexpr int64_t kSequencePauseMs = 250;

  // Takes one byte from the line; the keys it completes go to the end of *keys.
  void Feed(uint8_t byte, std::string* keys);
  // The line has paused for kSequencePauseMs while a sequence was open.
  void Pause(std::string* keys);
  // True while a sequence is open, so that the next wait is a short one.
  bool pending() const { return state_ != State::kKey; }

 private:
  enum class State { kKey, kEscape, kCsiStart, kCsi, kLinuxFunction, kSs3 };
  // Parameter and intermediate bytes; a sequence that runs on is ended here.
  static constexpr int kMaxSequence = 32;

  State state_ = State::kKey;
  int length_ = 0;
};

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
  // One key as typed; an escape sequence is never returned (KeyDecoder).
  char GetKey();
  std::string InputLine();
  int32_t InputNumber();
  // InputNumber as a prompt that refuses a number beyond 32 bits reads it.
  TypedNumber InputTypedNumber();
  // The module's own pause: "<MORE>" where the cursor stands (the start of a
  // row), a key, then the prompt blanked on its own row and the cursor at the
  // start of the next. Returns the key, for a pause that some key ends.
  char PauseMore();

  // Sends what is buffered; a failed write is a lost carrier.
  void Flush();
  // Sends what is buffered, ignoring failures: used on the way out.
  void FlushQuietly();
  // Whole seconds of the allowance left (0 when used up).
  int64_t RemainingSeconds();
  bool ansi() const { return options_.ansi; }
  // Sends what is buffered and then `line` on a row of its own, without the
  // session's checks and ignoring failures: the door's own endings tell the
  // caller why his line closes, once the session has already ended.
  void SendFinalLine(std::string_view line);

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
  // Where the cursor stands on the row, counted only for the layout that
  // GotoXY makes with blanks when ANSI is off.
  int column_ = 1;
  KeyDecoder decoder_;
  std::string keys_;  // decoded keys not yet taken
};

}  // namespace bh
