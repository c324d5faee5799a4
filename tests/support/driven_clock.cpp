#include "tests/support/driven_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::test {

DrivenClock::DrivenClock(const std::string& dir) : fifo_(dir + "/clock") {
  EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  // Held open for writing by the test, so that BARTER's open never waits.
  fd_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd_, 0);
}

DrivenClock::~DrivenClock() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(fifo_.c_str());
}

void DrivenClock::Advance(int64_t ms) {
  const std::string line = std::to_string(ms) + "\n";
  EXPECT_EQ(::write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

}  // namespace bh::test
