// The installer's local screen and keyboard. On a DOS console a key with no
// character (a function or cursor key) reads as character 0 followed by its scan
// code; a Linux terminal sends escape sequences instead, which the KeyDecoder
// turns back into those two reads. The sysop's keyboard may also be a pipe or a
// file (a script): then its bytes are read as they come, and its end ends the
// run as Quit does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bh::installer {

// What carries bytes between the console and the sysop.
class ConsoleIo {
 public:
  static constexpr int kTimeout = -1;
  static constexpr int kEnd = -2;

  virtual ~ConsoleIo() = default;
  // One byte within timeoutMs (negative: no limit): 0-255, kTimeout, or kEnd once
  // the keyboard is gone (end of input, a read error, an end signal, Ctrl-C on a
  // terminal). After kEnd every later call returns kEnd.
  virtual int ReadByte(int64_t timeoutMs) = 0;
  // Sends the bytes; false when the screen is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // The exit code the end of the keyboard stands for: 0 for the end of input,
  // 128 + the signal for a signal (Ctrl-C counts as SIGINT).
  virtual int EndExitCode() const = 0;
  // A report for the sysop outside the screen's text (an I/O error).
  virtual void Report(std::string_view text) = 0;
};

// Standard input and output. A terminal on standard input is in raw mode from
// construction to Restore or destruction; every end passes through one of them.
class StdioConsoleIo : public ConsoleIo {
 public:
  StdioConsoleIo();
  ~StdioConsoleIo() override;
  StdioConsoleIo(const StdioConsoleIo&) = delete;
  StdioConsoleIo& operator=(const StdioConsoleIo&) = delete;

  int ReadByte(int64_t timeoutMs) override;
  bool Write(std::string_view bytes) override;
  int EndExitCode() const override;
  void Report(std::string_view text) override;
  // Puts the terminal back as it was (colours too); safe to call more than once.
  void Restore();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A key as the design reads it: `ch` its character, or 0 with `scan` the DOS scan
// code of a key that has none (59 F1 ... 68 F10, 133 F11, 134 F12, 71 Home,
// 72 Up, 73 PgUp, 75 Left, 77 Right, 79 End, 80 Down, 81 PgDn, 82 Ins, 83 Del,
// 15 Shift-Tab).
struct Key {
  char ch = 0;
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// Turns the bytes of a terminal into keys. A lone Esc is told from the start of a
// sequence by a short wait for the next byte; a sequence that is not complete
// within it gives a lone Esc and its bytes are read as keys of their own.
// Complete sequences of keys that have no DOS code are dropped whole.
class KeyDecoder {
 public:
  static constexpr int64_t kSequenceWaitMs = 50;

  explicit KeyDecoder(ConsoleIo& io) : io_(io) {}
  // The next key; nullopt once the keyboard is gone.
  std::optional<Key> Next();

 private:
  int Byte(int64_t timeoutMs);
  std::optional<uint8_t> SequenceScan(std::string& taken);

  ConsoleIo& io_;
  std::string pushedBack_;
  bool afterCr_ = false;
};

// The console operations every installer screen is built from. Output is
// gathered and sent before every wait for a key. When the keyboard or the screen
// is gone, a read throws bh::Ending (kCarrierLost) carrying the exit code.
class Console {
 public:
  static constexpr size_t kLineLength = 126;

  explicit Console(ConsoleIo& io) : io_(io), keys_(io) {}

  void ConsoleClear();
  void ConsoleColor(int colour);
  void ConsoleBackground(int colour);
  void ConsoleWrite(std::string_view text);
  void ConsoleWriteLine(std::string_view text = {});
  char ConsoleReadKey();
  // True when the next ConsoleReadKey returns the scan code of a key whose
  // character was 0, not a key of its own.
  bool ScanCodeNext() const { return pendingScan_.has_value(); }
  std::string ConsoleReadLine();
  // The first word of the first line that has one, as a signed number; a word
  // that is not a number reads as 0.
  int32_t ConsoleReadNumber();

  // Sends what is gathered; a failed write throws like a gone keyboard.
  void Flush();
  // Sends what is gathered, ignoring failures: used on the way out.
  void FlushQuietly();

 private:
  Key NextKey();
  void SendColour();

  ConsoleIo& io_;
  KeyDecoder keys_;
  std::string out_;
  std::optional<uint8_t> pendingScan_;
  int foreground_ = 7;
  int background_ = 0;
};

}  // namespace bh::installer
