// Standard input as both programs read it, the caller's line and the sysop's
// keyboard alike: a wait in poll that an end signal cuts short, then one read of
// whatever has come. What the bytes mean (telnet, Ctrl-C, keys) is the reader's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bh::os {

enum class InputResult { kBytes, kTimeout, kEnd };

struct Input {
  InputResult result;
  size_t count;  // bytes placed in the buffer; at least 1 with kBytes, else 0
};

// Waits at most timeoutMs (negative: no limit) for input on `fd`, then reads at
// most `capacity` bytes of it into `buf`. kEnd stands for the end of input, a
// read error and an end signal, pending before the call or arriving during it.
// A readable `wakeFd` ends the wait early, as kTimeout.
Input ReadInput(int fd, uint8_t* buf, size_t capacity, int64_t timeoutMs, int wakeFd = -1);

}  // namespace bh::os
