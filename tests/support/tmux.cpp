/*
 * Runs a program in a tmux terminal by calling the tmux command through the shell and reading what
 * it prints. Each object has a server of its own, named from the process id and a counter, so the
 * destructor's kill-server ends no other session. The Wait functions poll about every 50 ms. A
 * tmux command that fails is not reported; it just yields no output.
 */
#include "tests/support/tmux.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bh::test {

namespace {
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// Inside single quotes only the quote itself needs care: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

int g_sessions = 0;
}  // namespace

bool TmuxAvailable() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

Tmux::Tmux(const std::string& command, int columns, int rows)
    : socket_("bhtest-" + std::to_string(getpid()) + "-" + std::to_string(++g_sessions)) {
  Tmux_("new-session -d -s " + session_ + " -x " + std::to_string(columns) + " -y " +
        std::to_string(rows) + " " + Quote(command));
  // The session must vanish when the program ends, because WaitForExit looks for just that.
  Tmux_("set-option -t " + session_ + " remain-on-exit off");
}

Tmux::~Tmux() { Tmux_("kill-server"); }

std::string Tmux::Tmux_(const std::string& args) {
  // With /dev/null as configuration, the user's own tmux settings cannot change a test.
  return Shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
}

// Key names such as Enter are pressed as keys here, whereas SendText uses -l and types the same
// word as letters.
void Tmux::SendKeys(const std::vector<std::string>& keys) {
  std::string args;
  for (const auto& k : keys) args += " " + Quote(k);
  Tmux_("send-keys -t " + session_ + args);
}

void Tmux::SendText(const std::string& text) { Tmux_("send-keys -l -t " + session_ + " " + Quote(text)); }

std::string Tmux::Capture() { return Tmux_("capture-pane -p -t " + session_); }

std::string Tmux::CaptureWithHistory() { return Tmux_("capture-pane -p -S - -t " + session_); }

namespace {
template <typename CaptureFn>
bool PollFor(const std::string& text, int timeoutMs, CaptureFn capture) {
  // Only the sleeps are counted, so the real wait is somewhat longer. A timeout of 100 gives three
  // tries, and 0 still gives one.
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
}  // namespace

bool Tmux::WaitFor(const std::string& text, int timeoutMs) {
  return PollFor(text, timeoutMs, [this] { return Capture(); });
}

bool Tmux::WaitForInHistory(const std::string& text, int timeoutMs) {
  return PollFor(text, timeoutMs, [this] { return CaptureWithHistory(); });
}

bool Tmux::WaitForExit(int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    // The shell echoes "yes" only when has-session succeeds, so output without it means the
    // session is gone.
    if (Tmux_("has-session -t " + session_ + " && echo yes").find("yes") == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace bh::test
