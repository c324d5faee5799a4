/*
 * Forks a child with a pipe for each standard stream and gathers what it writes in out_ and err_.
 * WaitForOutput and Finish collect output through Pump, so nothing is read between those calls.
 * Finish reaps the child and sets pid_ to -1, which leaves the destructor no process to kill. Run
 * chains the steps for a visit whose keys are all known beforehand.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace bh::test {

namespace {
// The monotonic clock keeps deadlines right when the system time is changed during a test.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  // With the signal ignored, a write to an ended program returns an error, which stops Send,
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1]: while it held a write end of its own input, it would never
    // see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> envStrings;
    // An entry of the test's own replaces the inherited one of its name:
    // getenv would find the inherited one first.
    const auto overridden = [&](const char* entry) {
      for (const auto& e : env) {
        const size_t eq = e.find('=');
        // The comparison includes the '=', so an entry "TERM=x" replaces TERM but leaves TERMINFO
        // alone.
        if (eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      // Inherited BARTERHOLD_ variables are dropped, so the program sees only those the test
      // passes in `env`.
      if (std::strncmp(*e, "BARTERHOLD_", 11) != 0 && !overridden(*e)) envStrings.emplace_back(*e);
    }
    for (const auto& e : env) envStrings.push_back(e);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(envStrings.size() + 1);
    // These pointers lead into envStrings, which must be complete before they are taken.
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Restore default dispositions the test process may have changed.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // If the parent kept in[0], the pipe would still have a reader after the program ended and Send
  // would not get its error.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  // Pump reads until nothing is left; on a blocking pipe that last read would hang.
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, outFd_, errFd_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::Send(const std::string& bytes) {
  size_t done = 0;
  while (in_ >= 0 && done < bytes.size()) {
    ssize_t w = write(in_, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;  // the program has gone: the rest cannot arrive
    done += static_cast<size_t>(w);
  }
}

void Process::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Process::Pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buf[8192];
  for (int i = 0; i < 2; ++i) {
    // POLLHUP counts as well, since a closed pipe can still hold unread bytes.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    for (;;) {
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) break;
      (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
    }
  }
}

bool Process::WaitForOutput(const std::string& text, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  while (out_.find(text) == std::string::npos) {
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

void Process::Signal(int sig) { kill(pid_, sig); }

RunResult Process::Finish(int timeoutMs) {
  RunResult result;
  const long long deadline = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    // Reading before each check keeps the program from blocking on a full pipe and so never
    // reaching its end.
    Pump(20);
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (NowMs() >= deadline) {
      result.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
  }
  // The system may reuse the number of a reaped process, so it must not be signalled again.
  pid_ = -1;
  // Whatever is left in the pipes after the end.
  for (int i = 0; i < 3; ++i) Pump(0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = out_;
  result.err = err_;
  return result;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& keys, const std::vector<std::string>& env,
              const std::string& cwd, int timeoutMs) {
  Process p(program, args, cwd, env);
  p.Send(keys);
  p.CloseInput();
  return p.Finish(timeoutMs);
}

}  // namespace bh::test
