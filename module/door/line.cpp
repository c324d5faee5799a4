/*
 * Carries the caller's bytes over standard input and output, and supplies the clock the session is
 * timed by. StdioLine::Wait reads a block at a time, strips telnet commands through TelnetReader
 * when input is a socket, and queues the rest to hand out one byte per call; Write doubles byte
 * 255 for the same peer. DrivenClock moves by numbers read from a pipe, which are taken in only
 * when NowMs is called.
 */
#include "module/door/line.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "common/input.h"
#include "common/os.h"

namespace bh {

int64_t SystemClock::NowMs() { return os::MonotonicMs(); }
void SystemClock::SleepMs(int64_t ms) { os::SleepMs(ms); }

int64_t DrivenClock::NowMs() {
  uint8_t buf[256];
  for (;;) {
    // Takes in what the pipe holds until a read gives nothing. The digits are kept between calls,
    // so "15" in one read and "00" with a line end in the next move the clock by 1500.
    const long n = os::ReadSome(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        // The cap keeps the multiplication from overflowing on a long run of digits. Other bytes
        // are skipped, a minus sign too, so time cannot go back.
        pendingMs_ = std::min<int64_t>(pendingMs_ * 10 + (buf[i] - '0'), int64_t{1} << 40);
      } else if (buf[i] == '\n') {
        nowMs_ += pendingMs_;
        pendingMs_ = 0;
      }
    }
  }
  return nowMs_;
}

std::unique_ptr<Clock> SessionClock() {
  const char* path = std::getenv("BARTERHOLD_CLOCK");
  if (path != nullptr && *path != '\0') {
    const int fd = os::OpenClockPipe(path);
    if (fd >= 0) return std::make_unique<DrivenClock>(fd);
  }
  return std::make_unique<SystemClock>();
}

namespace {
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
}

bool TelnetReader::Feed(uint8_t in, uint8_t* out) {
  switch (state_) {
    case State::kData:
      if (in == kIac) {
        state_ = State::kIac;
        return false;
      }
      // The CR is handed over at once; the state only remembers to drop a NUL or LF that follows.
      if (in == '\r') state_ = State::kAfterCr;
      *out = in;
      return true;
    case State::kAfterCr:
      // Must be set before the call to Feed below, which would otherwise come back to this case
      // without end.
      state_ = State::kData;
      if (in == 0 || in == '\n') return false;
      return Feed(in, out);
    case State::kIac:
      if (in == kIac) {
        state_ = State::kData;
        *out = kIac;
        return true;
      }
      // WILL, WONT, DO and DONT are 251 to 254, and each is followed by one option byte to drop.
      if (in >= kWill && in <= kDont) {
        state_ = State::kOption;
      } else if (in == kSb) {
        state_ = State::kSub;
      } else {
        state_ = State::kData;
      }
      return false;
    case State::kOption:
      state_ = State::kData;
      return false;
    case State::kSub:
      if (in == kIac) state_ = State::kSubIac;
      return false;
    case State::kSubIac:
      // Only IAC SE ends a subnegotiation; a doubled IAC is data inside it.
      state_ = in == kSe ? State::kData : State::kSub;
      return false;
  }
  return false;
}

std::string TelnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

class StdioLine::Impl {
 public:
  explicit Impl(int clockMovedFd) : raw_(0), telnet_(os::IsSocket(0)), clockMovedFd_(clockMovedFd) {}
  os::RawMode raw_;
  bool telnet_;
  int clockMovedFd_;
  TelnetReader reader_;
  std::deque<uint8_t> pending_;
  bool closed_ = false;
};

StdioLine::StdioLine(int clockMovedFd) : impl_(std::make_unique<Impl>(clockMovedFd)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
StdioLine::~StdioLine() = default;
void StdioLine::Restore() { impl_->raw_.Restore(); }

LineRead StdioLine::Wait(uint8_t* byte, int64_t timeoutMs) {
  const int64_t deadline = timeoutMs < 0 ? -1 : os::MonotonicMs() + timeoutMs;
  // Telnet commands yield no byte of the caller's, so one read may leave
  // nothing to return; the wait then goes on for what is left of the time.
  while (impl_->pending_.empty()) {
    if (impl_->closed_) return LineRead::kClosed;
    // Held at 0 or above, since a negative time means no limit and an overdue wait would then
    // never end.
    int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - os::MonotonicMs());
    uint8_t buf[512];
    const os::Input in = os::ReadInput(0, buf, sizeof buf, left, impl_->clockMovedFd_);
    if (in.result == os::InputResult::kTimeout) return LineRead::kTimeout;
    if (in.result == os::InputResult::kEnd) {
      impl_->closed_ = true;
      return LineRead::kClosed;
    }
    for (size_t i = 0; i < in.count; ++i) {
      uint8_t out;
      if (!impl_->telnet_) {
        impl_->pending_.push_back(buf[i]);
      } else if (impl_->reader_.Feed(buf[i], &out)) {
        impl_->pending_.push_back(out);
      }
    }
  }
  *byte = impl_->pending_.front();
  impl_->pending_.pop_front();
  return LineRead::kByte;
}

bool StdioLine::Write(std::string_view bytes) {
  if (impl_->telnet_) {
    std::string escaped = TelnetEscape(bytes);
    return os::WriteAll(1, escaped.data(), escaped.size());
  }
  return os::WriteAll(1, bytes.data(), bytes.size());
}

}  // namespace bh
