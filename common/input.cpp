/*
 * Folds one wait and at most one read into a single result, so that a caller tells only bytes, a
 * timeout and the end apart.
 */
#include "common/input.h"

#include "common/os.h"

namespace bh::os {

Input ReadInput(int fd, uint8_t* buf, size_t capacity, int64_t timeoutMs, int wakeFd) {
  switch (WaitReadable(fd, timeoutMs, wakeFd)) {
    case WaitResult::kTimeout:
      return {InputResult::kTimeout, 0};
    case WaitResult::kSignal:
      return {InputResult::kEnd, 0};
    case WaitResult::kReady:
      break;
  }
  const long n = ReadSome(fd, buf, capacity);
  if (n <= 0) return {InputResult::kEnd, 0};
  return {InputResult::kBytes, static_cast<size_t>(n)};
}

}  // namespace bh::os
