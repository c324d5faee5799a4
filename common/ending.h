// The one way a run of either program ends early: an Ending is thrown where the
// reason is noticed and caught once in main, which then runs the exit chain.
#pragma once

#include <stdexcept>
#include <string>

namespace bh {

enum class EndReason {
  kNormal,           // a menu or a fatal message asked to leave
  kTimeLimit,        // the caller's time allowance is used up
  kCarrierLost,      // end of input, a failed write, a hang-up or termination signal
  kKeyboardTimeout,  // 180 seconds without a key from the caller
  kIoError,          // a file operation that the design does not handle failed
};

class Ending : public std::runtime_error {
 public:
  explicit Ending(EndReason reason, const std::string& report = {}, int exitCode = -1)
      : std::runtime_error(report),
        reason_(reason),
        exitCode_(exitCode >= 0 ? exitCode : reason == EndReason::kIoError ? 1 : 0) {}

  EndReason reason() const { return reason_; }
  // What the program returns: 0 for the endings a visit may have, 1 for a
  // failure that the sysop should look at.
  int exitCode() const { return exitCode_; }
  // True for the three endings the door layer makes by itself; they take the
  // abort save before the exit chain.
  bool IsDoorEnding() const {
    return reason_ == EndReason::kTimeLimit || reason_ == EndReason::kCarrierLost ||
           reason_ == EndReason::kKeyboardTimeout;
  }

 private:
  EndReason reason_;
  int exitCode_;
};

// A failed file operation: the report names the file and the system's error text.
Ending IoError(const std::string& file, const std::string& what, int err);
Ending IoError(const std::string& file, const std::string& what);

// The line the sysop reads for a failed file operation:
// "I/O error: <file>: <what>: <system error>".
inline std::string IoErrorReport(const Ending& ending) {
  return std::string("I/O error: ") + ending.what();
}

}  // namespace bh
