// Runs a program of the project as the host would: arguments, environment,
// standard input from the test, standard output and error read back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bh::test {

struct RunResult {
  int exitCode = -1;    // -1 when killed by a signal or not finished in time
  int signal = 0;
  bool timedOut = false;
  std::string out;      // what reached the caller's line
  std::string err;      // the local screen
};

// True when standard error holds a report that a program makes after a write
// has completed and counts as done (a failed close, a failed sync of the
// directory a replaced file was renamed in, a finished trade's record that
// could not be removed): the run goes on to its end and keeps the write, so
// the caller is told nothing.
inline bool HasReportAfterCommit(const std::string& err) {
  return err.find(": close: ") != std::string::npos || err.find(": sync: ") != std::string::npos ||
         err.find(": remove: ") != std::string::npos;
}

class Process {
 public:
  // Starts `program` with `args` (argv[0] is `program`) in `cwd` with extra
  // environment entries "NAME=value".
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& cwd = {}, const std::vector<std::string>& env = {});
  ~Process();

  void Send(const std::string& bytes);
  void CloseInput();
  // Reads output until `text` has appeared in standard output (since the start)
  // or timeoutMs passes; returns whether it appeared.
  bool WaitForOutput(const std::string& text, int timeoutMs = 5000);
  void Signal(int sig);
  // Waits for the end (killing the program after timeoutMs) and returns all output.
  RunResult Finish(int timeoutMs = 10000);

  const std::string& out() const { return out_; }
  pid_t pid() const { return pid_; }

 private:
  void Pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
};

// Starts, types all of `keys` and closes the input, then finishes.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& keys, const std::vector<std::string>& env = {},
              const std::string& cwd = {}, int timeoutMs = 10000);

}  // namespace bh::test
