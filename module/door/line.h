// What carries bytes to and from the caller, and the clock the session is timed
// by. The door layer's real ones sit on standard input and output and the
// monotonic clock; tests hand in their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace bh {

enum class LineRead { kByte, kTimeout, kClosed };

class Line {
 public:
  virtual ~Line() = default;
  // Waits at most timeoutMs (negative: no limit) for one byte from the caller.
  // kClosed covers end of input, a read error and an end signal.
  virtual LineRead Wait(uint8_t* byte, int64_t timeoutMs) = 0;
  // Sends the bytes; false when the line has failed.
  virtual bool Write(std::string_view bytes) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // A descriptor that turns readable when the clock has moved by itself, so
  // that a wait for the caller looks at the time again; -1 for a clock whose
  // time only passes as the waits do.
  virtual int MovedFd() const { return -1; }
};

class SystemClock : public Clock {
 public:
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
};

// A clock that stands still but for what a test sends down a named pipe: each
// line is a number of milliseconds to move on. Sleeps pass at once. With it a
// test crosses the time allowance or the inactivity limit of a real BARTER
// without waiting for either.
class DrivenClock : public Clock {
 public:
  explicit DrivenClock(int fd) : fd_(fd) {}
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override { nowMs_ += std::max<int64_t>(ms, 0); }
  int MovedFd() const override { return fd_; }

 private:
  int fd_;
  int64_t nowMs_ = 0;
  int64_t pendingMs_ = 0;  // the digits of a line not yet ended
};

// The session's clock: the system's monotonic clock, or a DrivenClock when
// BARTERHOLD_CLOCK names a named pipe that can be opened.
std::unique_ptr<Clock> SessionClock();

// Minimal telnet for a caller on a socket: commands and option negotiations are
// dropped, IAC IAC is byte 255, CR NUL and CR LF are one CR.
class TelnetReader {
 public:
  // Feeds one byte from the socket; returns true and sets *out when it yields a
  // byte of the caller's data.
  bool Feed(uint8_t in, uint8_t* out);

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac, kAfterCr };
  State state_ = State::kData;
};

// Doubles byte 255 for a telnet peer.
std::string TelnetEscape(std::string_view bytes);

// The caller's line on standard input and output: a terminal is put in raw mode
// for the run, a socket speaks minimal telnet.
class StdioLine : public Line {
 public:
  // A wait ends early when `clockMovedFd` turns readable (Clock::MovedFd).
  explicit StdioLine(int clockMovedFd = -1);
  ~StdioLine() override;
  LineRead Wait(uint8_t* byte, int64_t timeoutMs) override;
  bool Write(std::string_view bytes) override;
  // Puts a raw-mode terminal back as it was; safe to call more than once.
  void Restore();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bh
