// PC colour numbers (0-15 foreground, 0-7 background) as the ANSI SGR parameters
// both programs send: bright colours 8-15 are bold of 0-7. A full colour change
// repeats the background, because the "0;" that a dark colour starts with resets
// the background too.
#pragma once

#include <string>

namespace bh {

// "1;32" for foreground 10.
inline const char* ForegroundParameters(int colour) {
  static constexpr const char* kForeground[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35",
                                                  "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                                  "1;31", "1;35", "1;33", "1;37"};
  return kForeground[colour & 15];
}

// "42" for background 2.
inline const char* BackgroundParameters(int colour) {
  static constexpr const char* kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  return kBackground[colour & 7];
}

// The foreground colour that a LORD colour code's character selects ("`2" green,
// "`0" light green, "`!" to "`%" 11 to 15), or -1 when it selects none.
inline int ColourCodeColour(char code) {
  if (code >= '1' && code <= '9') return code - '0';
  switch (code) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    default: return -1;
  }
}

// ESC [ foreground ; background m, as SetColor sends it.
inline std::string PcColourSgr(int foreground, int background) {
  return std::string("\x1b[") + ForegroundParameters(foreground) + ";" +
         BackgroundParameters(background) + "m";
}

}  // namespace bh
