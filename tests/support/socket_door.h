// Serves one program on a loopback TCP socket the way an inetd-style BBS hands a
// door its caller: the accepted connection becomes the program's standard input
// and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace bh::test {

class SocketDoor {
 public:
  SocketDoor(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
  ~SocketDoor();
  SocketDoor(const SocketDoor&) = delete;
  SocketDoor& operator=(const SocketDoor&) = delete;

  int port() const { return port_; }
  // Connects a plain client socket (for tests that speak the bytes themselves).
  int Connect();
  // Waits for the program to end; `err` is its standard error.
  RunResult Finish(int timeoutMs = 10000);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int errFd_ = -1;
};

// Reads from a socket until `text` has arrived or timeoutMs passes; returns all read.
std::string ReadUntil(int fd, const std::string& text, int timeoutMs = 5000);

}  // namespace bh::test
