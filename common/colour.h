// PC colour numbers (0-15 foreground, 0-7 background) as the ANSI SGR sequence
// both programs send: bright colours 8-15 are bold of 0-7, and the background is
// repeated with every colour change, because the "0;" that a dark colour starts
// with resets the background too.
#pragma once

#include <string>

namespace bh {

inline std::string PcColourSgr(int foreground, int background) {
  static constexpr const char* kForeground[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35",
                                                  "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                                  "1;31", "1;35", "1;33", "1;37"};
  static constexpr const char* kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  return std::string("\x1b[") + kForeground[foreground & 15] + ";" + kBackground[background & 7] + "m";
}

}  // namespace bh
