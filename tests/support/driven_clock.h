// BARTER's session clock in a test's hands: with BARTERHOLD_CLOCK naming a
// named pipe, its clock stands still but for the milliseconds written into
// the pipe, so a test reaches the time limit or the keyboard time-out at once
// instead of waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bh::test {

class DrivenClock {
 public:
  // The pipe, made in `dir`.
  explicit DrivenClock(const std::string& dir);
  ~DrivenClock();
  DrivenClock(const DrivenClock&) = delete;
  DrivenClock& operator=(const DrivenClock&) = delete;

  // Moves BARTER's clock on by `ms`.
  void Advance(int64_t ms);
  // The environment entry that hands the clock to BARTER.
  std::vector<std::string> Env() const { return {"BARTERHOLD_CLOCK=" + fifo_}; }

 private:
  std::string fifo_;
  int fd_ = -1;
};

}  // namespace bh::test
