// A program on a real terminal: run inside a private tmux server, keys typed
// with send-keys, the screen read back with capture-pane.
#pragma once

#include <string>
#include <vector>

namespace bh::test {

bool TmuxAvailable();

class Tmux {
 public:
  // Starts `command` (a shell command line) in a detached session of the given size.
  Tmux(const std::string& command, int columns = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Types keys as tmux's send-keys names them ("q", "Enter", "C-c"); literal
  // text is sent with SendText.
  void SendKeys(const std::vector<std::string>& keys);
  void SendText(const std::string& text);
  std::string Capture();
  // The screen with what has scrolled off it (tmux keeps a screen that is
  // cleared whole in its history, as a terminal's scrollback does).
  std::string CaptureWithHistory();
  // Polls the screen until `text` shows or timeoutMs passes.
  bool WaitFor(const std::string& text, int timeoutMs = 5000);
  bool WaitForInHistory(const std::string& text, int timeoutMs = 5000);
  // True once the command has ended (the session is gone).
  bool WaitForExit(int timeoutMs = 5000);

 private:
  std::string Tmux_(const std::string& args);
  std::string socket_;
  std::string session_ = "bh";
};

}  // namespace bh::test
