/*
 * Listens on a loopback port and forks a child that accepts one connection, then becomes the
 * program with that socket as its standard input and output. The program therefore starts only
 * once a client has connected, through Connect or port(). What it writes to the socket is read by
 * the test, for instance with ReadUntil; Finish returns only its standard error and how it ended,
 * and leaves `out` empty.
 */
#include "tests/support/socket_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace bh::test {

SocketDoor::SocketDoor(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Made before the fork, so that the child only makes async-signal-safe
  // calls until it execs (see Process).
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // The socket was listening before the fork, so a client may connect before the child gets
    // here; the connection waits in the queue.
    int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) _exit(125);
    dup2(conn, 0);
    dup2(conn, 1);
    dup2(err[1], 2);
    // Descriptors 0 and 1 now hold the connection. A spare copy left open would keep the client
    // from seeing its end when the program closes those two.
    close(conn);
    close(listener);
    close(err[0]);
    close(err[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, and Process sets SIGPIPE to ignored in the test
    // process.
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(listener);
  close(err[1]);
  errFd_ = err[0];
}

SocketDoor::~SocketDoor() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

// The returned descriptor belongs to the caller; this object neither keeps nor closes it.
int SocketDoor::Connect() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect");
  }
  return fd;
}

RunResult SocketDoor::Finish(int timeoutMs) {
  RunResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Zero means the child is still running, which includes still waiting for a client.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(20000);
  }
  pid_ = -1;
  char buf[4096];
  ssize_t n;
  // A process started by the program may still hold the pipe open, and a blocking read would then
  // wait for it.
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  while ((n = read(errFd_, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string ReadUntil(int fd, const std::string& text, int timeoutMs) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits let the loop check the deadline again while the line is silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace bh::test
